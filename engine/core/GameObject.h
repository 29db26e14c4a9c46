#pragma once
// Scene objects: a name, an active flag, a transform and components. The
// object table owns them; a scene lists its root objects.
#include "engine/core/Component.h"
#include "engine/core/Transform.h"

#include <functional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace Engine {

class Scene;

class GameObject final : public Object {
public:
    // Made at the root of the active scene (or of `scene` when given).
    static GameObject* Create(std::string name = "GameObject");
    static GameObject* Create(std::string name, Transform* parent);
    // A template: outside every scene, never active in the hierarchy (no
    // callbacks, not found by Find), copied into scenes with Instantiate.
    static GameObject* CreateTemplate(std::string name);
    bool isTemplate() const { return scene_ == kTemplateScene; }
    static constexpr int kTemplateScene = -1;

    Transform* transform() const { return transform_; }
    int sceneHandle() const { return scene_; }

    bool activeSelf() const { return active_; }
    bool activeInHierarchy() const;
    void SetActive(bool active);

    // Kept alive across single-mode scene loads (moves to the root first).
    bool persistent() const { return persistent_; }

    // 0..31; a camera draws the objects whose layer bit is in its culling mask.
    int layer = 0;

    template <class T, class... Args>
    T* AddComponent(Args&&... args) {
        return static_cast<T*>(Attach(std::make_unique<T>(std::forward<Args>(args)...)));
    }
    // Adds a component made elsewhere (type registry, copies).
    Component* Attach(std::unique_ptr<Component> component);

    template <class T>
    T* GetComponent() const {
        for (auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !c->IsDestroyPending()) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        for (auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
        return out;
    }
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const;
    // By registered type name (TypeRegistry), the way scripts and content ask.
    Component* GetComponent(std::string_view typeName) const;
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

    // The first active object with this name, or a path "a/b/c" from a root.
    static GameObject* Find(std::string_view name);

    // Every live object, roots and children, in creation order.
    static std::vector<GameObject*> All(bool includeInactive = true);

protected:
    void DestroyNow() override;

private:
    friend class Transform;
    friend class Component;
    friend void DontDestroyOnLoad(Object*);
    explicit GameObject(std::string name);
    void SetActiveRecursive(bool wasActive);
    void RemoveComponent(Component* component);

    Transform* transform_ = nullptr;
    std::vector<std::unique_ptr<Component>> components_;
    bool active_ = true;
    bool persistent_ = false;
    int scene_ = 0;
    uint64_t order_ = 0; // creation order
};

// Marks a scene object (or a component's object) to survive single-mode scene loads.
void DontDestroyOnLoad(Object* object);

// A deep copy of a scene object with its children and their components, made
// active as the original is; Awake runs once the whole copy exists.
GameObject* Instantiate(const GameObject* original, Transform* parent = nullptr, bool worldPositionStays = false);
template <class T>
T* Instantiate(const T* component, Transform* parent = nullptr) {
    GameObject* copy = Instantiate(component->gameObject(), parent);
    return copy ? copy->template GetComponent<T>() : nullptr;
}

// Live objects with a component of this type (active ones unless asked).
template <class T>
std::vector<T*> FindObjectsOfType(bool includeInactive = false) {
    std::vector<T*> out;
    for (GameObject* go : GameObject::All(includeInactive))
        for (T* c : go->GetComponents<T>())
            if (!c->IsDestroyPending()) out.push_back(c);
    return out;
}
template <class T>
T* FindObjectOfType(bool includeInactive = false) {
    auto all = FindObjectsOfType<T>(includeInactive);
    return all.empty() ? nullptr : all.front();
}

template <class T>
T* Component::GetComponent() const {
    return gameObject_ ? gameObject_->GetComponent<T>() : nullptr;
}

template <class T>
T* GameObject::GetComponentInChildren(bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy()) return nullptr;
    if (T* t = GetComponent<T>()) return t;
    for (int i = 0; i < transform_->childCount(); ++i)
        if (T* t = transform_->GetChild(i)->gameObject()->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
}

} // namespace Engine
