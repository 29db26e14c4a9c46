/*
 * Creates, activates, copies and destroys scene objects and drives the life-cycle callbacks of
 * their behaviours. Changes of activity, enabled flag or attachment end in RuntimeAccess::Refresh,
 * which compares what a behaviour was last told with its present state and calls what is due.
 * Destroy queues an object, RunDeferredDestroys later takes it down through DestroyNow, and Retire
 * gives the last callbacks. Lists that outlive a callback hold weak handles, as callbacks may
 * create or destroy objects. Instantiate brackets its work in a batch, which holds callbacks back
 * until the copy is whole.
 */
#include "engine/core/GameObject.h"

#include "engine/base/Debug.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"
#include "engine/core/TypeRegistry.h"
#include "engine/core/detail/World.h"

#include <algorithm>
#include <unordered_map>

namespace Engine {
namespace detail {

World& W() {
    static World world;
    return world;
}

void BeginBatch() { ++W().batchDepth; }

// Only the outermost of nested batches runs the waiting refreshes. The depth is 0 by then, so
// RefreshBehaviour acts at once instead of queuing again. For a behaviour listed twice, the second
// refresh finds nothing changed.
void EndBatch() {
    detail::World& w = W();
    if (--w.batchDepth > 0) return;
    // Walk by index: an Awake may create more behaviours.
    for (size_t i = 0; i < w.pendingAwake.size(); ++i)
        if (Behaviour* b = w.pendingAwake[i].Get()) RefreshBehaviour(b);
    w.pendingAwake.clear();
}

} // namespace detail

using detail::W;

// ---- Component --------------------------------------------------------------

Transform* Component::transform() const { return gameObject_ ? gameObject_->transform() : nullptr; }

// A component without an object is released through the object table. One with an object is owned
// by that object's list, and RemoveComponent deletes it, so `this` is gone after the last line.
void Component::DestroyNow() {
    if (!gameObject_) {
        ObjectTable::Release(this);
        return;
    }
    if (dynamic_cast<Transform*>(this)) {
        Debug::LogError("Destroying the transform component is not permitted; destroy the GameObject instead.");
        return;
    }
    gameObject_->RemoveComponent(this);
}

// ---- Behaviour --------------------------------------------------------------

Behaviour::~Behaviour() { Tasks::StopAll(this); }

bool Behaviour::isActiveAndEnabled() const { return enabled_ && gameObject() && gameObject()->activeInHierarchy(); }

void Behaviour::SetEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    detail::RefreshBehaviour(this);
}

TaskHandle Behaviour::StartCoroutine(Task task) { return Tasks::Start(this, std::move(task)); }
void Behaviour::StopCoroutine(const TaskHandle& handle) { Tasks::Stop(handle); }
void Behaviour::StopAllCoroutines() { Tasks::StopAll(this); }

// The callbacks run first, while gameObject() and the sibling components can still be reached.
void Behaviour::DestroyNow() {
    detail::RetireBehaviour(this);
    Component::DestroyNow();
}

namespace detail {
// RuntimeAccess is a friend of Behaviour, which lets these free functions reach its private flags.
void RefreshBehaviour(Behaviour* b) { RuntimeAccess::Refresh(b); }
void RetireBehaviour(Behaviour* b) { RuntimeAccess::Retire(b); }
} // namespace detail

// Acts only on differences, so it can be called whenever something may have changed. A disabled
// behaviour on an active object still gets Awake, but no OnEnable; one whose object has not yet
// been active gets neither.
void RuntimeAccess::Refresh(Behaviour* b) {
    GameObject* go = b->gameObject();
    if (!go || b->IsDestroyPending()) return;
    // Inside a batch an active behaviour only queues; EndBatch judges its state again.
    if (W().batchDepth > 0 && go->activeInHierarchy()) {
        detail::W().pendingAwake.emplace_back(b);
        return;
    }
    Ref<Behaviour> alive(b);
    if (!b->awoken_ && go->activeInHierarchy()) {
        // Set before the call, so a SetEnabled or SetActive from within Awake cannot run Awake a
        // second time.
        b->awoken_ = true;
        Runtime::Guard([b] { b->Awake(); });
        if (!alive) return;
    }
    bool shouldBeEnabled = b->awoken_ && b->isActiveAndEnabled();
    if (shouldBeEnabled != b->wasEnabled_) {
        // Also recorded before the callback: an OnEnable that disables its own behaviour re-enters
        // here, finds true against false and gets its OnDisable.
        b->wasEnabled_ = shouldBeEnabled;
        if (shouldBeEnabled) {
            Runtime::Guard([b] { b->OnEnable(); });
        } else {
            Runtime::Guard([b] { b->OnDisable(); });
            // Stepped tasks end with their object's activity.
            if (alive && !go->activeInHierarchy()) Tasks::StopAll(b);
        }
    }
}

