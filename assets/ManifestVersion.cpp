/*
 * Reads and writes a manifest's small JSON version record. Load turns a file into text and hands
 * it to Parse, which reports failure by return value and message instead of throwing. A file that
 * fails is removed, so that the next Load can start from a fresh record.
 */
#include "assets/ManifestVersion.h"

#include "engine/base/Debug.h"

#include "assets/detail/JsonRead.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace VEngine {

bool ManifestVersion::Parse(const std::string& text, ManifestVersion& out, std::string& error) {
    try {
        const auto j = nlohmann::json::parse(text);
        if (!j.is_object()) throw std::runtime_error("a version record must be a JSON object");
        // Declaration order, so a bad key leaves the fields before it filled.
        detail::ReadField(j, "crc", out.crc);
        detail::ReadField(j, "size", out.size);
        detail::ReadField(j, "version", out.version);
        detail::ReadField(j, "appVersion", out.appVersion);
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

ManifestVersion ManifestVersion::Load(const std::string& filename) {
    ManifestVersion record;
    std::error_code ec;
    // The error_code form returns false for a missing path or a directory instead of throwing.
    if (!std::filesystem::is_regular_file(filename, ec)) return record;
    std::ifstream file(filename, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    // Closed before the possible remove below, as Windows can refuse to delete a file that is
    // still open.
    file.close();
    std::string error;
    if (!Parse(text.str(), record, error)) {
        Engine::Debug::LogError("ManifestVersion.Load " + filename + ": " + error);
        std::filesystem::remove(filename, ec);
    }
    return record;
}

std::string ManifestVersion::ToJson() const {
    nlohmann::json j = nlohmann::json::object();
    j["crc"] = crc;
    j["size"] = size;
    j["version"] = version;
    j["appVersion"] = appVersion;
    return j.dump();
}

} // namespace VEngine
