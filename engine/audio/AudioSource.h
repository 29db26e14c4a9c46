#pragma once
// A sound emitter on a scene object. It plays one clip at a time (`clip`,
// Play/Stop/Pause/UnPause) and any number of one-shots over it
// (PlayOneShot); one-shots follow the source's volume, mute and pitch.
//
// A source that is not active and enabled does not play: Play logs a warning
// and does nothing, and disabling a source (or deactivating its object)
// stops everything it plays. Clips are uploaded on their first play; long
// clips stream in chunks instead of being copied whole.
//
// `spatialBlend` 0 plays the clip as it is (2D); above 0 a mono clip is
// placed at the object's position and heard from the listener (3D).
#include "engine/content/AssetKinds.h"
#include "engine/core/Component.h"

#include <cstdint>
#include <vector>

namespace Engine {

class AudioSource final : public Cloneable<AudioSource, Behaviour> {
public:
    AudioSource();
    AudioSource(const AudioSource& other);
    ~AudioSource() override;

    Ref<AudioClip> clip;
    bool loop = false;

    float volume() const { return volume_; }
    // Stored as given (negative reads as 0); the audible gain stops at 1.
    void SetVolume(float volume);
    float pitch() const { return pitch_; }
    void SetPitch(float pitch);
    bool mute() const { return mute_; }
    void SetMute(bool mute);
    float spatialBlend() const { return spatialBlend_; }
    void SetSpatialBlend(float blend);

    // Starts `clip` from the beginning; whatever it played stops.
    void Play();
    // Stops the clip and every one-shot.
    void Stop();
    void Pause();
    void UnPause();
    // Plays `clip` once over what the source plays, at volume x volumeScale.
    void PlayOneShot(AudioClip* clip, float volumeScale = 1.0f);

    // The clip or a one-shot is playing (not paused).
    bool isPlaying() const;
    // The clip's play position in seconds (0 when stopped).
    float time() const;
    // One-shots still sounding.
    int oneShotCount() const;

    void OnDisable() override;
    void Deserialize(const nlohmann::json& fields) override;

    // Registers the class for content and scripts ("AudioSource").
    static void RegisterType();

private:
    void Apply(uint64_t voice, float scale) const;
    void Forget(); // drops the voices without sound (the output is gone)
    void PruneOneShots();

    float volume_ = 1;
    float pitch_ = 1;
    bool mute_ = false;
    float spatialBlend_ = 0;
    uint64_t main_ = 0;
    struct OneShot {
        uint64_t voice;
        float scale;
    };
    mutable std::vector<OneShot> oneShots_;
};

// The ears of the scene. The listener stands on the first active
// AudioListener, else on the object named "Main Camera", else at the origin.
class AudioListener final : public Cloneable<AudioListener, Behaviour> {
public:
    // Master gain of every source.
    static float volume();
    static void SetVolume(float volume);
    static void RegisterType();
};

} // namespace Engine
