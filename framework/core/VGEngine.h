#pragma once
// The module host: creates modules by type, ticks them once per frame in
// priority order (higher first; priority 0 means "after all so far": −1, −2, …)
// and lends its behaviour component to code that needs stepped tasks.
//
//   VGEngine::Initialize(launcher, route);
//   VGEngine::CreateModule<NetworkManager>(0);   // priority −1
//   VGEngine::Update();                           // every frame
//
// All state is static and main-thread only. Misuse raises FrameworkException.
#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/core/Task.h"
#include "framework/core/ClassName.h"
#include "framework/core/ELogLevel.h"
#include "framework/core/IModule.h"
#include "framework/core/ModuleWrapper.h"
#include "framework/core/VLog.h"

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <typeindex>
#include <vector>

namespace VFramework::Core {

class VGEngine {
public:
    using LogCallback = std::function<void(ELogLevel, const std::string&)>;

    // Once per process: keeps the behaviour's object across scene loads, routes
    // VLog to `logCallback` (may be empty) and starts CheckFrame on it.
    static void Initialize(Engine::Behaviour* behaviour, LogCallback logCallback);
    // Called by the launcher every frame.
    static void Update();
    static void DrawModulesGUIContent();
    // Exact run-time type match (a subclass does not count).
    static bool Contains(std::type_index moduleType);

    template <class T>
    static T* CreateModule(int32_t priority = 0) {
        return CreateModule<T>(std::any(), priority);
    }
    template <class T>
    static T* CreateModule(const std::any& createParam, int32_t priority);
    template <class T>
    static void DeleteModule();
    // The first module of exactly type T, or null with a logged warning.
    template <class T>
    static T* GetModule();

    static Engine::TaskHandle StartCoroutine(Engine::Task task);
    static void StopCoroutine(const Engine::TaskHandle& handle);
    // Every stepped task of the host's behaviour, the launcher's own included.
    static void StopAllCoroutines();

    // Inspection for tests and the console.
    static const std::vector<ModuleWrapper>& Modules();
    static int64_t FrameCount();
    // Forgets every module (destroying them), the behaviour and the counters.
    static void ResetForTests();

private:
    static int32_t GetMinPriority();
    static int32_t PrepareCreate(int32_t priority, std::type_index type, const std::string& name);
    static IModule* Keep(std::unique_ptr<IModule> module);
    static void Register(IModule* module, int32_t priority);
    static void DeleteExact(std::type_index type, const std::string& name);
    static IModule* FindExact(std::type_index type);
};

template <class T>
T* VGEngine::CreateModule(const std::any& createParam, int32_t priority) {
    static_assert(std::is_base_of_v<IModule, T> && std::is_default_constructible_v<T>,
                  "a module implements IModule and has a parameterless constructor");
    priority = PrepareCreate(priority, std::type_index(typeid(T)), FullNameOf<T>());
    // Kept before OnCreate: a failed OnCreate leaves the single instance set,
    // so the object must outlive it.
    T* module = static_cast<T*>(Keep(std::make_unique<T>()));
    static_cast<IModule*>(module)->OnCreate(createParam);
    Register(module, priority);
    return module;
}

template <class T>
void VGEngine::DeleteModule() {
    DeleteExact(std::type_index(typeid(T)), FullNameOf<T>());
}

template <class T>
T* VGEngine::GetModule() {
    if (IModule* m = FindExact(std::type_index(typeid(T)))) return static_cast<T*>(m);
    VLog::Warning("Not found game module " + FullNameOf<T>());
    return nullptr;
}

} // namespace VFramework::Core
