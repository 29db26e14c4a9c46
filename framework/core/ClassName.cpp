/*
 * Gives the display name of a type: the type registry's entry if there is one, else the demangled
 * C++ name with dots.
 */
#include "framework/core/ClassName.h"

#include "engine/core/TypeRegistry.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace VFramework {

std::string FullNameOf(std::type_index type) {
    if (const Engine::TypeInfo* info = Engine::TypeRegistry::Find(type)) return info->fullName;
    int status = 0;
    // The demangler allocates with malloc, hence free as the deleter; if it fails, the raw type
    // name is used.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    std::string text = status == 0 && name ? name.get() : type.name();
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ':' && i + 1 < text.size() && text[i + 1] == ':') {
            out.push_back('.');
            // Skips the second colon, so "A::B" becomes "A.B".
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string ShortNameOf(std::type_index type) { return std::string(Engine::TypeRegistry::NameOf(type)); }

} // namespace VFramework