// OnDisable goes only to a behaviour last reported as enabled, and OnDestroy only to one that had
// Awake, so a behaviour that was never active ends without callbacks.
void RuntimeAccess::Retire(Behaviour* b) {
    Ref<Behaviour> alive(b);
    if (b->wasEnabled_) {
        b->wasEnabled_ = false;
        Runtime::Guard([b] { b->OnDisable(); });
    }
    if (alive && b->awoken_) Runtime::Guard([b] { b->OnDestroy(); });
    Tasks::StopAll(b);
}

// ---- GameObject -------------------------------------------------------------

GameObject::GameObject(std::string name) : Object(std::move(name)) {}

GameObject* GameObject::Create(std::string name) { return Create(std::move(name), nullptr); }

// Borrows creationScene for one call to place the object in the template scene. activeInHierarchy
// is false there whatever the flags say, so behaviours attached to it get no Awake.
GameObject* GameObject::CreateTemplate(std::string name) {
    detail::World& w = W();
    int saved = w.creationScene;
    w.creationScene = kTemplateScene;
    GameObject* go = Create(std::move(name), nullptr);
    w.creationScene = saved;
    return go;
}

// The object table takes ownership and World keeps only a weak handle. The transform goes in by
// hand as the first component, because parenting, activity checks and destruction all rely on
// transform_ being set.
GameObject* GameObject::Create(std::string name, Transform* parent) {
    auto* go = ObjectTable::Adopt(std::unique_ptr<GameObject>(new GameObject(std::move(name))));
    detail::World& w = W();
    go->order_ = w.nextOrder++;
    w.objects.emplace_back(go);
    auto transform = std::make_unique<Transform>();
    transform->gameObject_ = go;
    go->transform_ = transform.get();
    go->components_.push_back(std::move(transform));
    go->scene_ = detail::SceneForNewObject();
    detail::AddRoot(go->scene_, go);
    if (parent) go->transform_->SetParent(parent, false);
    return go;
}

bool GameObject::activeInHierarchy() const {
    if (scene_ == kTemplateScene) return false;
    for (const Transform* t = transform_; t; t = t->parent())
        if (!t->gameObject()->active_) return false;
    return true;
}

void GameObject::SetActive(bool active) {
    if (active_ == active) return;
    bool was = activeInHierarchy();
    active_ = active;
    // Under an inactive parent the flag changes but the state in the hierarchy does not: it was
    // false and stays false, so no callback is due.
    if (was != activeInHierarchy()) SetActiveRecursive(was);
}

void GameObject::SetActiveRecursive(bool /*wasActive*/) {
    // Children first collect, then refresh: a callback may re-parent.
    std::vector<Ref<Behaviour>> touched;
    std::vector<Transform*> stack{transform_};
    while (!stack.empty()) {
        Transform* t = stack.back();
        stack.pop_back();
        for (auto& c : t->gameObject()->components_)
            if (auto* b = dynamic_cast<Behaviour*>(c.get())) touched.emplace_back(b);
        // A child switched off by its own flag was inactive before and still is, so its whole
        // branch is skipped.
        for (Transform* child : t->children_)
            if (child->gameObject()->active_) stack.push_back(child);
    }
    for (auto& ref : touched)
        if (Behaviour* b = ref.Get()) detail::RefreshBehaviour(b);
}

Component* GameObject::Attach(std::unique_ptr<Component> component) {
    Component* raw = component.get();
    raw->gameObject_ = this;
    components_.push_back(std::move(component));
    if (auto* b = dynamic_cast<Behaviour*>(raw)) {
        // The component is in the list and knows its object by now, since Awake may run in the
        // refresh and look for its siblings.
        W().behaviours.emplace_back(b);
        detail::RefreshBehaviour(b);
    }
    return raw;
}

