#pragma once
// One audio clip by location, loaded through the resource module and kept
// until its layer (or everything) is released. A load is requested once;
// later Load calls are ignored, their callbacks not kept.
#include "assets/Asset.h"
#include "audio/EAudioLayer.h"
#include "engine/content/AssetKinds.h"

#include <functional>
#include <memory>
#include <string>

namespace VFramework::Audio {

class AssetAudio : public std::enable_shared_from_this<AssetAudio> {
public:
    using Callback = std::function<void(Engine::AudioClip*)>;

    AssetAudio(std::string location, EAudioLayer audioLayer) : Location(std::move(location)), AudioLayer(audioLayer) {}

    // Requests the clip; `callback` runs with the clip (or null when it did
    // not load) once it arrives, inside this call when it is already there.
    void Load(Callback callback);
    // Drops the callback and gives the asset back; Clip stays as it was.
    void UnLoad();

    bool isLoadRequested() const { return _isLoadAsset; }

private:
    void OnCompleted(VEngine::Asset& asset);

    std::shared_ptr<VEngine::Asset> _asset;
    Callback _userCallback;
    bool _isLoadAsset = false;

public:
    const std::string Location;
    const EAudioLayer AudioLayer; // of the request that created the entry
    Engine::Ref<Engine::AudioClip> Clip;
};

} // namespace VFramework::Audio
