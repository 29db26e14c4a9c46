#include "engine/content/BundleScenes.h"

#include "engine/base/Debug.h"
#include "engine/content/AssetBundle.h"
#include "engine/content/detail/Archive.h"
#include "engine/content/detail/Decode.h"

#include <vector>

namespace Engine {
namespace {

struct PendingScene {
    std::string name;
    LoadSceneMode mode;
    std::shared_ptr<AsyncOperation> outer;        // what the caller holds
    std::shared_ptr<AssetBundleRequest> decoding; // the SceneAsset load
    std::shared_ptr<AsyncOperation> inner;        // the engine's scene load
};

std::vector<PendingScene>& Pending() {
    static std::vector<PendingScene> pending;
    return pending;
}

void FinishOuter(AsyncOperation& op, std::string error) {
    op.error = std::move(error);
    op.progress = 1;
    op.isDone = true;
    if (op.completed) CallLogged([&] { op.completed(op); });
}

// Hands the decoded scene to the engine's scene queue; false when it failed.
bool StartBuild(PendingScene& p) {
    auto* scene = p.decoding->Get<SceneAsset>();
    if (!scene) {
        std::string error = "Scene '" + p.name +
                            "' couldn't be loaded: " + (p.decoding->error.empty() ? "not a scene" : p.decoding->error);
        Debug::LogError(error);
        FinishOuter(*p.outer, error);
        return false;
    }
    p.inner = Scenes::LoadSceneAsync(p.name, p.mode, scene->Builder());
    p.inner->allowSceneActivation = p.outer->allowSceneActivation;
    p.inner->priority = p.outer->priority;
    std::weak_ptr<AsyncOperation> outer = p.outer;
    p.inner->completed = [outer](AsyncOperation& inner) {
        if (auto o = outer.lock(); o && !o->isDone) FinishOuter(*o, inner.error);
    };
    if (p.inner->isDone && !p.outer->isDone) FinishOuter(*p.outer, p.inner->error);
    return true;
}

} // namespace

AssetBundle* BundleScenes::FindBundle(std::string_view name, std::string* entryPath) {
    auto bundles = AssetBundle::GetAllLoadedAssetBundles();
    for (auto it = bundles.rbegin(); it != bundles.rend(); ++it)
        for (const std::string& entry : (*it)->GetAllScenePaths())
            if (Content::SceneNameOf(entry) == name) {
                if (entryPath) *entryPath = entry;
                return *it;
            }
    return nullptr;
}

std::shared_ptr<AsyncOperation> BundleScenes::LoadSceneAsync(std::string name, LoadSceneMode mode) {
    std::string entry;
    AssetBundle* bundle = FindBundle(name, &entry);
    if (!bundle) return Scenes::LoadSceneAsync(std::move(name), mode);
    PendingScene p{std::move(name), mode, std::make_shared<AsyncOperation>(), nullptr, nullptr};
    p.decoding = bundle->LoadAssetAsync<SceneAsset>(entry);
    auto outer = p.outer;
    if (p.decoding->isDone && !StartBuild(p)) return outer;
    Pending().push_back(std::move(p));
    return outer;
}

bool BundleScenes::LoadScene(std::string name, LoadSceneMode mode) {
    std::string entry;
    AssetBundle* bundle = FindBundle(name, &entry);
    if (!bundle) return Scenes::LoadScene(std::move(name), mode);
    auto* scene = bundle->LoadAsset<SceneAsset>(entry);
    if (!scene) {
        Debug::LogError("Scene '" + name + "' couldn't be loaded from " + entry);
        return false;
    }
    return Scenes::LoadScene(std::move(name), mode, scene->Builder());
}

std::shared_ptr<AsyncOperation> BundleScenes::UnloadSceneAsync(std::string_view name) {
    return Scenes::UnloadSceneAsync(name);
}

void BundleScenes::Process() {
    auto& pending = Pending();
    // By index, re-reading the length: a completion callback may start another load.
    for (size_t i = 0; i < pending.size();) {
        PendingScene& p = pending[i];
        bool done = p.outer->isDone;
        if (!done && !p.inner) {
            p.outer->progress = 0.45f * p.decoding->progress;
            if (p.decoding->isDone) done = !StartBuild(pending[i]);
        }
        PendingScene& q = pending[i];
        if (!done && q.inner) {
            q.inner->allowSceneActivation = q.outer->allowSceneActivation;
            if (!q.outer->isDone) q.outer->progress = std::max(q.outer->progress, q.inner->progress);
            done = q.inner->isDone;
        }
        if (done)
            pending.erase(pending.begin() + std::ptrdiff_t(i));
        else
            ++i;
    }
}

void BundleScenes::Reset() { Pending().clear(); }

} // namespace Engine
