/*
 * Turns requests to play a clip into OpenAL sources and advances the sound from the frame loop.
 * StartVoice builds a voice, stores it in the one shared State and hands back an id; the other
 * voice functions look that id up and quietly do nothing, or answer false or 0, when it is gone.
 * Install opens an output and hooks OnFrame, which places the listener, feeds and drops voices,
 * and with a loopback output renders the mix up to the clock. Shutdown tears this down in
 * dependency order and keeps the settings and listener gain for the next Install.
 */
#include "engine/audio/detail/Mixer.h"
#include "engine/audio/detail/WavWriter.h"

#include "engine/audio/Audio.h"
#include "engine/audio/AudioSource.h"
#include "engine/base/Debug.h"
#include "engine/base/FrameHooks.h"
#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <unordered_map>
#include <vector>

namespace Engine::Audio {
namespace {

// Clips longer than this stream: a few chunks in OpenAL instead of a second
// copy of the whole track.
constexpr double kStreamAboveSeconds = 8.0;
constexpr double kChunkSeconds = 0.25;
// Four chunks of 0.25 s keep up to one second of clip queued ahead at pitch 1.
constexpr int kStreamBuffers = 4;
// The loopback mix renders in slices this long, refilling streams between
// them, so a long frame cannot outrun the queued chunks.
constexpr int kSliceFrames = 1024;

// `stream` decides who owns the sound data: a streaming voice has its own `buffers`, which Destroy
// deletes, while any other voice plays a shared buffer from State::uploads and leaves `buffers`
// empty.
struct Voice {
    ALuint source = 0;
    Ref<AudioClip> clip;
    Ref<AudioSource> owner;
    bool spatial = false;
    bool loop = false;
    // Kept beside OpenAL's own state so that FeedStream does not restart a stream the caller has
    // paused.
    bool paused = false;
    // Streaming: own buffers, the clip frame each queued one starts at, and
    // the next frame to queue.
    bool stream = false;
    std::vector<ALuint> buffers;
    // Moves in step with the OpenAL queue: pushed when a chunk is queued, popped when one is
    // unqueued. Its front is therefore the clip frame where the oldest queued chunk starts, which
    // VoiceTime relies on.
    std::deque<int64_t> queuedStarts;
    int64_t cursor = 0;
    // Set once a stream that does not loop has queued its last frame; until then a stopped stream
    // with chunks left counts as starved, not finished.
    bool fedToEnd = false;
};

struct Upload {
    Ref<AudioClip> clip;
    ALuint buffer = 0;
};

struct State {
    Settings settings;
    Output active = Output::None;
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    LPALCRENDERSAMPLESSOFT render = nullptr;
    detail::WavWriter wav;
    // Frames mixed since the output opened. OnFrame compares it with the clock, so frames from
    // RenderNow count too.
    int64_t rendered = 0;
    int hook = 0;
    ALenum monoFloat = 0;
    ALenum stereoFloat = 0;
    std::unordered_map<uint64_t, Voice> voices;
    std::unordered_map<int, Upload> uploads; // by clip instance id
    std::vector<float> scratch;
    std::vector<float> mix;
    float listenerGain = 1;
    bool warnedNoSource = false;
    bool shutdownHooked = false;
};

State& S() {
    static State s;
    return s;
}

// Starts at 1 because 0 is StartVoice's answer for "nothing plays".
uint64_t& NextId() {
    static uint64_t next = 1; // never reset: an id outlives its output
    return next;
}

// ---- clip data --------------------------------------------------------------

// Frames [first, first + count) of the clip as mono or stereo float; more
// channels fold to mono.
int CopyFrames(const AudioClip& clip, int64_t first, int64_t count, std::vector<float>& out) {
    // Samples are interleaved, so frame `first` begins at first * channels. The caller keeps the
    // range inside the clip; nothing is checked here. Folding takes the average rather than the
    // sum, so six channels all at 0.5 give 0.5 and not 3.
    const int channels = clip.channels();
    const float* src = clip.data().data() + first * channels;
    if (channels <= 2) {
        out.assign(src, src + count * channels);
        return channels;
    }
    out.resize(size_t(count));
    for (int64_t f = 0; f < count; ++f) {
        float sum = 0;
        for (int c = 0; c < channels; ++c) sum += src[f * channels + c];
        out[size_t(f)] = sum / float(channels);
    }
    return 1;
}

// Converts through the shared scratch vector, which can be reused at once because alBufferData
// copies the samples.
bool FillBuffer(ALuint buffer, const AudioClip& clip, int64_t first, int64_t count) {
    State& s = S();
    int channels = CopyFrames(clip, first, count, s.scratch);
    alBufferData(buffer, channels == 2 ? s.stereoFloat : s.monoFloat, s.scratch.data(),
                 ALsizei(s.scratch.size() * sizeof(float)), clip.frequency());
    return alGetError() == AL_NO_ERROR;
}

bool Streams(const AudioClip& clip) { return clip.length() > kStreamAboveSeconds; }

// At 44100 Hz a chunk is 11025 frames. The minimum of 1 covers rates below 4 Hz, where the product
// truncates to 0 and the cursor would stop advancing.
int64_t ChunkFrames(const AudioClip& clip) { return std::max<int64_t>(1, int64_t(clip.frequency() * kChunkSeconds)); }

// The clip's whole-buffer upload, made on its first play.
ALuint UploadOf(const AudioClip& clip) {
    State& s = S();
    auto it = s.uploads.find(clip.GetInstanceID());
    // An entry can outlast its clip until PumpVoices sweeps it, so the reference is tested as well
    // as the id.
    if (it != s.uploads.end() && it->second.clip) return it->second.buffer;
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    if (alGetError() != AL_NO_ERROR) return 0;
    if (!FillBuffer(buffer, clip, 0, clip.samples())) {
        alDeleteBuffers(1, &buffer);
        return 0;
    }
    s.uploads[clip.GetInstanceID()] = {Ref<AudioClip>(&clip), buffer};
    return buffer;
}

// ---- streaming --------------------------------------------------------------

void QueueChunks(Voice& v, const AudioClip& clip, std::vector<ALuint>& free) {
    // Fills free buffers from the cursor on. A clip of 400000 frames at 48 kHz starts with chunks
    // at 0, 12000, 24000 and 36000; its 34th and last chunk holds the remaining 4000 frames. At
    // the end a looping voice wraps the cursor to 0, and any other sets fedToEnd.
    const int64_t total = clip.samples();
    while (!free.empty() && !v.fedToEnd) {
        if (v.cursor >= total) {
            if (!v.loop) {
                v.fedToEnd = true;
                break;
            }
            v.cursor = 0;
        }
        int64_t count = std::min(ChunkFrames(clip), total - v.cursor);
        ALuint b = free.back();
        if (!FillBuffer(b, clip, v.cursor, count)) break;
        // Taken off the free list after the fill succeeded, so a buffer that failed to fill is not
        // queued.
        free.pop_back();
        alSourceQueueBuffers(v.source, 1, &b);
        v.queuedStarts.push_back(v.cursor);
        v.cursor += count;
    }
}

// Takes back the chunks played, refills them, and restarts a stream that ran
// dry before its end (a long stall on a real device).
void FeedStream(Voice& v) {
    const AudioClip* clip = v.clip.Get();
    if (!clip) return;
    ALint processed = 0;
    alGetSourcei(v.source, AL_BUFFERS_PROCESSED, &processed);
    std::vector<ALuint> free;
    for (ALint i = 0; i < processed; ++i) {
        ALuint b = 0;
        alSourceUnqueueBuffers(v.source, 1, &b);
        free.push_back(b);
        if (!v.queuedStarts.empty()) v.queuedStarts.pop_front();
    }
    QueueChunks(v, *clip, free);
    ALint state = 0;
    alGetSourcei(v.source, AL_SOURCE_STATE, &state);
    // A source that stopped has played its whole queue, so anything in queuedStarts now was added
    // just above. A stream at its true end has nothing left here and stays stopped.
    if (state == AL_STOPPED && !v.paused && !v.queuedStarts.empty()) alSourcePlay(v.source);
}

// ---- voices -----------------------------------------------------------------

Vector3 ToAl(const Vector3& p) { return {p.x, p.y, -p.z}; } // left-handed to OpenAL's right-handed

void Place(Voice& v) {
    if (!v.spatial) return;
    const AudioSource* owner = v.owner.Get();
    if (!owner || !owner->transform()) return;
    Vector3 p = ToAl(owner->transform()->position());
    alSource3f(v.source, AL_POSITION, p.x, p.y, p.z);
}

void ApplyParams(Voice& v, const detail::VoiceParams& p) {
    v.loop = p.loop;
    v.spatial = p.spatial;
    alSourcef(v.source, AL_GAIN, std::max(0.0f, p.gain));
    alSourcef(v.source, AL_PITCH, std::max(1e-3f, p.pitch));
    // Streams loop by wrapping the cursor in QueueChunks. With AL_LOOPING set, OpenAL would repeat
    // the queued chunks and not report them as processed, so FeedStream would get none back.
    alSourcei(v.source, AL_LOOPING, p.loop && !v.stream ? AL_TRUE : AL_FALSE);
    // A 2D voice sits at the origin relative to the listener, so moving the listener does not
    // change how it sounds.
    alSourcei(v.source, AL_SOURCE_RELATIVE, p.spatial ? AL_FALSE : AL_TRUE);
    if (!p.spatial) alSource3f(v.source, AL_POSITION, 0, 0, 0);
    Place(v);
}

void Destroy(Voice& v) {
    // Without a context the OpenAL names mean nothing. With one, the source is stopped and deleted
    // first, since OpenAL refuses to delete a buffer that is still attached to a source.
    if (!S().context) return;
    alSourceStop(v.source);
    alSourcei(v.source, AL_BUFFER, 0);
    alDeleteSources(1, &v.source);
    if (!v.buffers.empty()) alDeleteBuffers(ALsizei(v.buffers.size()), v.buffers.data());
    // Clears any leftover error so that the next alGetError check does not blame an unrelated
    // call.
    alGetError();
}

bool Finished(const Voice& v) {
    ALint state = 0;
    alGetSourcei(v.source, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING || state == AL_PAUSED) return false;
    // A stopped stream with chunks queued and more to come has merely run dry; FeedStream will
    // restart it.
    return !v.stream || v.fedToEnd || v.queuedStarts.empty();
}

Voice* Find(uint64_t id) {
    auto it = S().voices.find(id);
    return it == S().voices.end() ? nullptr : &it->second;
}

// Once per frame: voices whose owner or clip went away stop, finished ones
// are dropped, spatial ones follow their object, unused uploads are freed.
void PumpVoices() {
    State& s = S();
    for (auto it = s.voices.begin(); it != s.voices.end();) {
        Voice& v = it->second;
        bool gone = !v.owner || !v.clip;
        // Feeding comes before the Finished test, so a starved stream is refilled and restarted
        // before it is judged.
        if (!gone && v.stream) FeedStream(v);
        if (gone || Finished(v)) {
            Destroy(v);
            it = s.voices.erase(it);
            continue;
        }
        Place(v);
        ++it;
    }
    // Runs after the voice loop: voices of a vanished clip have been destroyed by then, so their
    // sources no longer hold the buffer being deleted.
    for (auto it = s.uploads.begin(); it != s.uploads.end();) {
        if (it->second.clip) {
            ++it;
            continue;
        }
        alDeleteBuffers(1, &it->second.buffer);
        it = s.uploads.erase(it);
    }
    alGetError();
}

// The first active AudioListener, else "Main Camera", else the origin.
void PlaceListener() {
    const Transform* t = nullptr;
    if (auto* l = FindObjectOfType<AudioListener>(); l && l->isActiveAndEnabled()) t = l->transform();
    if (!t)
        if (GameObject* cam = GameObject::Find("Main Camera")) t = cam->transform();
    Vector3 p = t ? ToAl(t->position()) : Vector3(0);
    Vector3 f = t ? ToAl(t->forward()) : Vector3(0, 0, -1);
    Vector3 u = t ? ToAl(t->up()) : Vector3(0, 1, 0);
    // OpenAL takes the forward vector first, then up, in one array of six.
    ALfloat orientation[6] = {f.x, f.y, f.z, u.x, u.y, u.z};
    alListener3f(AL_POSITION, p.x, p.y, p.z);
    alListenerfv(AL_ORIENTATION, orientation);
}

// ---- output -----------------------------------------------------------------

void FeedAllStreams() {
    for (auto& [id, v] : S().voices)
        if (v.stream && v.clip && v.owner) FeedStream(v);
}

// 2500 frames render as slices of 1024, 1024 and 452. `out`, when given, needs room for frames *
// kMixChannels floats.
void RenderSlices(int64_t frames, float* out) {
    State& s = S();
    while (frames > 0) {
        int slice = int(std::min<int64_t>(frames, kSliceFrames));
        FeedAllStreams();
        s.mix.resize(size_t(slice) * kMixChannels);
        s.render(s.device, s.mix.data(), slice);
        if (std::string error; s.wav.IsOpen() && !s.wav.Write(s.mix.data(), slice, error))
            Debug::LogError("Audio: the mix is no longer written: " + error);
        if (out) out = std::copy(s.mix.begin(), s.mix.end(), out);
        s.rendered += slice;
        frames -= slice;
    }
}

// Step 8: bring the mix up to the engine clock.
void OnFrame() {
    State& s = S();
    if (!s.context) return;
    PlaceListener();
    PumpVoices();
    // A real device mixes on its own; only the loopback output has to be pulled.
    if (!s.render) return;
    // Measured from the absolute clock, not the frame's delta, so rounding does not add up: at 144
    // frames a second the targets 333, 667 and 1000 render 333, 334 and 333 frames. If RenderNow
    // has run ahead, nothing renders until the clock catches up.
    auto target = int64_t(std::llround(Time::unscaledTime() * kMixRate));
    if (target > s.rendered) RenderSlices(target - s.rendered, nullptr);
}

bool MakeContext(ALCdevice* device, const ALCint* attributes) {
    State& s = S();
    s.context = alcCreateContext(device, attributes);
    if (!s.context || !alcMakeContextCurrent(s.context)) {
        if (s.context) alcDestroyContext(s.context);
        s.context = nullptr;
        return false;
    }
    s.device = device;
    s.monoFloat = alGetEnumValue("AL_FORMAT_MONO_FLOAT32");
    s.stereoFloat = alGetEnumValue("AL_FORMAT_STEREO_FLOAT32");
    // A new context starts at gain 1, so the stored gain is applied again on each open.
    alListenerf(AL_GAIN, s.listenerGain);
    return s.monoFloat && s.stereoFloat;
}

bool OpenDevice(const std::string& name) {
    ALCdevice* device = alcOpenDevice(name.empty() ? nullptr : name.c_str());
    if (!device) return false;
    if (MakeContext(device, nullptr)) return true;
    alcCloseDevice(device);
    return false;
}

bool OpenLoopback() {
    State& s = S();
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) return false;
    // The loopback calls are an extension, so they are looked up at run time.
    auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    s.render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    ALCdevice* device = open && s.render ? open(nullptr) : nullptr;
    if (!device) return false;
    // No limiter and no HRTF: the mix is the plain sum of the sources.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                                 ALC_STEREO_SOFT,
                                 ALC_FORMAT_TYPE_SOFT,
                                 ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY,
                                 kMixRate,
                                 ALC_HRTF_SOFT,
                                 ALC_FALSE,
                                 ALC_OUTPUT_LIMITER_SOFT,
                                 ALC_FALSE,
                                 0};
    if (MakeContext(device, attributes)) return true;
    alcCloseDevice(device);
    s.render = nullptr;
    return false;
}