// Exact names are tried on the whole list first, so a component of the named type wins over a
// subclass added earlier.
Component* GameObject::GetComponent(std::string_view typeName) const {
    for (auto& c : components_)
        if (!c->IsDestroyPending() && c->TypeName() == typeName) return c.get();
    // A base type name matches its subclasses, as scripts expect.
    for (auto& c : components_)
        if (!c->IsDestroyPending() && TypeRegistry::IsInstanceOf(*c, typeName)) return c.get();
    return nullptr;
}

void GameObject::RemoveComponent(Component* component) {
    auto it = std::find_if(components_.begin(), components_.end(), [&](auto& c) { return c.get() == component; });
    if (it == components_.end()) return;
    // Taken out of the list before it dies, so code its destructor triggers sees a list without
    // it.
    std::unique_ptr<Component> dying = std::move(*it);
    components_.erase(it);
    dying.reset();
}

// Popping a component runs its destructor alone, not its DestroyNow, so the callbacks given at the
// top are not repeated and the refusal to destroy a transform does not apply. Release comes last,
// as `this` must not be used after it.
void GameObject::DestroyNow() {
    // Behaviours hear of it first, while the hierarchy is still whole.
    for (size_t i = 0; i < components_.size(); ++i)
        if (auto* b = dynamic_cast<Behaviour*>(components_[i].get())) detail::RetireBehaviour(b);
    // Children go before their parent (copy: each removes itself).
    std::vector<Ref<GameObject>> children;
    // Weak handles, because one child's OnDestroy may destroy a sibling.
    for (Transform* child : transform_->children_) children.emplace_back(child->gameObject());
    for (auto& child : children)
        if (GameObject* c = child.Get()) c->DestroyNow();
    if (transform_->parent_)
        transform_->DetachFromParent();
    else
        detail::RemoveRoot(scene_, this);
    // Components die in reverse order of adding, the transform last.
    while (!components_.empty()) components_.pop_back();
    transform_ = nullptr;
    ObjectTable::Release(this);
}

// A path such as "Ship/Deck/Gun" is split at the first slash: an active root named "Ship", then
// "Deck/Gun" below it. If that part is missing or inactive, the next root of the same name is
// tried. A plain name matches at any depth, and the earliest created active object wins.
GameObject* GameObject::Find(std::string_view name) {
    if (name.find('/') != std::string_view::npos) {
        std::string_view first = name.substr(0, name.find('/'));
        std::string_view rest = name.substr(name.find('/') + 1);
        for (GameObject* go : All(false))
            if (!go->transform_->parent() && go->name() == first)
                if (Transform* t = go->transform_->Find(rest); t && t->gameObject()->activeInHierarchy())
                    return t->gameObject();
        return nullptr;
    }
    for (GameObject* go : All(false))
        if (go->name() == name) return go;
    return nullptr;
}

// A snapshot of raw pointers in creation order, so callers can loop over it while objects are
// created, but an entry dangles once its object is destroyed.
std::vector<GameObject*> GameObject::All(bool includeInactive) {
    std::vector<GameObject*> out;
    for (auto& ref : W().objects)
        if (GameObject* go = ref.Get();
            go && !go->IsDestroyPending() && !go->isTemplate() && (includeInactive || go->activeInHierarchy()))
            out.push_back(go);
    return out;
}

void DontDestroyOnLoad(Object* object) {
    GameObject* go = dynamic_cast<GameObject*>(object);
    if (!go)
        if (auto* c = dynamic_cast<Component*>(object)) go = c->gameObject();
    if (!go) {
        Debug::LogWarning("DontDestroyOnLoad only works for scene objects and their components.");
        return;
    }
    // Only a root can persist on its own; a child persists with its root.
    Transform* root = go->transform()->root();
    if (root != go->transform()) {
        Debug::LogWarning("DontDestroyOnLoad only works for root GameObjects or components on root GameObjects.");
        return;
    }
    go->persistent_ = true;
    int target = detail::PersistentSceneHandle();
    if (go->scene_ == target) return;
    // Must come before the loop, which overwrites the scene_ that names the old root list.
    detail::RemoveRoot(go->scene_, go);
    std::vector<Transform*> stack{go->transform()};
    while (!stack.empty()) {
        Transform* t = stack.back();
        stack.pop_back();
        // Descendants are changed too, since each object carries its own scene_.
        t->gameObject()->scene_ = target;
        for (Transform* c : t->children_) stack.push_back(c);
    }
    detail::AddRoot(target, go);
}

