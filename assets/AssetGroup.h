#pragma once
// An authoring record grouping asset paths with notes; nothing at run time reads it.
#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

namespace VEngine {

struct AssetGroup {
    std::string notes; // multi-line text
    std::vector<std::string> assets;
};

void to_json(nlohmann::json& j, const AssetGroup& group);
void from_json(const nlohmann::json& j, AssetGroup& group);

} // namespace VEngine
