#pragma once
// Class names as the framework's messages show them: the full name
// ("VFramework.Network.NetworkManager") and the short one ("NetworkManager").
// A class may give its own with `static std::string_view FullName()`; else the
// type registry's entry is used; else the C++ name with "::" read as ".".
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>

namespace VFramework {

std::string FullNameOf(std::type_index type);
std::string ShortNameOf(std::type_index type);

template <class T>
std::string FullNameOf() {
    if constexpr (requires { T::FullName(); })
        return std::string(T::FullName());
    else
        return FullNameOf(std::type_index(typeid(T)));
}

} // namespace VFramework
