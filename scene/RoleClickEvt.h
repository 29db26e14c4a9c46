#pragma once
// What a click on a role reaches: RoleClickEvt is the click table's record
// (SceneAnimManager::OnClickBg); RoleEventClick is a pointer-click receiver
// of the event system that content may attach to a role's object.
#include "engine/core/EventSystem.h"

#include <functional>
#include <string>

namespace VFramework::SceneAnim {

using RoleCallback = std::function<void(std::string)>;

class RoleClickEvt {
public:
    RoleClickEvt() = default;
    RoleClickEvt(std::string rid, RoleCallback act) : roleId(std::move(rid)), action(std::move(act)) {}
    // action(roleId) when an action is set; what the action throws goes to the caller.
    void Execute() const {
        if (action) action(roleId);
    }

    std::string roleId;
    RoleCallback action;
};

class RoleEventClick final : public Engine::Cloneable<RoleEventClick, Engine::Behaviour>,
                             public Engine::IPointerClickHandler {
public:
    std::string roleId;
    RoleCallback action;

    // {"roleId": "101"} from authored content.
    void Deserialize(const nlohmann::json& fields) override;
    void OnPointerClick(const Engine::PointerEventData& eventData) override;
};

} // namespace VFramework::SceneAnim