void OpenWav(const std::string& path) {
    if (std::string error; !S().wav.Open(path, kMixRate, kMixChannels, error))
        Debug::LogError("Audio: cannot write the mix to " + path + ": " + error);
}

void Open() {
    State& s = S();
    if (s.settings.output == Output::None) return;
    // The loopback device needs no system backend; keep OpenAL Soft from
    // probing the sound servers (which connect, and write under $HOME) when
    // it first loads. An explicit choice in the environment stands.
    if (s.settings.output == Output::Loopback) setenv("ALSOFT_DRIVERS", "null", 0);
    if (s.settings.output == Output::Device && OpenDevice(s.settings.deviceName)) {
        s.active = Output::Device;
        return;
    }
    if (!OpenLoopback()) {
        Debug::LogWarning("Audio: no output could be opened; the game runs without sound");
        return;
    }
    s.active = Output::Loopback;
    // The WAV file belongs to a requested loopback; when this is the fallback for a failed device,
    // wavPath is ignored.
    if (s.settings.output == Output::Device)
        Debug::LogWarning("Audio: the output device could not be opened; the mix runs silent");
    else if (!s.settings.wavPath.empty())
        OpenWav(s.settings.wavPath);
}

} // namespace

void Configure(const Settings& settings) { S().settings = settings; }
const Settings& CurrentSettings() { return S().settings; }

