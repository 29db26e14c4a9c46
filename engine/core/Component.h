#pragma once
// Components and behaviours. A component belongs to exactly one scene object
// for its whole life. A behaviour gets the engine's callbacks; see the frame
// order in Runtime.h.
#include "engine/core/Object.h"
#include "engine/core/Task.h"

#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

class GameObject;
class Transform;
struct RuntimeAccess;

class Component : public Object {
public:
    Component() = default;
    Component(const Component& other) : Object(other) {}

    GameObject* gameObject() const { return gameObject_; }
    Transform* transform() const;
    template <class T>
    T* GetComponent() const;

    // The registered type name (TypeRegistry), or the C++ name when unregistered.
    std::string_view TypeName() const;
    // A copy for Instantiate; components that cannot be copied return null and
    // are left out of the copy with a warning. Use Cloneable<> to get one.
    virtual std::unique_ptr<Component> Clone() const { return nullptr; }
    // Fills fields from authored content (built-in scenes, glTF node extras):
    // a JSON object keyed by field name. Unknown keys are ignored.
    virtual void Deserialize(const nlohmann::json& /*fields*/) {}
    // A named-method message (host replies). Return true when the method is
    // this component's; see HostMessages.h.
    virtual bool ReceiveMessage(std::string_view /*method*/, const std::string& /*text*/) { return false; }
    // After Instantiate copied a hierarchy: `copyOf` gives the copy of an
    // object (scene object or transform) of the original hierarchy, or null
    // for objects outside it. Components that keep references into their
    // hierarchy (bones) point them at the copies here.
    virtual void RemapReferences(const std::function<Object*(const Object*)>& /*copyOf*/) {}

protected:
    void DestroyNow() override;

private:
    friend class GameObject;
    GameObject* gameObject_ = nullptr;
};

// Gives a component class its Clone() through its copy constructor.
template <class Derived, class Base = Component>
class Cloneable : public Base {
public:
    using Base::Base;
    std::unique_ptr<Component> Clone() const override {
        return std::make_unique<Derived>(static_cast<const Derived&>(*this));
    }
};

class Behaviour : public Component {
public:
    Behaviour() = default;
    // Copies the enabled flag; stepped tasks and callback state are not copied.
    Behaviour(const Behaviour& other) : Component(other), enabled_(other.enabled_) {}
    ~Behaviour() override;

    bool enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    // Enabled and its scene object active in the hierarchy.
    bool isActiveAndEnabled() const;

    // Runs the task now until its first wait; it then advances with the frame
    // loop while this behaviour lives and its object stays active.
    TaskHandle StartCoroutine(Task task);
    void StopCoroutine(const TaskHandle& handle);
    void StopAllCoroutines();

    // Callbacks. Awake runs when the behaviour is created on an active object
    // (or when its object first becomes active); Start before its first Update.
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnGUI() {}
    virtual void OnApplicationFocus(bool /*focused*/) {}
    virtual void OnApplicationPause(bool /*paused*/) {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}

protected:
    void DestroyNow() override;

private:
    friend struct RuntimeAccess;
    friend class GameObject;
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool wasEnabled_ = false; // last state OnEnable/OnDisable reported
};

} // namespace Engine
