#pragma once
// Scenes of the engine: named sets of root objects. Built-in scenes come from
// the packaged data folder ("scenes/NAME.scene.json"); other sources (asset
// bundles) load through a builder that fills the new scene.
#include "engine/core/Object.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

class GameObject;

enum class LoadSceneMode { Single, Additive };

// An asynchronous scene load or unload. Done once the scene is ready (or
// failed: `error` is set). Progress stops at 0.9 while allowSceneActivation is
// false, as the content layer expects.
struct AsyncOperation {
    float progress = 0;
    bool isDone = false;
    bool allowSceneActivation = true;
    int priority = 0;
    std::string error;
    std::function<void(AsyncOperation&)> completed;
    bool IsDone() const { return isDone; }
};

struct SceneInfo {
    int handle = 0;
    std::string name;
    bool isLoaded = false;
    std::vector<Ref<GameObject>> roots;
};

// Fills a new scene with its objects; every GameObject made while it runs
// lands in that scene. Returns false with `error` set when the content is bad.
using SceneBuilder = std::function<bool(std::string& error)>;

class Scenes {
public:
    // Single mode unloads every loaded scene (their non-persistent objects are
    // destroyed) once the new scene is ready; additive mode keeps them.
    static std::shared_ptr<AsyncOperation> LoadSceneAsync(std::string name, LoadSceneMode mode = LoadSceneMode::Single,
                                                          SceneBuilder builder = {});
    // Loads now (completes within this call), ahead of any queued load.
    static bool LoadScene(std::string name, LoadSceneMode mode = LoadSceneMode::Single);
    static bool LoadScene(std::string name, LoadSceneMode mode, SceneBuilder builder);
    static std::shared_ptr<AsyncOperation> UnloadSceneAsync(std::string_view name);

    static const SceneInfo* GetActiveScene();
    static const SceneInfo* GetSceneByName(std::string_view name);
    static const SceneInfo* GetSceneByHandle(int handle);
    static int sceneCount();
    static const SceneInfo* GetSceneAt(int index);
    static bool SetActiveScene(std::string_view name);
    // Whether the packaged data folder has this built-in scene.
    static bool HasBuiltInScene(std::string_view name);

    // Raised when a scene has loaded (name, mode).
    static int AddSceneLoadedHandler(std::function<void(const SceneInfo&, LoadSceneMode)> handler);
    static void RemoveSceneLoadedHandler(int id);

    // Step 2 of the frame: advance pending loads and unloads.
    static void Process();
    static void Reset();
};

} // namespace Engine
