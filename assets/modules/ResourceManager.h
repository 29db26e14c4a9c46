#pragma once
// The resource module: loads assets by location (an asset path as the
// manifests list it, or its short alias) and keeps one entry per location.
//
//   auto a = ResourceManager::Instance()->LoadAssetSync<Engine::TextAsset>("Lua/main");
//   if (a && a->error.empty()) use(a->Get<Engine::TextAsset>());
#include "assets/Asset.h"
#include "framework/core/IModule.h"
#include "framework/core/ModuleSingleton.h"

#include <memory>
#include <string>
#include <unordered_map>

namespace VFramework::Resource {

class ResourceManager final : public Core::ModuleSingleton<ResourceManager>, public Core::IModule {
public:
    using AssetPtr = std::shared_ptr<VEngine::Asset>;
    using Callback = VEngine::Asset::Callback;

    static std::string_view FullName() { return "VFramework.Resource.ResourceManager"; }

    // The resource root of game asset paths; never added to a location here.
    static inline std::string LocationRoot = "Assets/GameRes/";

    // Location exactly as the caller gave it → its asset.
    std::unordered_map<std::string, AssetPtr> cache;

    void OnCreate(const std::any&) override {}
    void OnUpdate() override {}
    void OnGUI() override {}
    void OnDispose() override { UnloadUnusedAssets(); }

    template <class T>
    AssetPtr LoadAssetSync(const std::string& location) {
        return LoadAssetInternal(location, Engine::AssetTypeOf<T>(), true, {});
    }
    AssetPtr LoadAssetSync(const Engine::AssetType& type, const std::string& location) {
        return LoadAssetInternal(location, type, true, {});
    }
    template <class T>
    AssetPtr LoadAssetAsync(const std::string& location, Callback completed = {}) {
        return LoadAssetInternal(location, Engine::AssetTypeOf<T>(), false, std::move(completed));
    }
    AssetPtr LoadAssetAsync(const Engine::AssetType& type, const std::string& location, Callback completed = {}) {
        return LoadAssetInternal(location, type, false, std::move(completed));
    }
    // A done cached asset is handed to `completed` inside this call, without a
    // new reference; a loading one is requested again; null for an unknown location.
    AssetPtr LoadAssetInternal(const std::string& location, const Engine::AssetType& assetType,
                               bool waitForAsyncComplete, Callback completed);

    // Releases every cached asset that has no error once, then empties the cache.
    void UnloadUnusedAssets();
};

} // namespace VFramework::Resource