void Install() {
    // Closes the previous output first, so its frame hook and voices do not linger beside the new
    // ones.
    Shutdown();
    AudioSource::RegisterType();
    AudioListener::RegisterType();
    Open();
    S().hook = FrameHooks::Add(FramePhase::Render, OnFrame);
    // One shutdown hook per engine run, however often the output is reopened.
    if (!S().shutdownHooked) {
        S().shutdownHooked = true;
        Runtime::AddShutdownHook([] {
            S().shutdownHooked = false;
            Shutdown();
        });
    }
}

void Shutdown() {
    State& s = S();
    if (s.hook) FrameHooks::Remove(s.hook);
    s.hook = 0;
    // Voices go before the uploads they play, uploads before the context they live in, and the
    // context before its device. The handles are then cleared, so a second call finds nothing to
    // close.
    for (auto& [id, v] : s.voices) Destroy(v);
    s.voices.clear();
    if (s.context) {
        for (auto& [id, u] : s.uploads) alDeleteBuffers(1, &u.buffer);
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(s.context);
    }
    s.uploads.clear();
    if (s.device) alcCloseDevice(s.device);
    s.wav.Close();
    s.context = nullptr;
    s.device = nullptr;
    s.render = nullptr;
    s.rendered = 0;
    s.active = Output::None;
    s.warnedNoSource = false;
}

