/*
 * Collects the bundles behind one asset or scene and holds a reference to each until unload.
 * OnLoad resolves the path and requests the bundles, OnUpdate watches them until one fails or the
 * whole set is done, and OnUnload gives the references back.
 */
#include "assets/Dependencies.h"

#include "assets/Versions.h"

#include <stdexcept>

namespace VEngine {

void Dependencies::OnLoad() {
    ManifestBundlePtr bundle;
    ManifestBundleList deps;
    try {
        if (!Versions::GetDependencies(pathOrURL, bundle, deps)) {
            Finish("Dependencies not found");
            return;
        }
    } catch (const std::exception& e) {
        // A dependency position outside the manifest's bundle list.
        Finish(e.what());
        return;
    }
    if (!bundle) {
        Finish("info == null");
        return;
    }
    mainBundle = Bundle::LoadInternal(bundle, mustCompleteOnNextFrame);
    // The main bundle goes first, so its error is the one reported when a dependency has failed
    // too.
    bundles.push_back(mainBundle);
    for (auto& dep : deps)
        if (dep) bundles.push_back(Bundle::LoadInternal(dep, mustCompleteOnNextFrame));
}

void Dependencies::OnUpdate() {
    if (status != LoadableStatus::Loading) return;
    float sum = 0;
    bool allDone = true;
    for (auto& b : bundles) {
        sum += b->progress;
        if (!b->error.empty()) {
            status = LoadableStatus::FailedToLoad;
            error = b->error;
            progress = 1;
            return;
        }
        if (!b->isDone()) {
            allDone = false;
            break;
        }
    }
    // Bundles fill the first half of the progress: two at 1 and 0.5 give 1.5 / 2 * 0.5 = 0.375.
    // Those behind the first unfinished one count as 0.
    progress = bundles.empty() ? 0 : sum / float(bundles.size()) * 0.5f;
    if (!allDone) return;
    Finish(assetBundle() ? "" : "assetBundle == null");
}

void Dependencies::LoadImmediate() {
    if (isDone()) return;
    for (size_t i = 0; i < bundles.size(); ++i) bundles[i]->LoadImmediate();
}

void Dependencies::OnUnload() {
    for (auto& b : bundles)
        if (b->error.empty()) b->Release(); // failed bundles gave their reference back
    bundles.clear();
    mainBundle.reset();
}

} // namespace VEngine
