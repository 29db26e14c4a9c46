#include "engine/content/BundleScenes.h"

#include "engine/base/Debug.h"
#include "engine/content/AssetBundle.h"
#include "engine/content/detail/Archive.h"
#include "engine/content/detail/Decode.h"

#include <vector>

namespace Engine {
namespace {

// Loads in request order. Each is handed to the engine's scene queue only
// once every load asked for before it has been, so scenes activate in the
// order they were requested whichever decodes first.
struct PendingScene {
    std::string name;
    LoadSceneMode mode;
    std::shared_ptr<AsyncOperation> outer;        // what the caller holds
    std::shared_ptr<AssetBundleRequest> decoding; // the SceneAsset load; null for a built-in scene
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

// Not yet handed to the engine (still decoding, or behind one that is).
bool Waiting(const PendingScene& p) { return !p.inner && !p.outer->isDone; }

bool AnyWaiting() {
    for (const PendingScene& p : Pending())
        if (Waiting(p)) return true;
    return false;
}

void Follow(PendingScene& p) {
    p.inner->allowSceneActivation = p.outer->allowSceneActivation;
    p.inner->priority = p.outer->priority;
    std::weak_ptr<AsyncOperation> outer = p.outer;
    p.inner->completed = [outer](AsyncOperation& inner) {
        if (auto o = outer.lock(); o && !o->isDone) FinishOuter(*o, inner.error);
    };
    if (p.inner->isDone && !p.outer->isDone) FinishOuter(*p.outer, p.inner->error);
}

// Hands the decoded scene to the engine's scene queue; false when it failed.
bool StartBuild(PendingScene& p) {
    if (!p.decoding) { // built in: the engine reads it itself
        p.inner = Scenes::LoadSceneAsync(p.name, p.mode);
        Follow(p);
        return true;
    }
    auto* scene = p.decoding->Get<SceneAsset>();
    if (!scene) {
        std::string error = "Scene '" + p.name +
                            "' couldn't be loaded: " + (p.decoding->error.empty() ? "not a scene" : p.decoding->error);
        Debug::LogError(error);
        FinishOuter(*p.outer, error);
        return false;
    }
    p.inner = Scenes::LoadSceneAsync(p.name, p.mode, scene->Builder());
    Follow(p);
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
    const bool behind = AnyWaiting();
    if (!bundle && !behind) return Scenes::LoadSceneAsync(std::move(name), mode);
    PendingScene p{std::move(name), mode, std::make_shared<AsyncOperation>(), nullptr, nullptr};
    if (bundle) p.decoding = bundle->LoadAssetAsync<SceneAsset>(entry);
    auto outer = p.outer;
    if (!behind && p.decoding->isDone && !StartBuild(p)) return outer;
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
    bool behind = false; // an earlier load is not handed to the engine yet
    // By index, re-reading the length: a completion callback may start another load.
    for (size_t i = 0; i < pending.size();) {
        PendingScene& p = pending[i];
        bool done = p.outer->isDone;
        if (!done && !p.inner) {
            if (p.decoding) p.outer->progress = 0.45f * p.decoding->progress;
            if (!behind && (!p.decoding || p.decoding->isDone)) done = !StartBuild(pending[i]);
        }
        behind = behind || Waiting(pending[i]);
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
