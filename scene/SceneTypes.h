#pragma once
// The scene presentation's component types in the type registry, so content
// (glTF node extras) and scripts name them: "CameraFollow", "BreathMove",
// "RoleEventClick". Calling it again is harmless.
namespace VFramework::SceneAnim {

void RegisterSceneTypes();

} // namespace VFramework::SceneAnim
