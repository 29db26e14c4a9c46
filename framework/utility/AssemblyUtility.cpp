/*
 * Finds registered types of a module by parent, by attribute or by both, and calls static methods
 * by name. The three filters start from GetTypes, which keeps a module's type names in cache and
 * asks TypeRegistry for the current TypeInfo on each call. Their results follow the order of the
 * module's type list.
 */
#include "framework/utility/AssemblyUtility.h"

#include "engine/base/Debug.h"
#include "engine/base/Format.h"
#include "framework/core/FrameworkException.h"

namespace VFramework::Utility {
namespace {

using Engine::TypeInfo;
using Engine::TypeRegistry;

std::string ShortName(std::string_view fullName) {
    // A registered type supplies its own name. Otherwise the part after the last dot is used:
    // "Game.UI.Panel" gives "Panel", and a name without a dot is returned whole.
    if (const TypeInfo* t = TypeRegistry::Find(fullName)) return t->name;
    size_t dot = fullName.rfind('.');
    return std::string(dot == std::string_view::npos ? fullName : fullName.substr(dot + 1));
}

} // namespace

const Engine::CodeModule* AssemblyUtility::GetAssembly(std::string_view assemblyName) {
    return TypeRegistry::FindModule(assemblyName);
}

std::vector<const TypeInfo*> AssemblyUtility::GetTypes(std::string_view assemblyName) {
    auto it = cache.find(assemblyName);
    if (it == cache.end()) {
        const Engine::CodeModule* module = GetAssembly(assemblyName);
        // An unknown module is not cached, so one registered later is found by the next call.
        if (!module) {
            Engine::Debug::LogWarning("Not found assembly : " + std::string(assemblyName));
            return {};
        }
        std::vector<std::string> names;
        for (const TypeInfo* t : module->types) names.push_back(t->fullName);
        // Continuing with the new entry lets the first call and cached calls share the lookup
        // below.
        it = cache.emplace(std::string(assemblyName), std::move(names)).first;
    }
    // Names, not pointers, are cached: the registry may be rebuilt meanwhile.
    std::vector<const TypeInfo*> types;
    // A cached name that the registry no longer knows is skipped, so the result can be shorter
    // than the cached list.
    for (const std::string& name : it->second)
        if (const TypeInfo* t = TypeRegistry::Find(name)) types.push_back(t);
    return types;
}

std::vector<const TypeInfo*> AssemblyUtility::GetAssignableTypes(std::string_view assemblyName,
                                                                 std::string_view parentType) {
    // Types whose name equals this one are left out below, which keeps the parent itself out of
    // the result.
    std::string parentShort = ShortName(parentType);
    std::vector<const TypeInfo*> out;
    for (const TypeInfo* t : GetTypes(assemblyName))
        if (TypeRegistry::IsAssignable(*t, parentType) && t->name != parentShort) out.push_back(t);
    return out;
}

std::vector<const TypeInfo*> AssemblyUtility::GetAttributeTypes(std::string_view assemblyName,
                                                                std::string_view attributeType) {
    std::vector<const TypeInfo*> out;
    for (const TypeInfo* t : GetTypes(assemblyName))
        if (t->HasAttribute(attributeType)) out.push_back(t);
    return out;
}

std::vector<const TypeInfo*> AssemblyUtility::GetAssignableAttributeTypes(std::string_view assemblyName,
                                                                          std::string_view parentType,
                                                                          std::string_view attributeType,
                                                                          bool checkError) {
    std::string parentShort = ShortName(parentType);
    std::vector<const TypeInfo*> out;
    for (const TypeInfo* t : GetTypes(assemblyName)) {
        // The attribute is tested first, so with checkError set a type without it never raises,
        // whatever it inherits from.
        if (!t->HasAttribute(attributeType)) continue;
        // A marked type that is not assignable is passed over when checkError is false. When it is
        // true, the first such type raises and the matches collected so far are lost.
        if (TypeRegistry::IsAssignable(*t, parentType)) {
            if (t->name != parentShort) out.push_back(t);
        } else if (checkError) {
            throw FrameworkException(Engine::Format("class {0} must inherit from {1}.", t->fullName, parentType));
        }
    }
    return out;
}

std::any AssemblyUtility::InvokeInternalStaticMethod(const TypeInfo& type, std::string_view method,
                                                     std::vector<std::any> parameters) {
    // The method's own result is returned unchanged. A failed lookup is logged and gives an empty
    // any, so callers should test has_value() before casting.
    if (const Engine::StaticMethod* fn = TypeRegistry::FindStaticMethod(type, method))
        return (*fn)(std::move(parameters));
    Engine::Debug::LogError(type.fullName + " not found method : " + std::string(method));
    return {};
}

std::any AssemblyUtility::InvokeInternalStaticMethod(std::string_view typeFullName, std::string_view method,
                                                     std::vector<std::any> parameters) {
    // Once the type is resolved, the overload above finds the method and reports it if missing. An
    // unknown type is logged here with the same wording, so the message alone does not tell which
    // lookup failed.
    if (const TypeInfo* t = TypeRegistry::Find(typeFullName))
        return InvokeInternalStaticMethod(*t, method, std::move(parameters));
    Engine::Debug::LogError(std::string(typeFullName) + " not found method : " + std::string(method));
    return {};
}

} // namespace VFramework::Utility
