/*
 * Shares one Asset per resolved path between all requests and unloads it after its last use. Load
 * and LoadAsync both go through LoadInternal, which finds or creates the cached asset and starts
 * it; Load also finishes it before returning. OnComplete then calls the waiting callbacks, and
 * OnUnused queues the asset for the sweep in UpdateAssets.
 */
#include "assets/Asset.h"

#include "assets/Updater.h"
#include "assets/Versions.h"
#include "assets/WorkList.h"
#include "framework/core/Logger.h"

namespace VEngine {

using VFramework::Core::Logger;

std::shared_ptr<Asset> Asset::LoadAsync(const std::string& path, const Engine::AssetType& type, Callback completed) {
    return LoadInternal(path, type, false, std::move(completed));
}

std::shared_ptr<Asset> Asset::Load(const std::string& path, const Engine::AssetType& type) {
    return LoadInternal(path, type, true, {});
}

std::shared_ptr<Asset> Asset::LoadInternal(std::string path, const Engine::AssetType& type,
                                           bool mustCompleteOnNextFrame, Callback completed) {
    // Rewrites the local copy of the path, so an alias and its real path meet in one cache entry.
    Versions::GetActualPath(path);
    if (!Versions::Contains(path)) {
        Logger::LogError("FileNotFoundException {0}", path);
        return nullptr;
    }
    std::shared_ptr<Asset> item;
    if (auto it = Cache.find(path); it != Cache.end()) {
        item = it->second; // whatever type it was first asked for
    } else {
        item = Versions::CreateAsset(path, type);
        if (!item) return nullptr;
        Cache[path] = item;
    }
    // The callback and the flag go in before Load: a completion during Load still reaches the
    // callback, and BundledAsset::OnLoad copies the flag.
    if (completed) item->completed.Add(std::move(completed));
    item->mustCompleteOnNextFrame = mustCompleteOnNextFrame;
    item->Loadable::Load();
    if (mustCompleteOnNextFrame) item->LoadImmediate();
    return item;
}

void Asset::OnComplete() { completed.Invoke(*this); }

void Asset::OnUnused() {
    // A load that ends after the last release must not call the callbacks of its former users.
    completed.Clear();
    Unused.push_back(std::static_pointer_cast<Asset>(shared_from_this()));
}

void Asset::UpdateAssets() {
    detail::WalkList(Unused, [](const std::shared_ptr<Asset>& item) {
        if (Updater::IsBusy()) return detail::Walk::Stop;
        if (!item->isDone()) return detail::Walk::Keep;           // still loading: swept once it is done
        if (item->reference.count > 0) return detail::Walk::Drop; // requested again before the sweep
        item->Unload();
        // Erases the entry only while it holds this same object, so another asset cached under the
        // path survives.
        if (auto it = Cache.find(item->pathOrURL); it != Cache.end() && it->second == item) Cache.erase(it);
        return detail::Walk::Drop;
    });
}

} // namespace VEngine
