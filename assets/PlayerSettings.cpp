/*
 * Converts the player settings to and from JSON, reporting bad input by a false return and an
 * optional message rather than an exception. The text functions wrap the ones that work on a JSON
 * value.
 */
#include "assets/PlayerSettings.h"

#include "assets/detail/JsonRead.h"

#include <nlohmann/json.hpp>

namespace VEngine {

bool PlayerSettings::ReadJson(const nlohmann::json& j, std::string* error) {
    try {
        if (!j.is_object()) throw std::runtime_error("PlayerSettings must be a JSON object");
        // Fields go straight into this object in order, so a throw at "offlineMode" leaves the new
        // assets and manifests in place.
        detail::ReadField(j, "assets", assets);
        detail::ReadField(j, "manifests", manifests);
        detail::ReadField(j, "offlineMode", offlineMode);
        detail::ReadField(j, "binaryMode", binaryMode);
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

bool PlayerSettings::ReadJsonText(std::string_view text, std::string* error) {
    // The last argument turns parse exceptions off; bad text yields a discarded value instead.
    auto j = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (j.is_discarded()) {
        if (error) *error = "PlayerSettings is not valid JSON";
        return false;
    }
    return ReadJson(j, error);
}

nlohmann::json PlayerSettings::ToJson() const {
    nlohmann::json j = nlohmann::json::object();
    j["assets"] = assets;
    j["manifests"] = manifests;
    j["offlineMode"] = offlineMode;
    j["binaryMode"] = binaryMode;
    return j;
}

std::string PlayerSettings::ToJsonText() const { return ToJson().dump(4) + "\n"; }

} // namespace VEngine
