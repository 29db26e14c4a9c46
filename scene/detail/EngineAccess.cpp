// The engine's renderers (mesh and skinned mesh, with their own material
// copies) and its main camera.
#include "scene/detail/EngineAccess.h"

#include "engine/content/AssetKinds.h"
#include "engine/core/GameObject.h"
#include "engine/render/Camera.h"

#include <memory>
#include <typeinfo>

namespace VFramework::SceneAnim::detail {

using namespace Engine;

namespace {

// Looks at `go` alone and gives an empty list for null. Components already marked for destruction
// are left out, since they can still be attached until the engine removes them.
template <class R>
std::vector<Component*> RenderersOf(const GameObject* go) {
    std::vector<Component*> out;
    if (go)
        for (R* r : go->GetComponents<R>())
            if (!r->IsDestroyPending()) out.push_back(r);
    return out;
}

// Both renderer kinds are final and the program is linked statically, so each
// has one type_info object: a pointer compare is the exact type test, without
// the walk a dynamic_cast does for every component of every role every frame.
enum class Kind { None, Mesh, Skinned };
// typeid on a reference yields the object's dynamic type, so a plain Component reference is enough
// here.
Kind KindOf(const Component& c) {
    const std::type_info& t = typeid(c);
    if (&t == &typeid(SkinnedMeshRenderer)) return Kind::Skinned;
    if (&t == &typeid(MeshRenderer)) return Kind::Mesh;
    return Kind::None;
}

// The static_cast is valid only because KindOf has proved the exact type first. Null and other
// components come out as null, which gives the material functions one test for both.
Renderer* AsRenderer(Component* c) { return c && KindOf(*c) != Kind::None ? static_cast<Renderer*>(c) : nullptr; }

// Walks depth first, an object's own renderers before its children's. The caller has established
// that `go` is active in the hierarchy, so activeSelf is enough for each child, and an inactive
// child cuts off its whole subtree.
void AppendActive(const GameObject* go, std::vector<RendererOf>& out) {
    for (const auto& c : go->components()) {
        if (c->IsDestroyPending()) continue;
        if (Kind k = KindOf(*c); k != Kind::None) out.push_back({c.get(), k == Kind::Skinned});
    }
    const Transform* t = go->transform();
    for (int i = 0; i < t->childCount(); ++i)
        if (const GameObject* child = t->GetChild(i)->gameObject(); child->activeSelf()) AppendActive(child, out);
}

} // namespace

void ActiveRenderers(const GameObject* root, std::vector<RendererOf>& out) {
    // activeInHierarchy also covers inactive parents above `root`, which the downward walk never
    // sees.
    if (root && root->activeInHierarchy()) AppendActive(root, out);
}

std::vector<Component*> SkinnedRenderers(const GameObject* go) { return RenderersOf<SkinnedMeshRenderer>(go); }
std::vector<Component*> MeshRenderers(const GameObject* go) { return RenderersOf<MeshRenderer>(go); }

Material* CurrentMaterial(Component* renderer) {
    Renderer* r = AsRenderer(renderer);
    return r ? r->sharedMaterial(0) : nullptr;
}

Material* OwnMaterial(Component* renderer) {
    Renderer* r = AsRenderer(renderer);
    return r ? r->GetMaterial(0) : nullptr;
}

void SetMaterial(Component* renderer, Material* material) {
    Renderer* r = AsRenderer(renderer);
    if (!r) return;
    // Only a copy owned by the renderer may be destroyed; a shared material can be in use by other
    // renderers.
    Material* old = r->HasOwnMaterial(0) ? r->sharedMaterial(0) : nullptr;
    // The comparison keeps a second call with the same material from destroying what is about to
    // be installed.
    if (old && old != material) DestroyImmediate(old);
    r->SetMaterial(0, material);
}

Material* CopyMaterial(const Material* source) {
    if (!source) return nullptr;
    return ObjectTable::Adopt(std::make_unique<Material>(*source));
}

// Unlike ActiveRenderers, this also enters inactive children, and it covers every slot rather than
// slot 0 alone, so copies on hidden objects are released too.
void ReleaseOwnMaterials(const GameObject* root) {
    if (!root) return;
    for (const auto& c : root->components()) {
        Renderer* r = AsRenderer(c.get());
        if (!r) continue;
        for (size_t slot = 0; slot < r->materials.size(); ++slot)
            if (r->HasOwnMaterial(slot))
                if (Material* m = r->sharedMaterial(slot)) Destroy(m); // with the objects, at the end of the frame
    }
    Transform* t = root->transform();
    for (int i = 0; i < t->childCount(); ++i) ReleaseOwnMaterials(t->GetChild(i)->gameObject());
}

Transform* MainCameraTransform() {
    Render::Camera* cam = Render::Camera::main();
    return cam ? cam->transform() : nullptr;
}

std::optional<Ray> ScreenPointToRay(Vector2 screen) {
    Render::Camera* cam = Render::Camera::main();
    if (!cam) return std::nullopt;
    return cam->ScreenPointToRay(Vector3(screen, 0));
}

std::optional<Vector2> WorldToScreenPoint(Vector3 world) {
    Render::Camera* cam = Render::Camera::main();
    if (!cam) return std::nullopt;
    Vector3 p = cam->WorldToScreenPoint(world);
    // p.z is the depth in front of the camera. At zero or below the projected x and y do not
    // describe a visible place, so no point is returned.
    if (p.z <= 0) return std::nullopt;
    return Vector2(p.x, p.y);
}

} // namespace VFramework::SceneAnim::detail
