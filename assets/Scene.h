#pragma once
// A scene as a loadable. A path listed in a manifest is a BundledScene (its
// bundles first, then the scene by name); any other path is a scene built
// into the application, loaded by name. One scene is the main scene; additive
// scenes hang on it and go when it goes. Scenes are never shared.
#include "assets/CallbackList.h"
#include "assets/Loadable.h"
#include "engine/core/Scenes.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace VEngine {

class Scene : public Loadable {
public:
    using Callback = CallbackList<Scene>::Callback;

    std::vector<std::shared_ptr<Scene>> additives;
    CallbackList<Scene> completed;
    std::string sceneName;               // file name of pathOrURL without extension
    std::function<void(Scene&)> updated; // after every progress update while loading
    std::shared_ptr<Engine::AsyncOperation> operation;
    std::weak_ptr<Scene> parent;
    Engine::LoadSceneMode loadSceneMode = Engine::LoadSceneMode::Single;
    bool activeOnLoad = true; // recorded; the loader does not act on it

    const char* TypeName() const override { return "Scene"; }

    // Throws ArgumentException("assetPath") for an empty path.
    static std::shared_ptr<Scene> LoadAsync(const std::string& assetPath, Callback completed = {},
                                            bool additive = false, bool activeOnLoad = true);
    static std::shared_ptr<Scene> LoadAdditiveAsync(const std::string& assetPath, Callback completed = {}) {
        return LoadAsync(assetPath, std::move(completed), true, true);
    }
    // Finished when it returns.
    static std::shared_ptr<Scene> Load(const std::string& assetPath, bool additive = false);
    // The unused sweep (once per frame, from Loadable::UpdateAll).
    static void UpdateScenes();

    static inline std::vector<std::shared_ptr<Scene>> Unused;
    static inline std::vector<std::shared_ptr<Scene>> CacheScene;
    static inline std::function<void(Scene&)> onSceneUnloaded;
    static inline std::function<void(Scene&)> onSceneLoaded;
    static inline std::shared_ptr<Scene> main;    // the current main scene
    static inline std::shared_ptr<Scene> current; // the scene requested last

protected:
    void OnUpdate() override;
    void OnLoad() override;
    void OnUnload() override;
    void OnComplete() override;
    void OnUnused() override;

    // First step of every OnLoad: the scene name and the main/additive links.
    void PrepareToLoad();
    // The engine request's part of the progress; finishes when it is ready.
    void UpdateLoading();
    // Has the engine load the scene now; fails when it could not.
    void FinishSynchronousLoad();
    // Whether a scene requested before this one still loads its bundles.
    bool WaitsForEarlierScene() const;

private:
    // Hands the scene to the engine unless an earlier one must go first.
    void StartEngineLoad();
    bool startedEngineLoad = false;
};

} // namespace VEngine
