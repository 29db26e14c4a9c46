/*
 * Turns a scene path into an engine scene load and ties additive scenes to the main scene they
 * were loaded under. A request creates the scene through Versions, appends it to CacheScene and
 * loads it; OnLoad links it to main, and OnUpdate moves it on until it finishes. A bundled scene
 * has a stage in front, DependentLoading, in which its bundles make up the first half of the
 * progress. CacheScene must stay in request order, because asynchronous loads use it to decide
 * which scene goes to the engine first. Scenes no longer used collect in Unused, where
 * UpdateScenes unloads them.
 */
#include "assets/Scene.h"

#include "assets/BundledScene.h"

#include "assets/Updater.h"
#include "assets/Versions.h"
#include "assets/WorkList.h"
#include "engine/content/BundleScenes.h"
#include "engine/core/Runtime.h"
#include "framework/core/Logger.h"

#include <algorithm>
#include <filesystem>

namespace VEngine {

using VFramework::Core::Logger;

std::shared_ptr<Scene> Scene::LoadAsync(const std::string& assetPath, Callback completed, bool additive,
                                        bool activeOnLoad) {
    if (assetPath.empty()) throw ArgumentException("assetPath");
    auto scene = Versions::CreateScene(assetPath, additive, activeOnLoad);
    if (!scene) return nullptr; // a factory (maybe a script's) that gave none
    // Listed before Load, because WaitsForEarlierScene takes the entries ahead of this one as the
    // earlier requests and stops at the scene itself.
    CacheScene.push_back(scene);
    if (completed) scene->completed.Add(std::move(completed));
    current = scene;
    scene->Loadable::Load();
    return scene;
}

std::shared_ptr<Scene> Scene::Load(const std::string& assetPath, bool additive) {
    auto scene = Versions::CreateScene(assetPath, additive, true);
    if (!scene) return nullptr;
    CacheScene.push_back(scene);
    current = scene;
    scene->mustCompleteOnNextFrame = true;
    scene->Loadable::Load();
    return scene;
}

void Scene::PrepareToLoad() {
    sceneName = std::filesystem::path(pathOrURL).stem().string();
    if (loadSceneMode == Engine::LoadSceneMode::Single) {
        if (main) {
            // The local copy keeps the outgoing scene alive while main is already empty, so code
            // run by Release does not find it as main.
            auto previous = main;
            main.reset();
            previous->Release();
        }
        main = std::static_pointer_cast<Scene>(shared_from_this());
        return;
    }
    if (main) {
        main->additives.push_back(std::static_pointer_cast<Scene>(shared_from_this()));
        parent = main;
    }
}

void Scene::OnLoad() {
    PrepareToLoad();
    if (mustCompleteOnNextFrame) {
        FinishSynchronousLoad();
        return;
    }
    Logger::Log("OnLoad sceneName: " + sceneName);
    startedEngineLoad = false;
    operation.reset();
    StartEngineLoad();
}

// A built-in scene asked after a bundled one still fetching its bundles
// waits for it, so it cannot reach the engine first (and be wiped by it).
void Scene::StartEngineLoad() {
    if (WaitsForEarlierScene()) return;
    operation = Engine::BundleScenes::LoadSceneAsync(sceneName, loadSceneMode);
    startedEngineLoad = true;
}

void Scene::OnUpdate() {
    if (status != LoadableStatus::Loading) return;
    if (!startedEngineLoad) {
        StartEngineLoad();
        if (!startedEngineLoad) return;
    }
    UpdateLoading();
    if (updated) Engine::Runtime::Guard([&] { updated(*this); });
}

void Scene::UpdateLoading() {
    if (!operation) {
        Finish("operation == null");
        return;
    }
    // The engine's part fills the upper half: an operation at 0.4 gives 0.5 + 0.4 * 0.5 = 0.7. A
    // built-in scene has no bundle stage and so starts at 0.5.
    progress = 0.5f + operation->progress * 0.5f;
    if (operation->isDone) {
        // A scene the engine could not load is a failed load, not a success.
        Finish(operation->error);
        return;
    }
    // Held back activation: loaded and waiting at the engine's mark.
    if (!operation->allowSceneActivation && operation->progress >= 0.9f) Finish();
}

void Scene::FinishSynchronousLoad() {
    if (Engine::BundleScenes::LoadScene(sceneName, loadSceneMode))
        Finish();
    else
        Finish("Scene '" + sceneName + "' could not be loaded");
}

void Scene::OnComplete() {
    if (onSceneLoaded) Engine::Runtime::Guard([&] { onSceneLoaded(*this); });
    completed.Invoke(*this);
}

// A scene given up before its load ended stays queued until it is done, and its listeners are no
// longer called.
void Scene::OnUnused() {
    completed.Clear();
    Unused.push_back(std::static_pointer_cast<Scene>(shared_from_this()));
}

void Scene::OnUnload() {
    if (loadSceneMode == Engine::LoadSceneMode::Additive) {
        if (main) {
            auto& list = main->additives;
            list.erase(std::remove(list.begin(), list.end(), shared_from_this()), list.end());
        }
        // The engine is asked only for a scene that loaded without error and whose parent is still
        // there; a main scene being unloaded clears this link in its additives.
        if (!parent.expired() && error.empty()) Engine::BundleScenes::UnloadSceneAsync(sceneName);
        parent.reset();
    } else {
        auto list = std::move(additives);
        additives.clear();
        for (auto& a : list) {
            a->Release();
            a->parent.reset();
        }
    }
    if (onSceneUnloaded) Engine::Runtime::Guard([&] { onSceneUnloaded(*this); });
}

void Scene::UpdateScenes() {
    // Nothing is unloaded until the scene requested last is done, so the old main scene's object
    // stays until its successor has loaded or failed.
    if (!current || !current->isDone()) return;
    detail::WalkList(Unused, [](const std::shared_ptr<Scene>& item) {
        if (Updater::IsBusy()) return detail::Walk::Stop;
        if (!item->isDone()) return detail::Walk::Keep;
        CacheScene.erase(std::remove(CacheScene.begin(), CacheScene.end(), item), CacheScene.end());
        item->Unload(); // may release additive scenes onto this list
        return detail::Walk::Drop;
    });
}

std::shared_ptr<Scene> BundledScene::Create(const std::string& assetPath, bool additive, bool activeOnLoad) {
    std::string path = assetPath;
    Versions::GetActualPath(path);
    std::shared_ptr<Scene> scene =
        Versions::Contains(path) ? std::shared_ptr<Scene>(std::make_shared<BundledScene>()) : std::make_shared<Scene>();
    scene->pathOrURL = path;
    scene->loadSceneMode = additive ? Engine::LoadSceneMode::Additive : Engine::LoadSceneMode::Single;
    scene->activeOnLoad = activeOnLoad;
    return scene;
}

void BundledScene::OnLoad() {
    PrepareToLoad();
    dependencies = std::make_shared<Dependencies>();
    dependencies->pathOrURL = pathOrURL;
    dependencies->Load();
    if (mustCompleteOnNextFrame) {
        dependencies->LoadImmediate();
        FinishSynchronousLoad();
        return;
    }
    // This status makes scenes requested later wait. It is kept after the bundles are in if an
    // earlier scene still blocks this one, so the order holds along the queue.
    status = LoadableStatus::DependentLoading;
}

void BundledScene::OnUpdate() {
    if (status == LoadableStatus::Loading) {
        UpdateLoading();
        return;
    }
    if (status != LoadableStatus::DependentLoading) return;
    if (!dependencies) {
        Finish("dependencies == null");
        return;
    }
    progress = dependencies->progress * 0.5f;
    if (!dependencies->isDone()) return;
    if (!dependencies->assetBundle()) {
        Finish("assetBundle == null");
        return;
    }
    if (WaitsForEarlierScene()) return;
    operation = Engine::BundleScenes::LoadSceneAsync(sceneName, loadSceneMode);
    status = LoadableStatus::Loading;
}

// Scenes reach the engine in the order they were requested (CacheScene's
// order): one whose bundles came first still waits for those asked before it.
bool Scene::WaitsForEarlierScene() const {
    // With A, B and C requested in that order and B's bundles in first, B finds A in
    // DependentLoading and waits; once A is Loading or has failed, B may go.
    for (const auto& other : CacheScene) {
        if (other.get() == this) return false;
        if (other->status == LoadableStatus::DependentLoading) return true;
    }
    return false;
}

void BundledScene::OnUnload() {
    // The engine is asked to unload the scene before the bundles it came from are given back.
    Scene::OnUnload();
    if (dependencies) dependencies->Unload();
    dependencies.reset();
}

} // namespace VEngine
