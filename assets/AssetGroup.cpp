/*
 * Reads and writes an AssetGroup as a JSON object with the keys notes and assets, throwing on any
 * other JSON kind before a field is touched.
 */
#include "assets/AssetGroup.h"

#include "assets/detail/JsonRead.h"

#include <nlohmann/json.hpp>

namespace VEngine {

void to_json(nlohmann::json& j, const AssetGroup& group) {
    j = nlohmann::json{{"notes", group.notes}, {"assets", group.assets}};
}

void from_json(const nlohmann::json& j, AssetGroup& group) {
    if (!j.is_object()) throw nlohmann::json::type_error::create(302, "AssetGroup must be an object", &j);
    detail::ReadField(j, "notes", group.notes);
    detail::ReadField(j, "assets", group.assets);
}

} // namespace VEngine
