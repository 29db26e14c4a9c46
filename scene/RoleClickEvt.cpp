/*
 * Reads a click receiver's role id, keeping the current one unless the field is a string, and
 * passes it to the action on a click.
 */
#include "scene/RoleClickEvt.h"

#include <nlohmann/json.hpp>

namespace VFramework::SceneAnim {

void RoleEventClick::Deserialize(const nlohmann::json& fields) {
    if (auto it = fields.find("roleId"); it != fields.end() && it->is_string()) roleId = it->get<std::string>();
}

void RoleEventClick::OnPointerClick(const Engine::PointerEventData&) {
    if (action) action(roleId);
}

} // namespace VFramework::SceneAnim
