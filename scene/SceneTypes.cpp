/*
 * Describes three component types to the engine's type registry, with the module, name prefix and
 * base list written once in a template.
 */
#include "scene/SceneTypes.h"

#include "engine/core/TypeRegistry.h"
#include "scene/CameraFollow.h"
#include "scene/RoleClickEvt.h"

namespace VFramework::SceneAnim {

namespace {

template <class T>
void Register(const char* name) {
    Engine::TypeDesc d;
    d.module = "Parlor.Game";
    d.name = name;
    // "BreathMove" becomes "VFramework.SceneAnim.BreathMove"; the short name is kept beside it.
    d.fullName = std::string("VFramework.SceneAnim.") + name;
    d.bases = {"Engine.Behaviour", "Engine.Component", "Engine.Object"};
    Engine::TypeRegistry::Register<T>(std::move(d));
}

} // namespace

void RegisterSceneTypes() {
    Register<CameraFollow>("CameraFollow");
    Register<BreathMove>("BreathMove");
    Register<RoleEventClick>("RoleEventClick");
}

} // namespace VFramework::SceneAnim
