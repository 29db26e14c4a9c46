/*
 * Loads an asset in two stages, tracked by status. OnLoad starts the set of bundles it depends on;
 * OnUpdate polls that set, then requests the asset from the main bundle and polls the request.
 * LoadImmediate runs whatever remains at once. Both ways end in OnLoaded, which finishes with the
 * object or an error.
 */
#include "assets/BundledAsset.h"

#include "engine/base/Pool.h"

namespace VEngine {

std::shared_ptr<Asset> BundledAsset::Create(const std::string& path, const Engine::AssetType& type) {
    auto a = Engine::MakePooled<BundledAsset>(); // one per asset request: recycled blocks
    a->pathOrURL = path;
    a->type = type;
    return a;
}

void BundledAsset::OnLoad() {
    dependencies = Engine::MakePooled<Dependencies>();
    dependencies->pathOrURL = pathOrURL;
    // Set before Load, so the bundles start in the same mode as the asset.
    dependencies->mustCompleteOnNextFrame = mustCompleteOnNextFrame;
    dependencies->Load();
    status = LoadableStatus::DependentLoading;
}

void BundledAsset::OnUpdate() {
    if (status == LoadableStatus::DependentLoading)
        UpdateDependencies();
    else if (status == LoadableStatus::Loading)
        UpdateLoading();
}

void BundledAsset::UpdateDependencies() {
    if (!dependencies) {
        Finish("dependencies == null");
        return;
    }
    // The bundles fill the first half of the progress and the asset the second: bundles at 0.6
    // show 0.3, and a request at 0.5 shows 0.75.
    progress = dependencies->progress * 0.5f;
    if (!dependencies->isDone()) return;
    Engine::AssetBundle* bundle = dependencies->assetBundle();
    if (!bundle) {
        Finish("assetBundle == null");
        return;
    }
    request = bundle->LoadAssetAsync(pathOrURL, type);
    status = LoadableStatus::Loading;
}

void BundledAsset::UpdateLoading() {
    if (!request) {
        Finish("request == null");
        return;
    }
    progress = 0.5f + request->progress * 0.5f;
    if (request->isDone) OnLoaded(request->asset.Get());
}

void BundledAsset::OnLoaded(Engine::Object* target) {
    asset = target;
    Finish(target ? "" : "asset == null");
}

void BundledAsset::LoadImmediate() {
    if (isDone()) return;
    if (!dependencies) {
        Finish("dependencies == null");
        return;
    }
    if (!dependencies->isDone()) dependencies->LoadImmediate();
    Engine::AssetBundle* bundle = dependencies->assetBundle();
    if (!bundle) {
        Finish("dependencies.assetBundle == null");
        return;
    }
    // Drops a pending asynchronous request, since the asset is now loaded directly from the
    // bundle.
    request.reset();
    OnLoaded(bundle->LoadAsset(pathOrURL, type));
}

// Gives back the hold on the bundles that OnLoad took; dependencies is null if OnLoad never ran.
void BundledAsset::OnUnload() {
    if (dependencies) dependencies->Unload();
    dependencies.reset();
    asset = nullptr;
    request.reset();
}

} // namespace VEngine
