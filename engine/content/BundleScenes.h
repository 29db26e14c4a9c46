#pragma once
// Scenes by name, from asset bundles or built in. A bundle scene is a
// `.gltf`/`.glb` entry inside a folder named "Scenes" (any depth, any case,
// e.g. "Assets/GameRes/Scenes/Hall.glb"); its scene name is the file name
// without extension ("Hall"). A name no loaded bundle holds loads the
// built-in scene of that name (Scenes.h).
#include "engine/core/Scenes.h"

#include <memory>
#include <string>
#include <string_view>

namespace Engine {

class AssetBundle;

class BundleScenes {
public:
    // Decodes the scene on a worker, then builds it through Scenes::LoadSceneAsync.
    // Progress stops at 0.9 while allowSceneActivation is false.
    static std::shared_ptr<AsyncOperation> LoadSceneAsync(std::string name, LoadSceneMode mode = LoadSceneMode::Single);
    // Loads now; false (and a logged error) when it failed.
    static bool LoadScene(std::string name, LoadSceneMode mode = LoadSceneMode::Single);
    static std::shared_ptr<AsyncOperation> UnloadSceneAsync(std::string_view name);
    // The loaded bundle (most recently loaded first) holding a scene of this name.
    static AssetBundle* FindBundle(std::string_view name, std::string* entryPath = nullptr);

    // Part of Content::Pump: moves pending loads along.
    static void Process();
    static void Reset();
};

} // namespace Engine
