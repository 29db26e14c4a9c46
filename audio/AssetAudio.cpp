#include "audio/AssetAudio.h"

#include "assets/modules/ResourceManager.h"
#include "engine/base/Debug.h"
#include "framework/core/Logger.h"

namespace VFramework::Audio {

std::string NameOf(EAudioLayer layer) {
    switch (layer) {
    case EAudioLayer::Music: return "Music";
    case EAudioLayer::Ambient: return "Ambient";
    case EAudioLayer::Voice: return "Voice";
    case EAudioLayer::Sound: return "Sound";
    }
    return std::to_string(int32_t(layer));
}

bool IsLayer(EAudioLayer layer) { return int32_t(layer) >= 0 && int32_t(layer) <= 3; }

void AssetAudio::Load(Callback callback) {
    if (_isLoadAsset) return;
    _userCallback = std::move(callback);
    _isLoadAsset = true;
    auto* resources = Resource::ResourceManager::Instance();
    if (!resources) return;
    // The entry may be released (and dropped) before the clip arrives.
    std::weak_ptr<AssetAudio> self = weak_from_this();
    _asset = resources->LoadAssetAsync<Engine::AudioClip>(Location, [self](VEngine::Asset& asset) {
        if (auto entry = self.lock()) entry->OnCompleted(asset);
    });
}

void AssetAudio::OnCompleted(VEngine::Asset& asset) {
    Clip = Engine::Ref<Engine::AudioClip>(asset.Get<Engine::AudioClip>());
    if (!_userCallback) return;
    // A copy: the callback may release this entry.
    Callback callback = _userCallback;
    // A script error is logged with its traceback, as every foreign call's is.
    Engine::CallLogged([&] { callback(Clip.Get()); });
}

void AssetAudio::UnLoad() {
    if (!_isLoadAsset) return;
    _userCallback = nullptr;
    _isLoadAsset = false;
    if (_asset) _asset->Release();
    _asset.reset();
}

} // namespace VFramework::Audio
