// Scene objects, transforms, components by type name, and text assets. Engine
// objects travel as weak handles: once destroyed they read as null to IsNull
// and any member access raises "... destroyed ...".
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Resources.h"
#include "engine/core/Transform.h"
#include "engine/core/TypeRegistry.h"
#include "lua/Registration/Registration.h"

#include <stdexcept>

namespace VFramework::Lua::Registration {

using namespace Engine::Lua;
using Engine::Component;
using Engine::GameObject;
using Engine::Object;
using Engine::Transform;
using Engine::Vector3;

namespace {

// Gives scripts the scene: objects, components, transforms, game objects and text assets. Small
// free functions stand between Lua and the engine where a call needs a null check, a range check
// or several argument lists, and Free and ByCount from Registration.h turn those that take the
// object first into methods. Classes are registered from base to derived, Object before Component
// and Component before Transform, since Base names a class that must already be there. On a null
// object the destroy functions do nothing, while Instantiate throws.
void RegisterObject(LuaEnv& env) {
    Class<Object>(env, "Engine.Object")
        .Property("name", &Object::name, &Object::SetName)
        .Method("GetInstanceID", &Object::GetInstanceID)
        .Static("Destroy", pick<void (*)(Object*)>(+[](Object* o) {
                    // A null object is skipped without an error, so a script may call Destroy
                    // without testing first.
                    if (o) Engine::Destroy(o);
                }))
        .Static("Destroy", pick<void (*)(Object*, float)>(+[](Object* o, float delay) {
                    if (o) Engine::Destroy(o, delay);
                }))
        .Static(
            "DestroyImmediate",
            +[](Object* o) {
                if (o) Engine::DestroyImmediate(o);
            })
        .Static(
            "DontDestroyOnLoad",
            +[](Object* o) {
                if (o) Engine::DontDestroyOnLoad(o);
            })
        .Static("Instantiate", pick<GameObject* (*)(GameObject*)>(+[](GameObject* t) {
                    // Unlike Destroy, this has a result the script will go on to use, so a null
                    // template is reported here and not passed on as a null copy.
                    if (!t) throw std::invalid_argument("Object.Instantiate: the template is null");
                    return Engine::Instantiate(t);
                }))
        .Static("Instantiate", pick<GameObject* (*)(GameObject*, Transform*)>(+[](GameObject* t, Transform* parent) {
                    if (!t) throw std::invalid_argument("Object.Instantiate: the template is null");
                    return Engine::Instantiate(t, parent);
                }))
        .Static("Instantiate",
                pick<GameObject* (*)(GameObject*, Transform*, bool)>(+[](GameObject* t, Transform* parent, bool stays) {
                    // The same check is repeated in each overload because each one calls the
                    // engine directly. A null parent is not checked and goes through as it is.
                    if (!t) throw std::invalid_argument("Object.Instantiate: the template is null");
                    return Engine::Instantiate(t, parent, stays);
                }));
}

// Creates a component from its registered type name and hands it to the game object. The
// unique_ptr owns it until Attach takes it over; the raw pointer returned to the binding is
// borrowed, not owned.
Component* AddComponentByName(GameObject* go, std::string_view typeName) {
    std::unique_ptr<Component> c = Engine::TypeRegistry::CreateComponent(typeName);
    // A null result means the registry knows no such name. The test has to come before the move,
    // and since it throws before Attach, a wrong name leaves the game object unchanged.
    if (!c)
        throw std::invalid_argument("GameObject.AddComponent: no component class named '" + std::string(typeName) +
                                    "'");
    return go->Attach(std::move(c));
}
Component* GameObjectComponent(GameObject* go, std::string_view typeName) { return go->GetComponent(typeName); }
// The lookup runs on the game object that holds this component, so it can find its siblings as
// well as itself. A component without a game object gives null instead of a crash.
Component* ComponentComponent(Component* c, std::string_view typeName) {
    return c->gameObject() ? c->gameObject()->GetComponent(typeName) : nullptr;
}
// Collects the matching components in the order the game object holds them. Those already marked
// for destruction are left out, so a script does not get handles that are about to go dead. No
// match gives an empty list, and the pointers stay owned by the game object.
std::vector<Component*> GameObjectComponents(GameObject* go, std::string_view typeName) {
    std::vector<Component*> out;
    for (auto& c : go->components())
        if (!c->IsDestroyPending() && Engine::TypeRegistry::IsInstanceOf(*c, typeName)) out.push_back(c.get());
    return out;
}

void RegisterComponents(LuaEnv& env) {
    // The typeName getter builds a std::string, so the value handed over owns its characters
    // whatever TypeName returns.
    Class<Component>(env, "Engine.Component")
        .Base<Object>()
        .Property("gameObject", &Component::gameObject)
        .Property("transform", &Component::transform)
        .Property(
            "typeName", +[](Component* c) { return std::string(c->TypeName()); })
        .RawMethod("GetComponent", &Free<&ComponentComponent>::Call);
    // Must follow Component, which it names as its base.
    Class<Engine::Behaviour>(env, "Engine.Behaviour")
        .Base<Component>()
        .Property("enabled", &Engine::Behaviour::enabled, &Engine::Behaviour::SetEnabled)
        .Property("isActiveAndEnabled", &Engine::Behaviour::isActiveAndEnabled);
}

Transform* TransformParent(Transform* t) { return t->parent(); }
// Serves both assignment to the parent property and SetParent with one argument, so the two behave
// alike: each passes true as the second argument, the same as SetParent(parent, true).
void SetParent1(Transform* t, Transform* parent) { t->SetParent(parent, true); }
void SetParent2(Transform* t, Transform* parent, bool stays) { t->SetParent(parent, stays); }
// Leaves the up direction to the engine's own default; LookAt2 lets the script choose it.
void LookAt1(Transform* t, Vector3 target) { t->LookAt(target); }
void LookAt2(Transform* t, Vector3 target, Vector3 up) { t->LookAt(target, up); }
// The digit in these names counts the arguments after the object, and ByCount selects on that
// count plus one. Translate(1, 2, 3) puts four values on the stack with the object and lands here;
// Translate(v) puts two and lands in Translate1; Translate(1, 2) puts three, matches neither and
// raises an error.
void Translate3(Transform* t, float x, float y, float z) { t->Translate(Vector3(x, y, z)); }
void Translate1(Transform* t, Vector3 d) { t->Translate(d); }
void Rotate3(Transform* t, float x, float y, float z) { t->Rotate(Vector3(x, y, z)); }
void Rotate1(Transform* t, Vector3 e) { t->Rotate(e); }
// Child indexes count from zero: with three children, 0 to 2 are valid and 3 throws. A transform
// without children rejects every index.
Transform* ChildAt(Transform* t, int index) {
    if (index < 0 || index >= t->childCount()) throw std::out_of_range("Transform.GetChild: index out of range");
    return t->GetChild(index);
}
// Bound through Free alone, so the method form takes three numbers; a script that holds a Vector3
// assigns it to the localPosition property. SetPosition3 and position are split the same way.
void SetLocalPosition3(Transform* t, float x, float y, float z) { t->SetLocalPosition(Vector3(x, y, z)); }
void SetPosition3(Transform* t, float x, float y, float z) { t->SetPosition(Vector3(x, y, z)); }

void RegisterTransform(LuaEnv& env) {
    // Properties with a single function here, such as lossyScale, forward and root, have no
    // setter. Methods with more than one argument list go through RawMethod and ByCount, whose
    // listed functions must differ in argument count, because the first match wins.
    Class<Transform>(env, "Engine.Transform")
        .Base<Component>()
        .Property("position", &Transform::position, &Transform::SetPosition)
        .Property("localPosition", &Transform::localPosition, &Transform::SetLocalPosition)
        .Property("rotation", &Transform::rotation, &Transform::SetRotation)
        .Property("localRotation", &Transform::localRotation, &Transform::SetLocalRotation)
        .Property("eulerAngles", &Transform::eulerAngles, &Transform::SetEulerAngles)
        .Property("localEulerAngles", &Transform::localEulerAngles, &Transform::SetLocalEulerAngles)
        .Property("localScale", &Transform::localScale, &Transform::SetLocalScale)
        .Property("lossyScale", &Transform::lossyScale)
        .Property("forward", &Transform::forward)
        .Property("right", &Transform::right)
        .Property("up", &Transform::up)
        .Property("parent", &TransformParent, &SetParent1)
        .Property("root", &Transform::root)
        .Property("childCount", &Transform::childCount)
        .RawMethod("SetParent", &ByCount<&SetParent1, &SetParent2>)
        .RawMethod("GetChild", &Free<&ChildAt>::Call)
        .Method("Find", &Transform::Find)
        .Method("GetSiblingIndex", &Transform::GetSiblingIndex)
        .Method("IsChildOf", &Transform::IsChildOf)
        .Method("TransformPoint", &Transform::TransformPoint)
        .Method("InverseTransformPoint", &Transform::InverseTransformPoint)
        .Method("TransformDirection", &Transform::TransformDirection)
        .RawMethod("Translate", &ByCount<&Translate1, &Translate3>)
        .RawMethod("Rotate", &ByCount<&Rotate1, &Rotate3>)
        .RawMethod("LookAt", &ByCount<&LookAt1, &LookAt2>)
        .RawMethod("SetLocalPosition", &Free<&SetLocalPosition3>::Call)
        .RawMethod("SetPosition", &Free<&SetPosition3>::Call);
}

// Create0 to Create2 give each argument list its own function, so their addresses can be
// registered under the one name Create.
GameObject* Create0() { return GameObject::Create(); }
GameObject* Create1(std::string name) { return GameObject::Create(std::move(name)); }
GameObject* Create2(std::string name, Transform* parent) { return GameObject::Create(std::move(name), parent); }

void RegisterGameObject(LuaEnv& env) {
    // The layer is bound straight to the data member, so a script's write runs no setter.
    // Activation differs: activeSelf has only a getter, and changes go through SetActive.
    Class<GameObject>(env, "Engine.GameObject")
        .Base<Object>()
        .Static("Create", &Create0)
        .Static("Create", &Create1)
        .Static("Create", &Create2)
        .Static("New", &Create1)
        .Static("Find", &GameObject::Find)
        .Property("transform", &GameObject::transform)
        .Property("activeSelf", &GameObject::activeSelf)
        .Property("activeInHierarchy", &GameObject::activeInHierarchy)
        .Property("isTemplate", &GameObject::isTemplate)
        .Field("layer", &GameObject::layer)
        .Method("SetActive", &GameObject::SetActive)
        .RawMethod("GetComponent", &Free<&GameObjectComponent>::Call)
        .RawMethod("GetComponents", &Free<&GameObjectComponents>::Call)
        .RawMethod("AddComponent", &Free<&AddComponentByName>::Call);
}

void RegisterTextAssets(LuaEnv& env) {
    using Engine::TextAsset;
    // The bytes getter copies the asset's data into a new vector on each read, so a script should
    // keep the result instead of reading it repeatedly.
    Class<TextAsset>(env, "Engine.TextAsset")
        .Base<Object>()
        .Property("text", &TextAsset::text)
        .Property(
            "bytes", +[](TextAsset* t) { return std::vector<uint8_t>(t->bytes().begin(), t->bytes().end()); });
    // Scripts say Resources.Load, but the function behind it is LoadText.
    Class<Engine::Resources>(env, "Engine.Resources")
        .Static("Load", &Engine::Resources::LoadText)
        .Static("Exists", &Engine::Resources::Exists);
}

} // namespace

// RegisterObject must stay first and RegisterComponents before RegisterTransform, as the later
// classes name the earlier ones as bases.
void RegisterEngineScene(LuaEnv& env) {
    RegisterObject(env);
    RegisterComponents(env);
    RegisterTransform(env);
    RegisterGameObject(env);
    RegisterTextAssets(env);
}

} // namespace VFramework::Lua::Registration
