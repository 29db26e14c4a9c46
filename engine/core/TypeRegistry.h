#pragma once
// Class discovery for the content layer, the scripts and the developer
// console. Each class is registered explicitly from an init function (static
// libraries drop self-registering globals):
//
//   Engine::TypeRegistry::Register<Launcher>({.module = "Parlor.Game", .name = "Launcher",
//                                             .fullName = "Launcher", .bases = {"Engine.Behaviour"}});
//
// Registering a full name again updates that entry in place.
#include "engine/core/Component.h"

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

namespace Engine {

using StaticMethod = std::function<std::any(std::vector<std::any>)>;
using ComponentFactory = std::function<std::unique_ptr<Component>()>;

struct TypeDesc {
    std::string module = {};                  // code module, e.g. "Parlor.Game"
    std::string name = {};                    // short name; empty: the last part of fullName
    std::string fullName = {};                // e.g. "VFramework.Core.VGEngine"
    std::vector<std::string> bases = {};      // full names of base classes and interfaces
    std::vector<std::string> attributes = {}; // attribute names the class carries
    ComponentFactory factory = {};            // makes a component by name; Register<T> fills it for components
    std::map<std::string, StaticMethod, std::less<>> staticMethods = {}; // non-public static methods by name
};

struct TypeInfo : TypeDesc {
    std::optional<std::type_index> type;
    bool HasAttribute(std::string_view attribute) const;
};

// A code module: a named group of classes in registration order.
struct CodeModule {
    std::string name;
    std::vector<const TypeInfo*> types;
};

class TypeRegistry {
public:
    static const TypeInfo& Add(TypeDesc desc, std::optional<std::type_index> type = std::nullopt);
    template <class T>
    static const TypeInfo& Register(TypeDesc desc) {
        if constexpr (std::is_base_of_v<Component, T> && std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
            if (!desc.factory) desc.factory = [] { return std::unique_ptr<Component>(std::make_unique<T>()); };
        }
        return Add(std::move(desc), std::type_index(typeid(T)));
    }

    // Null when no class of that module was registered.
    static const CodeModule* FindModule(std::string_view module);
    static std::vector<std::string> ModuleNames();
    static std::vector<const TypeInfo*> TypesOf(std::string_view module);
    static const TypeInfo* Find(std::string_view fullName);
    static const TypeInfo* Find(std::type_index type);
    template <class T>
    static const TypeInfo* Find() {
        return Find(std::type_index(typeid(T)));
    }
    // A full name, else the first class registered with that short name.
    static const TypeInfo* FindByName(std::string_view name);

    // True when `type` is `baseFullName` or derives from it, through the
    // registered bases of its bases.
    static bool IsAssignable(const TypeInfo& type, std::string_view baseFullName);
    // The component's run-time class is (or derives from) the class named by
    // full or short name.
    static bool IsInstanceOf(const Component& component, std::string_view typeName);
    // A new component of the class named by full or short name; null when
    // unknown or not a component.
    static std::unique_ptr<Component> CreateComponent(std::string_view typeName);
    static const StaticMethod* FindStaticMethod(const TypeInfo& type, std::string_view method);

    // The short name, else the C++ class name without namespaces.
    static std::string_view NameOf(std::type_index type);

    static void Clear();
};

} // namespace Engine
