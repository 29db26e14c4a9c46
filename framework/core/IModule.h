#pragma once
// The contract of every service module. VGEngine calls OnCreate once before
// registering the module, OnUpdate every frame in priority order, OnGUI from
// DrawModulesGUIContent and OnDispose from DeleteModule.
#include <any>

namespace VFramework::Core {

class IModule {
public:
    virtual ~IModule() = default;
    virtual void OnCreate(const std::any& createParam) = 0;
    virtual void OnUpdate() = 0;
    virtual void OnGUI() = 0;
    virtual void OnDispose() = 0;
};

} // namespace VFramework::Core
