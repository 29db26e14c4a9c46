#pragma once
// The scene module: changes the main scene or adds a scene to it.
#include "assets/Scene.h"
#include "framework/core/IModule.h"
#include "framework/core/ModuleSingleton.h"

#include <memory>
#include <string>

namespace VFramework::Scene {

class SceneManager final : public Core::ModuleSingleton<SceneManager>, public Core::IModule {
public:
    using ScenePtr = std::shared_ptr<VEngine::Scene>;
    using Callback = VEngine::Scene::Callback;

    static std::string_view FullName() { return "VFramework.Scene.SceneManager"; }

    void OnCreate(const std::any&) override {}
    void OnUpdate() override {}
    void OnGUI() override {}
    void OnDispose() override {}
    void Release() {}

    // Releases the previous main scene and its additive scenes once this one is loaded.
    ScenePtr ChangeMainScene(const std::string& location, bool activeOnLoad = true, Callback callback = {}) {
        return VEngine::Scene::LoadAsync(location, std::move(callback), false, activeOnLoad);
    }
    // Attaches the new scene to the current main scene.
    ScenePtr LoadAdditionScene(const std::string& location, bool activeOnLoad = true, Callback callback = {}) {
        return VEngine::Scene::LoadAsync(location, std::move(callback), true, activeOnLoad);
    }
};

} // namespace VFramework::Scene
