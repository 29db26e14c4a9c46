#pragma once
// Reading authored field values (glTF node extras) into the tools' fields.
#include "engine/core/Transform.h"

#include <nlohmann/json.hpp>

namespace VFramework::Tools::detail {

// [x, y, z] into `v`; anything else leaves it.
inline void ReadVector3(const nlohmann::json& fields, const char* key, Engine::Vector3& v) {
    auto it = fields.find(key);
    if (it == fields.end() || !it->is_array() || it->size() != 3) return;
    v = {(*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>()};
}

// [r, g, b] or [r, g, b, a] into `c`.
inline void ReadColor(const nlohmann::json& fields, const char* key, Engine::Vector4& c) {
    auto it = fields.find(key);
    if (it == fields.end() || !it->is_array() || it->size() < 3 || it->size() > 4) return;
    c = {(*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>(),
         it->size() == 4 ? (*it)[3].get<float>() : 1.0f};
}

template <class T>
void Read(const nlohmann::json& fields, const char* key, T& v) {
    v = fields.value(key, v);
}

} // namespace VFramework::Tools::detail
