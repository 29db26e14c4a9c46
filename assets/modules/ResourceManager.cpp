#include "assets/modules/ResourceManager.h"

#include "engine/base/Debug.h"

namespace VFramework::Resource {

using VEngine::Asset;
using VEngine::LoadableStatus;

ResourceManager::AssetPtr ResourceManager::LoadAssetInternal(const std::string& location,
                                                             const Engine::AssetType& assetType,
                                                             bool waitForAsyncComplete, Callback completed) {
    auto request = [&]() {
        return waitForAsyncComplete ? Asset::Load(location, assetType)
                                    : Asset::LoadAsync(location, assetType, completed);
    };
    if (auto it = cache.find(location); it != cache.end() && it->second->status != LoadableStatus::Unloaded) {
        AssetPtr asset = it->second;
        if (asset->isDone()) {
            // As in a later frame's completion: a throwing callback is logged
            // and the caller still gets the asset.
            if (completed) Engine::CallLogged([&] { completed(*asset); });
            return asset;
        }
        return request();
    }
    AssetPtr asset = request();
    if (asset) cache[location] = asset;
    return asset;
}

void ResourceManager::UnloadUnusedAssets() {
    // Taking the entries out first means the member map is already empty while the releases run.
    auto entries = std::move(cache);
    cache.clear();
    cache.reserve(entries.size()); // the next round of loads refills it without growing step by step
    for (auto& [location, asset] : entries)
        if (asset->error.empty()) asset->Release(); // a failed asset gave its reference back
}

} // namespace VFramework::Resource
