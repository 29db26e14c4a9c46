// Today's engine: one renderer kind, MeshRenderer, whose material list holds
// shared materials; the main camera is the active object "Main Camera", a
// perspective camera of 60 degrees vertical field of view over the screen.
// A model's body renderer stands in for the skinned renderer, so every mesh
// renderer counts as both kinds.
#include "scene/detail/EngineAccess.h"

#include "engine/content/AssetKinds.h"
#include "engine/core/GameObject.h"
#include "engine/core/Screen.h"

#include <array>
#include <cmath>
#include <typeinfo>
#include <unordered_map>

namespace VFramework::SceneAnim::detail {

using namespace Engine;

namespace {

constexpr float kFieldOfView = 60.0f;

// Renderer instance id -> the own copy installed in its slot 0.
std::unordered_map<int, Ref<Material>>& OwnCopies() {
    static std::unordered_map<int, Ref<Material>> copies;
    return copies;
}

// A direct-mapped cache in front of OwnCopies for the per-frame fades: a hit
// is an entry of the map (kept in step by Remember and Forget).
struct CachedCopy {
    int renderer = 0;
    Ref<Material> own;
};
std::array<CachedCopy, 256>& Cache() {
    static std::array<CachedCopy, 256> cache;
    return cache;
}
CachedCopy& CacheSlot(int renderer) { return Cache()[size_t(renderer) & 255]; }

void Remember(int renderer, Material* own) {
    OwnCopies()[renderer] = own;
    CacheSlot(renderer) = {renderer, Ref<Material>(own)};
}

void Forget(int renderer) {
    OwnCopies().erase(renderer);
    if (CacheSlot(renderer).renderer == renderer) CacheSlot(renderer) = {};
}

bool IsOwn(int renderer, const Material* current) {
    if (const CachedCopy& c = CacheSlot(renderer); c.renderer == renderer) return c.own.Get() == current;
    auto it = OwnCopies().find(renderer);
    return it != OwnCopies().end() && it->second.Get() == current;
}

std::vector<Component*> RenderersOf(const GameObject* go) {
    std::vector<Component*> out;
    if (go)
        for (MeshRenderer* r : go->GetComponents<MeshRenderer>())
            if (!r->IsDestroyPending()) out.push_back(r);
    return out;
}

// MeshRenderer is final, and the program is linked statically, so its type
// information is one object: a pointer compare is the exact type test, without
// the name comparison a cast or type_info equality does for every other component.
bool IsMeshRenderer(const Component& c) { return &typeid(c) == &typeid(MeshRenderer); }

MeshRenderer* AsMesh(Component* renderer) {
    return renderer && IsMeshRenderer(*renderer) ? static_cast<MeshRenderer*>(renderer) : nullptr;
}

float TanHalfFov() { return std::tan(glm::radians(kFieldOfView) * 0.5f); }

} // namespace

namespace {
void AppendActive(const GameObject* go, std::vector<RendererOf>& out) {
    for (const auto& c : go->components())
        if (IsMeshRenderer(*c) && !c->IsDestroyPending()) out.push_back({c.get(), true});
    const Transform* t = go->transform();
    for (int i = 0; i < t->childCount(); ++i)
        if (const GameObject* child = t->GetChild(i)->gameObject(); child->activeSelf()) AppendActive(child, out);
}
} // namespace

void ActiveRenderers(const GameObject* root, std::vector<RendererOf>& out) {
    if (root && root->activeInHierarchy()) AppendActive(root, out);
}

std::vector<Component*> SkinnedRenderers(const GameObject* go) { return RenderersOf(go); }
std::vector<Component*> MeshRenderers(const GameObject* go) { return RenderersOf(go); }

Material* CurrentMaterial(Component* renderer) {
    MeshRenderer* r = AsMesh(renderer);
    return r && !r->materials.empty() ? r->materials[0].Get() : nullptr;
}

Material* OwnMaterial(Component* renderer) {
    Material* current = CurrentMaterial(renderer);
    if (!current) return nullptr;
    if (IsOwn(renderer->GetInstanceID(), current)) return current;
    Material* copy = CopyMaterial(current);
    SetMaterial(renderer, copy);
    return copy;
}

void SetMaterial(Component* renderer, Material* material) {
    MeshRenderer* r = AsMesh(renderer);
    if (!r) return;
    if (r->materials.empty()) r->materials.emplace_back();
    int id = renderer->GetInstanceID();
    auto it = OwnCopies().find(id);
    Material* old = it != OwnCopies().end() ? it->second.Get() : nullptr;
    if (old && old != material && r->materials[0].Get() == old) DestroyImmediate(old);
    r->materials[0] = material;
    Remember(id, material);
}

Material* CopyMaterial(const Material* source) {
    if (!source) return nullptr;
    auto copy = std::make_unique<Material>(*source);
    return ObjectTable::Adopt(std::move(copy));
}

void ReleaseOwnMaterials(const GameObject* root) {
    if (!root) return;
    for (Component* r : RenderersOf(root)) {
        auto it = OwnCopies().find(r->GetInstanceID());
        if (it == OwnCopies().end()) continue;
        if (Material* m = it->second.Get()) Destroy(m); // with the objects, at the end of the frame
        Forget(r->GetInstanceID());
    }
    Transform* t = root->transform();
    for (int i = 0; i < t->childCount(); ++i) ReleaseOwnMaterials(t->GetChild(i)->gameObject());
}

Transform* MainCameraTransform() {
    GameObject* cam = GameObject::Find("Main Camera");
    return cam ? cam->transform() : nullptr;
}

std::optional<Ray> ScreenPointToRay(Vector2 screen) {
    Transform* cam = MainCameraTransform();
    if (!cam) return std::nullopt;
    float w = float(Screen::width()), h = float(Screen::height());
    float y = (2.0f * screen.y / h - 1.0f) * TanHalfFov();
    float x = (2.0f * screen.x / w - 1.0f) * TanHalfFov() * (w / h);
    return Ray(cam->position(), cam->rotation() * Vector3(x, y, 1.0f));
}

std::optional<Vector2> WorldToScreenPoint(Vector3 world) {
    Transform* cam = MainCameraTransform();
    if (!cam) return std::nullopt;
    Vector3 local = glm::inverse(cam->rotation()) * (world - cam->position());
    if (local.z <= 0) return std::nullopt;
    float w = float(Screen::width()), h = float(Screen::height());
    float x = local.x / (local.z * TanHalfFov() * (w / h));
    float y = local.y / (local.z * TanHalfFov());
    return Vector2((x + 1.0f) * 0.5f * w, (y + 1.0f) * 0.5f * h);
}

} // namespace VFramework::SceneAnim::detail
