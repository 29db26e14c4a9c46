#pragma once
// An asset loaded from an asset bundle: first its bundles (a dependency set),
// then the asset itself from the main bundle. The registry's default asset kind.
#include "assets/Asset.h"
#include "assets/Dependencies.h"

namespace VEngine {

class BundledAsset final : public Asset {
public:
    std::shared_ptr<Dependencies> dependencies;
    std::shared_ptr<Engine::AssetBundleRequest> request;

    static std::shared_ptr<Asset> Create(const std::string& path, const Engine::AssetType& type);

    const char* TypeName() const override { return "BundledAsset"; }
    void LoadImmediate() override;

protected:
    void OnUpdate() override;
    void OnLoad() override;
    void OnUnload() override;

private:
    void OnLoaded(Engine::Object* target);
    void UpdateDependencies();
    void UpdateLoading();
};

} // namespace VEngine
