/*
 * Reads and writes an AssetLocation as a JSON object with the keys name and offset, throwing on
 * any other JSON kind before a field is touched.
 */
#include "assets/AssetLocation.h"

#include "assets/detail/JsonRead.h"

#include <nlohmann/json.hpp>

namespace VEngine {

void to_json(nlohmann::json& j, const AssetLocation& location) {
    j = nlohmann::json{{"name", location.name}, {"offset", location.offset}};
}

void from_json(const nlohmann::json& j, AssetLocation& location) {
    if (!j.is_object()) throw nlohmann::json::type_error::create(302, "AssetLocation must be an object", &j);
    detail::ReadField(j, "name", location.name);
    detail::ReadField(j, "offset", location.offset);
}

} // namespace VEngine
