#pragma once
// Every renderer, material and camera access of the scene presentation, in
// one place, so a change in how the engine exposes them touches only this
// file and its .cpp.
#include "engine/core/Physics.h"
#include "engine/core/Transform.h"

#include <optional>
#include <vector>

namespace Engine {
class Component;
class GameObject;
class Material;
} // namespace Engine

namespace VFramework::SceneAnim::detail {

// The renderers on `go` itself (not its children) that deform with a skin,
// and the plain mesh renderers.
std::vector<Engine::Component*> SkinnedRenderers(const Engine::GameObject* go);
std::vector<Engine::Component*> MeshRenderers(const Engine::GameObject* go);

// A renderer and whether it deforms with a skin.
struct RendererOf {
    Engine::Component* renderer;
    bool skinned;
};
// Appends the renderers (skinned and plain mesh ones) on every object of
// `root`'s hierarchy that is active in it, root included. Appends to `out`
// so a caller can keep one buffer.
void ActiveRenderers(const Engine::GameObject* root, std::vector<RendererOf>& out);

// The material the renderer draws with (slot 0); null when it has none.
Engine::Material* CurrentMaterial(Engine::Component* renderer);
// The renderer's own material (slot 0), copied from the shared one on first
// access so changing it leaves the bundle's material alone; null when the
// renderer has no material.
Engine::Material* OwnMaterial(Engine::Component* renderer);
// Installs `material` (slot 0) as the renderer's own; a copy installed
// earlier by these functions is destroyed.
void SetMaterial(Engine::Component* renderer, Engine::Material* material);
// A new material with `source`'s shader and properties (object table owned).
Engine::Material* CopyMaterial(const Engine::Material* source);
// Destroys the own copies of the renderers in `root`'s hierarchy at the end
// of the frame (call it when destroying the objects).
void ReleaseOwnMaterials(const Engine::GameObject* root);

// The main camera's transform; null when there is no main camera.
Engine::Transform* MainCameraTransform();
// The ray from the main camera through a screen point (pixels, bottom-left origin).
std::optional<Engine::Ray> ScreenPointToRay(Engine::Vector2 screen);
// Where a world point shows on the screen (pixels, bottom-left origin); none
// when there is no main camera or the point is behind it.
std::optional<Engine::Vector2> WorldToScreenPoint(Engine::Vector3 world);

} // namespace VFramework::SceneAnim::detail
