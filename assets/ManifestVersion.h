#pragma once
// The version record of a manifest, a JSON file beside it (Manifest::GetVersionFile).
#include <cstdint>
#include <string>

namespace VEngine {

struct ManifestVersion {
    uint32_t crc = 0;
    int64_t size = 0;
    int32_t version = 0;
    std::string appVersion;

    // A fresh record when the file does not exist. A file that does not parse
    // is logged to the engine log and deleted; the record is returned as far as
    // it was filled. Never throws for bad content.
    static ManifestVersion Load(const std::string& filename);
    // Parses JSON text into `out`; false with `error` on malformed text or a key of the wrong type.
    static bool Parse(const std::string& text, ManifestVersion& out, std::string& error);
    std::string ToJson() const;
};

} // namespace VEngine
