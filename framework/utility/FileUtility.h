#pragma once
// A whole-file read that logs instead of raising (the Lua manager's
// development loader). Logs go to the engine log directly.
#include <optional>
#include <string>
#include <string_view>

namespace VFramework::Utility {

class FileUtility {
public:
    // All bytes of the file, or none with a logged error.
    static std::optional<std::string> SafeReadAllBytes(std::string_view inFile);
};

} // namespace VFramework::Utility
