#pragma once
// Files inside the installed application package: the packaged data folder
// (Application::dataPath()). Paths are relative to it with '/' separators;
// an empty or absolute path, a backslash or a ".." component is refused
// (the call fails, nothing outside the folder is touched).
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace Engine {

class PackagedFiles {
public:
    static bool Exists(std::string_view relativePath);
    // The file's text (a leading UTF-8 byte order mark dropped); nullopt when
    // missing, unreadable or refused.
    static std::optional<std::string> ReadAllText(std::string_view relativePath);
    // The file's bytes exactly.
    static std::optional<std::string> ReadAllBytes(std::string_view relativePath);
    // A binary stream; not open when missing or refused.
    static std::ifstream OpenRead(std::string_view relativePath);
    // The full path of a file in the package, or empty when refused.
    static std::string FullPath(std::string_view relativePath);
    // Whether the path is one the package may be asked for.
    static bool IsSafe(std::string_view relativePath);
};

} // namespace Engine
