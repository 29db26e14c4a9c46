#include "assets/Loadable.h"

#include "assets/Asset.h"
#include "assets/Bundle.h"
#include "assets/ManifestAsset.h"
#include "assets/RawAsset.h"
#include "assets/Scene.h"
#include "assets/Updater.h"
#include "assets/WorkList.h"
#include "engine/core/Runtime.h"
#include "framework/core/Logger.h"

#include <stdexcept>
#include <utility>

namespace VEngine {

using VFramework::Core::Logger;

std::vector<std::shared_ptr<Loadable>>& Loadable::Loading() {
    static std::vector<std::shared_ptr<Loadable>> list;
    return list;
}

void Loadable::Add(std::shared_ptr<Loadable> loadable) { loadable->Relist(1); }

void Loadable::Relist(int32_t requests) {
    if (requests <= 0) return;
    if (listings_ == 0) Loading().push_back(shared_from_this());
    listings_ += requests;
}

// One completion step per request. Requests made during these steps list the
// loadable anew, for a later position of this walk; when a step throws, the
// requests not yet completed go back in the list.
void Loadable::CompleteListings() {
    const int32_t n = std::exchange(listings_, 0);
    for (int32_t k = 0; k < n; ++k) {
        try {
            Complete();
        } catch (...) {
            Relist(n - k - 1);
            throw;
        }
    }
}

void Loadable::Load() {
    reference.Retain();
    Relist(1);
    if (status != LoadableStatus::Wait) return;
    progress = 0;
    status = LoadableStatus::Loading;
    OnLoad();
}

void Loadable::Release() {
    if (reference.count <= 0) {
        Logger::LogWarning("Release {0} {1}.", TypeName(), FileNameOf(pathOrURL));
        return;
    }
    reference.Release();
    if (reference.count <= 0) OnUnused();
}

void Loadable::Unload() {
    if (status == LoadableStatus::Unloaded) return;
    OnUnload();
    status = LoadableStatus::Unloaded;
}

void Loadable::Finish(std::string_view errorCode) {
    error = std::string(errorCode);
    status = errorCode.empty() ? LoadableStatus::SuccessToLoad : LoadableStatus::FailedToLoad;
    progress = 1;
}

void Loadable::Complete() {
    const bool failed = status == LoadableStatus::FailedToLoad;
    if (failed) Logger::LogError("Unable to load {0} {1} with error: {2}", TypeName(), pathOrURL, error);
    // The callbacks hear of a failure before its reference goes back: the
    // release that empties the count also clears them.
    try {
        OnComplete();
    } catch (...) {
        if (failed) Release();
        throw;
    }
    if (failed) Release();
}

void Loadable::LoadImmediate() {
    throw std::logic_error(std::string(TypeName()) + " cannot complete synchronously: LoadImmediate is not supported");
}

void Loadable::UpdateAll() {
    bool busy = false;
    detail::WalkList(Loading(), [&](const std::shared_ptr<Loadable>& item) {
        if (Updater::IsBusy()) {
            busy = true; // the rest, and the sweeps, wait for the next frame
            return detail::Walk::Stop;
        }
        // A failing load or completion is logged; the walk and the sweeps go on.
        Engine::Runtime::Guard([&] { item->Update(); });
        if (!item->isDone()) return detail::Walk::Keep;
        // A completion that throws is logged; the requests it did not reach are listed again.
        Engine::Runtime::Guard([&] { item->CompleteListings(); }); // already out of the live part of the list
        return detail::Walk::Drop;
    });
    if (busy) return;
    Asset::UpdateAssets();
    Scene::UpdateScenes();
    Bundle::UpdateBundles();
    RawAsset::UpdateRawAssets();
    ManifestAsset::UpdateManifestAssets();
}

std::string FileNameOf(std::string_view path) {
    size_t at = path.find_last_of("/\\");
    return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

bool IsPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    if (name.find_first_of("/\\") != std::string_view::npos) return false;
    if (name.find('\0') != std::string_view::npos) return false;
    if (name.size() >= 2 && name[1] == ':') return false; // a drive letter
    return true;
}

} // namespace VEngine