// ---- Destroy ----------------------------------------------------------------

void Destroy(Object* object, float delay) {
    // Without a delay the object is marked at once, so All and GetComponent skip it although it
    // lives until RunDeferredDestroys. With a delay it stays in normal use and can be queued
    // again: after Destroy(x, 5) and Destroy(x), the second request ends it and the older entry
    // later finds an empty handle.
    if (!object || object->destroyPending_) return;
    if (delay <= 0) object->destroyPending_ = true;
    W().destroys.push_back({Ref<Object>(object), Time::time() + std::max(0.0f, delay)});
}

void DestroyImmediate(Object* object) {
    if (!object) return;
    // Set first, so a callback that calls Destroy on this object queues nothing.
    object->destroyPending_ = true;
    object->DestroyNow();
}

namespace detail {

void RunDeferredDestroys() {
    detail::World& w = W();
    // Destroying may queue more (OnDestroy calling Destroy): those run next frame.
    std::vector<PendingDestroy> due;
    std::vector<PendingDestroy> later;
    for (auto& d : w.destroys) (d.atTime <= Time::time() ? due : later).push_back(d);
    // Stored before any callback runs, so requests made during the loop below join this list and
    // are kept.
    w.destroys = std::move(later);
    for (auto& d : due)
        if (Object* o = d.object.Get()) DestroyImmediate(o);
}

// Readers skip empty handles, so this only keeps the lists from growing. erase_if preserves the
// order, on which the first match in Find depends.
void Compact() {
    detail::World& w = W();
    std::erase_if(w.objects, [](const Ref<GameObject>& r) { return !r; });
    std::erase_if(w.behaviours, [](const Ref<Behaviour>& r) { return !r; });
}

} // namespace detail

// ---- Instantiate ------------------------------------------------------------

namespace {

using CopyMap = std::unordered_map<const Object*, Object*>;

// Handles each parent before its children, so queued Awakes run from the top down. The map holds
// objects and transforms, not components. The scene is not taken from the original: Create picks
// it, so a copy of a template can become active.
GameObject* CopyTree(const GameObject* original, Transform* parent, std::string name, CopyMap& copies) {
    GameObject* copy = GameObject::Create(std::move(name), nullptr);
    copies[original] = copy;
    copies[original->transform()] = copy->transform();
    // Only the transform exists so far, so this reaches no behaviour; those attached below find
    // the flag already right.
    copy->SetActive(original->activeSelf());
    copy->layer = original->layer;
    Transform* t = copy->transform();
    t->CopyLocalPose(*original->transform());
    if (parent) t->SetParent(parent, false);
    for (auto& c : original->components()) {
        if (dynamic_cast<const Transform*>(c.get())) continue;
        if (auto clone = c->Clone())
            copy->Attach(std::move(clone));
        else
            Debug::LogWarning("Instantiate: component " + std::string(c->TypeName()) + " of " + original->name() +
                              " cannot be copied and was left out");
    }
    for (int i = 0; i < original->transform()->childCount(); ++i) {
        const GameObject* child = original->transform()->GetChild(i)->gameObject();
        CopyTree(child, t, child->name(), copies);
    }
    return copy;
}

} // namespace

GameObject* Instantiate(const GameObject* original, Transform* parent, bool worldPositionStays) {
    if (!original) {
        Debug::LogError("Instantiate: the object to copy is null.");
        return nullptr;
    }
    // Each Awake must see the full tree, references that point into the copy, and the final
    // parent. If that parent is inactive, the refresh in EndBatch finds the copy inactive and
    // Awake waits.
    detail::BeginBatch();
    CopyMap copies;
    GameObject* copy = CopyTree(original, nullptr, original->name() + "(Clone)", copies);
    auto copyOf = [&copies](const Object* o) -> Object* {
        auto it = copies.find(o);
        return it == copies.end() ? nullptr : it->second;
    };
    for (auto& [from, to] : copies)
        if (auto* go = dynamic_cast<GameObject*>(to))
            for (auto& c : go->components()) c->RemapReferences(copyOf);
    if (parent) copy->transform()->SetParent(parent, worldPositionStays);
    detail::EndBatch();
    return copy;
}

} // namespace Engine
