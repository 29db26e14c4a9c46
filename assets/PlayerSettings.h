#pragma once
// The packaged settings record, a built-in resource named "PlayerSettings"
// (resources/PlayerSettings.json in the packaged data folder).
#include "assets/AssetLocation.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace VEngine {

struct PlayerSettings {
    static constexpr const char* ResourceName = "PlayerSettings";

    std::vector<AssetLocation> assets;  // packaged asset locations; informational
    std::vector<std::string> manifests; // names of the built-in manifests
    bool offlineMode = false;
    bool binaryMode = false;

    // Fills from a JSON object: absent or null keys keep their value, unknown
    // keys are ignored. False with `error` set for a non-object or a key of the
    // wrong type; fields before the bad key stay filled.
    bool ReadJson(const nlohmann::json& j, std::string* error = nullptr);
    // Parses text and fills; false with `error` on malformed JSON.
    bool ReadJsonText(std::string_view text, std::string* error = nullptr);
    nlohmann::json ToJson() const;
    // Pretty-printed, ending with a newline; stable key order.
    std::string ToJsonText() const;
};

} // namespace VEngine
