#pragma once
// Class discovery by code module, over the engine's type registry (used by
// the developer console to find its windows).
#include "engine/core/TypeRegistry.h"

#include <any>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace VFramework::Utility {

class AssemblyUtility {
public:
    // Module name -> full names of its classes, filled by GetTypes.
    static inline std::map<std::string, std::vector<std::string>, std::less<>> cache;

    // The code module of that name, or null.
    static const Engine::CodeModule* GetAssembly(std::string_view assemblyName);
    // The module's classes in registration order; an unknown module logs
    // "Not found assembly : <name>" and gives an empty list (not cached).
    static std::vector<const Engine::TypeInfo*> GetTypes(std::string_view assemblyName);
    // Classes assignable to parentType (a full name), except those whose short
    // name equals parentType's.
    static std::vector<const Engine::TypeInfo*> GetAssignableTypes(std::string_view assemblyName,
                                                                   std::string_view parentType);
    static std::vector<const Engine::TypeInfo*> GetAttributeTypes(std::string_view assemblyName,
                                                                  std::string_view attributeType);
    // Classes with the attribute that are assignable to parentType. With
    // checkError, one with the attribute that is not assignable raises
    // "class {0} must inherit from {1}.".
    static std::vector<const Engine::TypeInfo*> GetAssignableAttributeTypes(std::string_view assemblyName,
                                                                            std::string_view parentType,
                                                                            std::string_view attributeType,
                                                                            bool checkError);
    // Calls a registered non-public static method by name; an empty result and
    // a logged error when the class or the method is unknown.
    static std::any InvokeInternalStaticMethod(const Engine::TypeInfo& type, std::string_view method,
                                               std::vector<std::any> parameters);
    static std::any InvokeInternalStaticMethod(std::string_view typeFullName, std::string_view method,
                                               std::vector<std::any> parameters);
};

} // namespace VFramework::Utility
