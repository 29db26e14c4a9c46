/*
 * Plays clips through one audio source per layer and keeps one entry per location, whatever layer
 * asks for it. A play call for a new location adds an entry and plays from its load callback; for
 * a known one it plays only if the clip is already there. OnCreate has to run first, because the
 * per-layer calls throw while the source table is empty. Releasing takes entries out of the map
 * before unloading them.
 */
#include "audio/AudioManager.h"

#include "engine/base/Format.h"
#include "framework/core/Logger.h"

#include <algorithm>
#include <vector>

namespace VFramework::Audio {

using Engine::AudioClip;
using Engine::AudioSource;
using Engine::GameObject;

namespace {
// OnCreate and ReleaseAll walk this list, so a new layer has to be added here as well as in
// NameOf, IsLayer and the switch in PlayAudioClipInternal.
constexpr EAudioLayer kLayers[] = {EAudioLayer::Music, EAudioLayer::Ambient, EAudioLayer::Voice, EAudioLayer::Sound};
} // namespace

AudioManager::AudioManager() {
    _assets.reserve(500);
    _audioSourceWrappers.reserve(200);
}

void AudioManager::OnCreate(const std::any&) {
    GameObject* root = GameObject::Create("[AudioManager]");
    Engine::DontDestroyOnLoad(root);
    _root = Engine::Ref<GameObject>(root);
    for (EAudioLayer layer : kLayers) {
        GameObject* go = GameObject::Create(NameOf(layer));
        go->transform()->SetPosition(root->transform()->position());
        go->transform()->SetParent(root->transform());
        auto* source = go->AddComponent<AudioSource>();
        source->SetVolume(1);
        source->SetPitch(1);
        _audioSourceWrappers[layer] = {Engine::Ref<GameObject>(go), Engine::Ref<AudioSource>(source)};
    }
}

// Two failures stay apart: a layer without a table entry throws, with `call` naming the public
// method in the text, while a destroyed source comes back as null for the caller to test.
// GetAudioSource with 7 reports "AudioManager.GetAudioSource: 7 is not an audio layer".
AudioSource* AudioManager::SourceOf(EAudioLayer layer, const char* call) {
    auto it = _audioSourceWrappers.find(layer);
    if (it == _audioSourceWrappers.end())
        throw std::invalid_argument(Engine::Format("AudioManager.{0}: {1} is not an audio layer ({2})", call,
                                                   int32_t(layer), "Music 0, Ambient 1, Voice 2, Sound 3"));
    return it->second.Source.Get();
}

AudioSource* AudioManager::GetAudioSource(EAudioLayer layer) { return SourceOf(layer, "GetAudioSource"); }

std::shared_ptr<AssetAudio> AudioManager::Add(const std::string& location, EAudioLayer layer) {
    auto entry = std::make_shared<AssetAudio>(location, layer);
    // Stored before the caller starts the load, since the load callback can run inside Load and
    // looks at an entry that must still be owned.
    _assets[location] = entry;
    return entry;
}

void AudioManager::Preload(const std::string& location, EAudioLayer audioLayer) {
    // Any entry counts, even one still loading or failed, and it keeps the layer of its first
    // request.
    if (_assets.count(location)) return;
    Add(location, audioLayer)->Load(nullptr);
}

void AudioManager::PlayMusic(const std::string& location, bool loop) {
    if (location.empty()) return;
    PlayAudioClip(EAudioLayer::Music, location, loop);
}

void AudioManager::PlayAmbient(const std::string& location, bool loop) {
    if (location.empty()) return;
    PlayAudioClip(EAudioLayer::Ambient, location, loop);
}

void AudioManager::PlayVoice(const std::string& location) {
    if (location.empty() || IsMute(EAudioLayer::Voice)) return;
    PlayAudioClip(EAudioLayer::Voice, location, false);
}

void AudioManager::PlaySound(const std::string& location) {
    if (location.empty() || IsMute(EAudioLayer::Sound)) return;
    PlayAudioClip(EAudioLayer::Sound, location, false);
}

void AudioManager::PlaySound(AudioSource* audioSource, const std::string& location) {
    if (!audioSource || !audioSource->isActiveAndEnabled() || location.empty() || IsMute(EAudioLayer::Sound)) return;
    auto it = _assets.find(location);
    if (it == _assets.end()) {
        auto entry = Add(location, EAudioLayer::Sound);
        Engine::Ref<AudioSource> target(audioSource);
        // The entry stores this callback, so a strong pointer here would make the entry own itself
        // until UnLoad.
        std::weak_ptr<AssetAudio> weak = entry;
        entry->Load([target, weak](AudioClip* clip) {
            auto e = weak.lock();
            if (clip && e && target) target->PlayOneShot(e->Clip.Get());
        });
        return;
    }
    if (AudioClip* clip = it->second->Clip.Get()) audioSource->PlayOneShot(clip);
}

void AudioManager::PlayAudioClip(EAudioLayer layer, const std::string& location, bool isLoop) {
    auto it = _assets.find(location);
    if (it == _assets.end()) {
        // The layer and loop flag come from this call, not from the entry. A clip preloaded for
        // Music and then played as a sound uses the Sound source, yet goes away with
        // Release(Music).
        Add(location, layer)->Load([this, layer, isLoop](AudioClip* clip) {
            if (clip) PlayAudioClipInternal(layer, clip, isLoop);
        });
        return;
    }
    // Still loading (or failed): the request is dropped.
    if (AudioClip* clip = it->second->Clip.Get()) PlayAudioClipInternal(layer, clip, isLoop);
}

void AudioManager::PlayAudioClipInternal(EAudioLayer layer, AudioClip* clip, bool isLoop) {
    if (!clip) return;
    switch (layer) {
    case EAudioLayer::Music:
    case EAudioLayer::Ambient:
    case EAudioLayer::Voice:
        if (AudioSource* source = SourceOf(layer, "Play")) {
            source->clip = Engine::Ref<AudioClip>(clip);
            source->loop = isLoop;
            source->Play();
        }
        return;
    case EAudioLayer::Sound:
        // One-shots overlap on the same source and leave its clip alone, so the loop flag has no
        // effect here.
        if (AudioSource* source = SourceOf(layer, "PlaySound")) source->PlayOneShot(clip);
        return;
    }
    // The four layers all return above, so only a number cast to the enum gets this far.
    throw NotImplementedException(NameOf(layer));
}

void AudioManager::Stop() {
    for (auto& [layer, w] : _audioSourceWrappers)
        if (AudioSource* s = w.Source.Get()) s->Stop();
}

void AudioManager::Stop(EAudioLayer layer) {
    if (AudioSource* s = SourceOf(layer, "Stop")) s->Stop();
}

void AudioManager::Mute(bool isMute) {
    for (auto& [layer, w] : _audioSourceWrappers)
        if (AudioSource* s = w.Source.Get()) s->SetMute(isMute);
}

void AudioManager::Mute(EAudioLayer layer, bool isMute) {
    if (AudioSource* s = SourceOf(layer, "Mute")) s->SetMute(isMute);
}

bool AudioManager::IsMute(EAudioLayer layer) {
    AudioSource* s = SourceOf(layer, "IsMute");
    // A destroyed source counts as not muted, so PlaySound still loads and keeps the clip although
    // nothing is heard.
    return s && s->mute();
}

void AudioManager::Volume(float volume) {
    for (auto& [layer, w] : _audioSourceWrappers)
        if (AudioSource* s = w.Source.Get()) s->SetVolume(volume);
}

void AudioManager::Volume(EAudioLayer layer, float volume) {
    // 1.5 becomes 1 and -0.2 becomes 0.
    if (AudioSource* s = SourceOf(layer, "Volume")) s->SetVolume(std::clamp(volume, 0.0f, 1.0f));
}

float AudioManager::GetVolume(EAudioLayer layer) {
    AudioSource* s = SourceOf(layer, "GetVolume");
    return s ? s->volume() : 0.0f;
}

void AudioManager::Release(EAudioLayer audioLayer) {
    // Locations are collected first because erasing inside the range loop would invalidate its
    // iterator; each is then looked up again and skipped if it has gone meanwhile.
    std::vector<std::string> locations;
    for (auto& [location, entry] : _assets)
        if (entry->AudioLayer == audioLayer) locations.push_back(location);
    for (auto& location : locations) {
        auto it = _assets.find(location);
        if (it == _assets.end()) continue;
        auto entry = it->second; // alive until UnLoad returns
        _assets.erase(it);
        entry->UnLoad();
    }
}

void AudioManager::ReleaseAll() {
    for (EAudioLayer layer : kLayers) {
        auto it = _audioSourceWrappers.find(layer);
        if (it == _audioSourceWrappers.end()) continue;
        // The sources stop and let go of their clips before the entries below give the assets
        // back.
        if (AudioSource* s = it->second.Source.Get()) {
            s->Stop();
            s->clip = nullptr;
        }
    }
    auto entries = std::move(_assets);
    // A moved-from map is valid but its content is unspecified, hence the explicit clear.
    _assets.clear();
    for (auto& [location, entry] : entries) entry->UnLoad();
}

} // namespace VFramework::Audio
