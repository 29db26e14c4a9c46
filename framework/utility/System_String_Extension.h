#pragma once
#include <string>
#include <string_view>

namespace VFramework::Utility {

struct System_String_Extension {
    // Drops the last "." and everything after it, wherever that "." is.
    static std::string RemoveExtension(std::string_view str);
    // Drops the last "/" and everything after it (the folder part).
    static std::string RemoveFileName(std::string_view str);
};

} // namespace VFramework::Utility
