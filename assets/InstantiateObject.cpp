/*
 * Turns a template asset into a scene object in steps: Start requests the asset, Update waits for
 * it and instantiates, and UpdateObjects later cleans up. The operation keeps its asset reference
 * while the scene object lives, so the template stays loaded under it.
 */
#include "assets/InstantiateObject.h"

#include "assets/Updater.h"
#include "assets/WorkList.h"

namespace VEngine {

std::shared_ptr<InstantiateObject> InstantiateObject::InstantiateAsync(const std::string& assetPath) {
    auto op = std::make_shared<InstantiateObject>();
    op->path = assetPath;
    op->Start();
    return op;
}

void InstantiateObject::Start() {
    Operation::Start();
    asset = Asset::LoadAsync(path, Engine::AssetTypeOf<Engine::GameObject>(), {});
    AllObjects.push_back(std::static_pointer_cast<InstantiateObject>(shared_from_this()));
}

void InstantiateObject::Update() {
    if (status != OperationStatus::Processing) return;
    if (!asset) {
        // The path is in no manifest (the loader has logged it).
        Finish("asset == null");
        return;
    }
    progress = asset->progress;
    if (!asset->isDone()) return;
    if (!asset->error.empty()) { // failed (and maybe swept already: the error stays)
        Finish(asset->error);
        return;
    }
    auto* prefab = asset->Get<Engine::GameObject>();
    if (!prefab) {
        Finish("asset == null");
        return;
    }
    result = Engine::Instantiate(prefab);
    Finish();
}

void InstantiateObject::Destroy() {
    if (!isDone()) {
        // The asset is kept here. With no result set, a later sweep finds a finished operation and
        // calls Destroy again, which releases it.
        Finish("User Cancelled");
        return;
    }
    if (status == OperationStatus::Success)
        if (Engine::GameObject* go = result.Get()) Engine::DestroyImmediate(go);
    result = nullptr;
    // A failed asset has already given this reference back in Loadable::Complete, so releasing it
    // here would take one too many.
    if (asset && asset->error.empty()) asset->Release();
    asset.reset();
}

void InstantiateObject::UpdateObjects() {
    detail::WalkList(AllObjects, [](const std::shared_ptr<InstantiateObject>& item) {
        if (Updater::IsBusy()) return detail::Walk::Stop;
        if (!item->isDone() || item->result.Get()) return detail::Walk::Keep;
        item->Destroy();
        return detail::Walk::Drop;
    });
}

} // namespace VEngine
