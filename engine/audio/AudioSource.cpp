/*
 * Turns a source's settings and calls into mixer voices, which it knows only by numeric id. The
 * clip's voice is main_, with 0 for none, and each one-shot keeps its id next to its own volume
 * scale. The volume, pitch, mute and blend setters store the value and then push a full parameter
 * set to every voice through Apply. The mixer drops finished voices by itself, so ids here go
 * stale; its calls ignore an id they do not know.
 */
#include "engine/audio/AudioSource.h"

#include "engine/audio/detail/Mixer.h"
#include "engine/base/Debug.h"
#include "engine/core/GameObject.h"
#include "engine/core/TypeRegistry.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace Engine {

namespace mixer = Audio::detail;

AudioSource::AudioSource() = default;

// A copy (Instantiate) takes the settings, not what the original plays.
AudioSource::AudioSource(const AudioSource& other)
    : Cloneable(other), clip(other.clip), loop(other.loop), volume_(other.volume_), pitch_(other.pitch_),
      mute_(other.mute_), spatialBlend_(other.spatialBlend_) {}

AudioSource::~AudioSource() { Forget(); }

// Shared by Stop, OnDisable and the destructor. It may run at any time, since stopping a voice
// that has already ended, or id 0, does nothing.
void AudioSource::Forget() {
    mixer::StopVoice(main_);
    for (auto& o : oneShots_) mixer::StopVoice(o.voice);
    main_ = 0;
    oneShots_.clear();
}

// The scale is 1 for the clip and the one-shot's own volumeScale otherwise: volume 0.5 with scale
// 0.4 gives gain 0.2. Muting only sends gain 0, so the voice runs on and is further along when
// unmuted. Only the main voice can loop.
void AudioSource::Apply(uint64_t voice, float scale) const {
    mixer::VoiceParams p;
    p.gain = mute_ ? 0 : volume_ * scale;
    p.pitch = pitch_;
    p.loop = voice == main_ && loop;
    p.spatial = spatialBlend_ > 0;
    mixer::UpdateVoice(voice, p);
}

void AudioSource::SetVolume(float volume) {
    volume_ = std::max(0.0f, volume);
    Apply(main_, 1);
    for (auto& o : oneShots_) Apply(o.voice, o.scale);
}

void AudioSource::SetPitch(float pitch) {
    pitch_ = pitch;
    Apply(main_, 1);
    for (auto& o : oneShots_) Apply(o.voice, o.scale);
}

void AudioSource::SetMute(bool mute) {
    mute_ = mute;
    Apply(main_, 1);
    for (auto& o : oneShots_) Apply(o.voice, o.scale);
}

void AudioSource::SetSpatialBlend(float blend) {
    // The mixer sees the blend as a switch: 0.1 and 1 both make the voice spatial.
    spatialBlend_ = std::clamp(blend, 0.0f, 1.0f);
    Apply(main_, 1);
    for (auto& o : oneShots_) Apply(o.voice, o.scale);
}

void AudioSource::Play() {
    if (!isActiveAndEnabled()) {
        Debug::LogWarning("Can not play a disabled audio source");
        return;
    }
    // The old voice goes before the clip is checked, so Play without a clip still silences the
    // previous one.
    mixer::StopVoice(main_);
    main_ = 0;
    if (!clip) return;
    mixer::VoiceParams p;
    p.gain = mute_ ? 0 : volume_;
    p.pitch = pitch_;
    p.loop = loop;
    p.spatial = spatialBlend_ > 0;
    main_ = mixer::StartVoice(this, clip.Get(), p);
}

void AudioSource::Stop() { Forget(); }

void AudioSource::Pause() {
    mixer::PauseVoice(main_, true);
    for (auto& o : oneShots_) mixer::PauseVoice(o.voice, true);
}

void AudioSource::UnPause() {
    mixer::PauseVoice(main_, false);
    for (auto& o : oneShots_) mixer::PauseVoice(o.voice, false);
}

void AudioSource::PlayOneShot(AudioClip* oneShot, float volumeScale) {
    if (!isActiveAndEnabled()) {
        Debug::LogWarning("Can not play a disabled audio source");
        return;
    }
    if (!oneShot) return;
    // Dropping finished entries here keeps the list from growing when nobody asks for the count.
    PruneOneShots();
    mixer::VoiceParams p;
    p.gain = mute_ ? 0 : volume_ * volumeScale;
    p.pitch = pitch_;
    p.spatial = spatialBlend_ > 0;
    // Id 0 means the mixer started nothing, so there is no voice to remember.
    if (uint64_t id = mixer::StartVoice(this, oneShot, p)) oneShots_.push_back({id, volumeScale});
}

void AudioSource::PruneOneShots() {
    std::erase_if(oneShots_, [](const OneShot& o) { return !mixer::VoiceAlive(o.voice); });
}

bool AudioSource::isPlaying() const {
    if (mixer::VoicePlaying(main_)) return true;
    return std::any_of(oneShots_.begin(), oneShots_.end(),
                       [](const OneShot& o) { return mixer::VoicePlaying(o.voice); });
}

float AudioSource::time() const { return float(mixer::VoiceTime(main_)); }

// Prunes although it is const, which is why oneShots_ is mutable. Paused one-shots count, because
// a paused voice is still alive.
int AudioSource::oneShotCount() const {
    std::erase_if(oneShots_, [](const OneShot& o) { return !mixer::VoiceAlive(o.voice); });
    return int(oneShots_.size());
}

void AudioSource::OnDisable() { Forget(); }

// A field that is missing or has the wrong JSON type keeps its current value. Volume and blend go
// through their setters to get the same clamping as calls from code.
void AudioSource::Deserialize(const nlohmann::json& fields) {
    auto number = [&](const char* key, float fallback) {
        auto it = fields.find(key);
        return it != fields.end() && it->is_number() ? it->get<float>() : fallback;
    };
    auto flag = [&](const char* key, bool fallback) {
        auto it = fields.find(key);
        return it != fields.end() && it->is_boolean() ? it->get<bool>() : fallback;
    };
    SetVolume(number("volume", volume_));
    SetPitch(number("pitch", pitch_));
    SetSpatialBlend(number("spatialBlend", spatialBlend_));
    loop = flag("loop", loop);
    mute_ = flag("mute", mute_);
}

namespace {
TypeDesc AudioType(const char* name) {
    TypeDesc d;
    d.module = "Engine";
    d.name = name;
    d.fullName = std::string("Engine.") + name;
    d.bases = {"Engine.Behaviour", "Engine.Component", "Engine.Object"};
    return d;
}
} // namespace

void AudioSource::RegisterType() { TypeRegistry::Register<AudioSource>(AudioType("AudioSource")); }

// The gain lives in the mixer, so it is shared by all listeners and works without any instance.
float AudioListener::volume() { return mixer::ListenerGain(); }
void AudioListener::SetVolume(float volume) { mixer::SetListenerGain(volume); }
void AudioListener::RegisterType() { TypeRegistry::Register<AudioListener>(AudioType("AudioListener")); }

} // namespace Engine
