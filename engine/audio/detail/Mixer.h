#pragma once
// The OpenAL side of the audio sources: voices (one OpenAL source each, with
// its clip uploaded whole or streamed in chunks) by id. Ids are never reused,
// so a stale id (a voice that finished, or an output that closed) is simply
// not found. Main thread only.
#include <cstdint>

namespace Engine {
class AudioClip;
class AudioSource;
} // namespace Engine

namespace Engine::Audio::detail {

struct VoiceParams {
    float gain = 1;
    float pitch = 1;
    bool loop = false;
    bool spatial = false; // placed at the owner's position
};

// 0 when nothing can play (no output, an empty clip, no free source).
uint64_t StartVoice(const AudioSource* owner, const AudioClip* clip, const VoiceParams& params);
void UpdateVoice(uint64_t id, const VoiceParams& params);
void StopVoice(uint64_t id);
void PauseVoice(uint64_t id, bool paused);
// Sounding now (not paused, not finished).
bool VoicePlaying(uint64_t id);
// Not finished: playing or paused.
bool VoiceAlive(uint64_t id);
// Seconds into the clip.
double VoiceTime(uint64_t id);

void SetListenerGain(float gain);
float ListenerGain();

} // namespace Engine::Audio::detail
