/*
 * Shares one Bundle per file name and ties it to the engine bundle loaded for it. LoadInternal
 * caches a LocalBundle, or what customBundleCreator returns, and starts it. A LocalBundle opens a
 * request in OnLoad; OnUpdate polls it or LoadImmediate waits for it, and both hand the result to
 * OnLoaded. Cache is keyed by file name but AssetBundles by bundle name, which is how an older
 * version of the same bundle is found.
 */
#include "assets/Bundle.h"

#include "assets/LocalBundle.h"
#include "assets/Updater.h"
#include "assets/Versions.h"
#include "assets/WorkList.h"

#include <stdexcept>

namespace VEngine {

std::shared_ptr<Bundle> Bundle::LoadInternal(const ManifestBundlePtr& info, bool mustCompleteOnNextFrame) {
    if (!info) throw std::invalid_argument("Bundle.LoadInternal: info is null");
    std::shared_ptr<Bundle> bundle;
    if (auto it = Cache.find(info->nameWithAppendHash); it != Cache.end()) {
        bundle = it->second;
    } else {
        // Another version of this bundle: let it go, keeping what was loaded from it.
        if (auto loaded = AssetBundles.find(info->name); loaded != AssetBundles.end()) {
            if (Engine::AssetBundle* old = loaded->second.Get()) old->Unload(false);
            AssetBundles.erase(loaded);
        }
        std::string path = Versions::GetBundlePathOrURL(*info);
        if (customBundleCreator) bundle = customBundleCreator(info);
        if (!bundle) {
            auto local = std::make_shared<LocalBundle>();
            local->pathOrURL = path;
            local->info = info;
            bundle = local;
        }
        Cache[info->nameWithAppendHash] = bundle;
    }
    bundle->mustCompleteOnNextFrame = mustCompleteOnNextFrame;
    bundle->Load();
    if (mustCompleteOnNextFrame) bundle->LoadImmediate();
    return bundle;
}

// A null bundle finishes the load with an error and is not entered in AssetBundles.
void Bundle::OnLoaded(Engine::AssetBundle* bundle) {
    assetBundle = bundle;
    Finish(bundle ? "" : "assetBundle == null");
    if (bundle) AssetBundles[info->name] = bundle;
}

void Bundle::OnUnload() {
    if (Engine::AssetBundle* held = assetBundle.Get()) {
        // Another version may have taken over this bundle name since, so the entry is removed only
        // if it still refers to the engine bundle held here.
        if (auto it = AssetBundles.find(info->name); it != AssetBundles.end() && it->second.Get() == held)
            AssetBundles.erase(it);
        held->Unload(true);
    }
    assetBundle = nullptr;
}

void Bundle::OnUnused() { Unused.push_back(std::static_pointer_cast<Bundle>(shared_from_this())); }

void Bundle::UpdateBundles() {
    detail::WalkList(Unused, [](const std::shared_ptr<Bundle>& item) {
        if (!item->isDone()) return detail::Walk::Keep;
        // A reference taken since the bundle was queued takes it off the list without unloading
        // it.
        if (item->reference.count > 0) return detail::Walk::Drop;
        item->Unload();
        if (item->info) {
            auto it = Cache.find(item->info->nameWithAppendHash);
            if (it != Cache.end() && it->second == item) Cache.erase(it);
        }
        // The budget is looked at only after an unload.
        return Updater::IsBusy() ? detail::Walk::DropAndStop : detail::Walk::Drop;
    });
}

void LocalBundle::OnLoad() {
    if (pathOrURL.empty()) {
        // The resolver refused a name that would leave its folder; the error
        // line names it in place of the path it has not got.
        pathOrURL = Versions::BundleFileStem(*info);
        Finish(Versions::BadFileName(pathOrURL));
        return;
    }
    request = Engine::AssetBundle::LoadFromFileAsync(pathOrURL, 0, info->offset);
}

void LocalBundle::OnUpdate() {
    // Once finished, the request is gone, and without this test the next update would finish the
    // bundle again with "request == null".
    if (status != LoadableStatus::Loading) return;
    if (!request) {
        Finish("request == null");
        return;
    }
    progress = request->progress;
    if (request->isDone) {
        // The request leaves the member first but lives on in the local until OnLoaded has taken
        // its bundle.
        auto done = std::move(request);
        OnLoaded(done->assetBundle.Get());
    }
}

void LocalBundle::LoadImmediate() {
    // Without a request there is nothing to wait for; OnUpdate reports that case as an error.
    if (isDone() || !request) return;
    Engine::AssetBundle* bundle = request->WaitForCompletion();
    request.reset();
    OnLoaded(bundle);
}

} // namespace VEngine
