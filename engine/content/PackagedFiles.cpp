/*
 * Gives read-only access to files under the application's data folder. Every path passes IsSafe
 * before it is joined to that folder, and a refused one becomes an empty full path that Exists
 * turns into false. Reading builds up from there: OpenRead asks Exists, ReadAllBytes drains the
 * stream, ReadAllText trims the result.
 */
#include "engine/content/PackagedFiles.h"

#include "engine/core/Application.h"

#include <filesystem>
#include <sstream>

namespace Engine {

bool PackagedFiles::IsSafe(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos ||
        path.find('\0') != std::string_view::npos)
        return false;
    size_t start = 0;
    // For "a/../b" the first pass sees "a" and the second "..", which refuses it; "a..b" is one
    // component and passes.
    for (;;) {
        size_t slash = path.find('/', start);
        if (path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start) == "..")
            return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

std::string PackagedFiles::FullPath(std::string_view relativePath) {
    if (!IsSafe(relativePath)) return {};
    return (std::filesystem::path(Application::dataPath()) / std::string(relativePath)).string();
}

bool PackagedFiles::Exists(std::string_view relativePath) {
    std::string full = FullPath(relativePath);
    std::error_code ec;
    return !full.empty() && std::filesystem::is_regular_file(full, ec);
}

std::ifstream PackagedFiles::OpenRead(std::string_view relativePath) {
    std::ifstream in;
    if (Exists(relativePath)) in.open(FullPath(relativePath), std::ios::binary);
    return in;
}

std::optional<std::string> PackagedFiles::ReadAllBytes(std::string_view relativePath) {
    std::ifstream in = OpenRead(relativePath);
    if (!in.is_open()) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    // An empty file sets failbit on out alone, so it yields an empty string, not nullopt.
    if (in.bad()) return std::nullopt;
    return out.str();
}

std::optional<std::string> PackagedFiles::ReadAllText(std::string_view relativePath) {
    auto bytes = ReadAllBytes(relativePath);
    if (bytes && bytes->compare(0, 3, "\xEF\xBB\xBF") == 0) bytes->erase(0, 3);
    return bytes;
}

} // namespace Engine
