#pragma once
// Where a built-in bundle lives inside the packaged story container.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>

namespace VEngine {

struct AssetLocation {
    std::string name;    // the bundle's nameWithAppendHash
    uint64_t offset = 0; // byte position inside the container

    bool operator==(const AssetLocation&) const = default;
};

void to_json(nlohmann::json& j, const AssetLocation& location);
// Absent keys leave fields as they are; a key of the wrong type throws nlohmann::json::type_error.
void from_json(const nlohmann::json& j, AssetLocation& location);

} // namespace VEngine
