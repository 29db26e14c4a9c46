#pragma once
// The audio module: the story's clips on four layers (music, ambient sound,
// voice, sound effects), each with one audio source of its own, so each
// layer can be muted, stopped and given a volume alone. Clips load by
// location through the resource module and are kept per location until
// their layer, or everything, is released. The game scripts call it.
//
//   AudioManager::Instance()->PlayMusic("Audio/theme.ogg", true);
//   AudioManager::Instance()->Volume(EAudioLayer::Sound, 0.5f);
//
// A play request for a location whose clip is still loading is dropped.
#include "audio/AssetAudio.h"
#include "audio/EAudioLayer.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/GameObject.h"
#include "framework/core/IModule.h"
#include "framework/core/ModuleSingleton.h"

#include <memory>
#include <string>
#include <unordered_map>

namespace VFramework::Audio {

class AudioManager final : public Core::ModuleSingleton<AudioManager>, public Core::IModule {
public:
    static std::string_view FullName() { return "VFramework.Audio.AudioManager"; }

    struct AudioSourceWrapper {
        Engine::Ref<Engine::GameObject> Go;
        Engine::Ref<Engine::AudioSource> Source;
    };

    AudioManager();

    // Builds the root object "[AudioManager]" and one source per layer.
    void OnCreate(const std::any& createParam) override;
    void OnUpdate() override {}
    void OnGUI() override {}
    void OnDispose() override { ReleaseAll(); }

    // The layer's source (null once a script destroyed it).
    Engine::AudioSource* GetAudioSource(EAudioLayer layer);
    // Starts loading a clip without playing it.
    void Preload(const std::string& location, EAudioLayer audioLayer);

    void PlayMusic(const std::string& location, bool loop);
    void PlayAmbient(const std::string& location, bool loop);
    // Once, and only while the layer is not muted.
    void PlayVoice(const std::string& location);
    // A one-shot over what the Sound layer plays, while it is not muted.
    void PlaySound(const std::string& location);
    // A one-shot on the caller's own source.
    void PlaySound(Engine::AudioSource* audioSource, const std::string& location);

    void Stop();
    void Stop(EAudioLayer layer);
    void Mute(bool isMute);
    void Mute(EAudioLayer layer, bool isMute);
    bool IsMute(EAudioLayer layer);
    // Every layer: the value passed on unchanged.
    void Volume(float volume);
    // One layer: clamped to 0..1 first.
    void Volume(EAudioLayer layer, float volume);
    float GetVolume(EAudioLayer layer);

    // Releases the clips whose entries were created for that layer; the
    // layer's source is not stopped.
    void Release(EAudioLayer audioLayer);
    // Stops every layer, clears their clips and releases every clip.
    void ReleaseAll();

    // Inspection for tests and the console.
    const std::unordered_map<std::string, std::shared_ptr<AssetAudio>>& assets() const { return _assets; }

private:
    void PlayAudioClip(EAudioLayer layer, const std::string& location, bool isLoop);
    void PlayAudioClipInternal(EAudioLayer layer, Engine::AudioClip* clip, bool isLoop);
    // The layer's source; raises for a value outside the four.
    Engine::AudioSource* SourceOf(EAudioLayer layer, const char* call);
    std::shared_ptr<AssetAudio> Add(const std::string& location, EAudioLayer layer);

    std::unordered_map<std::string, std::shared_ptr<AssetAudio>> _assets;
    std::unordered_map<EAudioLayer, AudioSourceWrapper> _audioSourceWrappers;
    Engine::Ref<Engine::GameObject> _root;
};

} // namespace VFramework::Audio