Output ActiveOutput() { return S().active; }
int64_t RenderedFrames() { return S().rendered; }

void RenderNow(int64_t frames, float* out) {
    if (!S().render || !S().context) return;
    // Spatial voices are moved to their owners here, but the listener stays where the last frame
    // put it.
    PumpVoices();
    RenderSlices(frames, out);
}

namespace detail {

uint64_t StartVoice(const AudioSource* owner, const AudioClip* clip, const VoiceParams& params) {
    State& s = S();
    if (!s.context || !clip || clip->samples() == 0 || clip->frequency() <= 0) return 0;
    Voice v;
    alGenSources(1, &v.source);
    if (alGetError() != AL_NO_ERROR) {
        // Warns once per opened output; Shutdown rearms it.
        if (!s.warnedNoSource) Debug::LogWarning("Audio: no free voice; a sound was dropped");
        s.warnedNoSource = true;
        return 0;
    }
    v.clip = Ref<AudioClip>(clip);
    v.owner = Ref<AudioSource>(owner);
    v.stream = Streams(*clip);
    // Needs `stream` and `owner` set already, for the looping choice and the position, and must
    // itself set `loop` before QueueChunks reads it.
    ApplyParams(v, params);
    if (v.stream) {
        v.buffers.resize(kStreamBuffers);
        alGenBuffers(kStreamBuffers, v.buffers.data());
        std::vector<ALuint> free = v.buffers;
        QueueChunks(v, *clip, free);
    } else if (ALuint b = UploadOf(*clip)) {
        alSourcei(v.source, AL_BUFFER, ALint(b));
    }
    alSourcePlay(v.source);
    // OpenAL holds an error until it is read, so this also catches failures in earlier calls not
    // yet checked. The voice is not in the map yet, so Destroy is all the cleanup it needs.
    if (alGetError() != AL_NO_ERROR) {
        Destroy(v);
        return 0;
    }
    uint64_t id = NextId()++;
    s.voices.emplace(id, std::move(v));
    return id;
}

void UpdateVoice(uint64_t id, const VoiceParams& params) {
    if (Voice* v = Find(id)) ApplyParams(*v, params);
}

void StopVoice(uint64_t id) {
    auto it = S().voices.find(id);
    if (it == S().voices.end()) return;
    Destroy(it->second);
    S().voices.erase(it);
}

void PauseVoice(uint64_t id, bool paused) {
    Voice* v = Find(id);
    // The early return matters: alSourcePlay resumes a paused source but restarts a playing one
    // from the beginning.
    if (!v || v->paused == paused) return;
    v->paused = paused;
    if (paused)
        alSourcePause(v->source);
    else
        alSourcePlay(v->source);
}

bool VoicePlaying(uint64_t id) {
    Voice* v = Find(id);
    return v && !v->paused && !Finished(*v);
}

bool VoiceAlive(uint64_t id) {
    Voice* v = Find(id);
    return v && !Finished(*v);
}

double VoiceTime(uint64_t id) {
    Voice* v = Find(id);
    const AudioClip* clip = v ? v->clip.Get() : nullptr;
    if (!clip || Finished(*v)) return 0;
    ALint offset = 0;
    alGetSourcei(v->source, AL_SAMPLE_OFFSET, &offset);
    // For a stream the offset counts from the start of the oldest queued chunk. With that chunk at
    // frame 12000 and an offset of 6000, a 48 kHz clip is at 18000 / 48000 = 0.375 s.
    int64_t base = v->stream && !v->queuedStarts.empty() ? v->queuedStarts.front() : 0;
    return double(base + offset) / clip->frequency();
}

void SetListenerGain(float gain) {
    // Stored even with no output open; MakeContext applies it later.
    S().listenerGain = std::max(0.0f, gain);
    if (S().context) alListenerf(AL_GAIN, S().listenerGain);
}

float ListenerGain() { return S().listenerGain; }

} // namespace detail
} // namespace Engine::Audio
