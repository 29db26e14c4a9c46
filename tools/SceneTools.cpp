/*
 * Poses one object frame by frame from authored fields and keeps another alive between scenes.
 * Deserialize fills the flags, poses and speeds, and Update reads them afresh each frame, so a
 * changed flag shows at the next Update.
 */
#include "tools/SceneTools.h"

#include "engine/base/Debug.h"
#include "engine/core/GameObject.h"
#include "engine/core/Time.h"
#include "tools/detail/Fields.h"

#include <cmath>

namespace VFramework::Tools {

void effect_touzi::Update() {
    Engine::Transform* t = transform();
    if (rot) {
        float dt = Engine::Time::deltaTime();
        auto time = float(Engine::Time::time());
        // Each sine plus 1 stays between 0 and 2, so an axis can pause but does not reverse. With
        // rotspeed.x 90 and dt 0.02 the x step runs from 0 to 3.6.
        finalrot = {rotspeed.x * dt * (std::sin(0.1f * time + 263.18948f) + 1),
                    rotspeed.y * dt * (std::sin(0.2f * time + 65.79737f) + 1),
                    rotspeed.z * dt * (std::sin(0.3f * time) + 1)};
        t->Rotate(finalrot);
    }
    const std::array<std::pair<bool, Engine::Vector3>, 6> poses{
        {{num1, pos1}, {num2, pos2}, {num3, pos3}, {num4, pos4}, {num5, pos5}, {num6, pos6}}};
    // No break: with num2 and num5 set, pos5 is written last. This runs after the tumble, so a set
    // flag overrides this frame's rotation.
    for (const auto& [set, pose] : poses)
        if (set) t->SetEulerAngles(pose);
}

void effect_touzi::Deserialize(const nlohmann::json& f) {
    using detail::Read;
    using detail::ReadVector3;
    // Read passes the present value as the default, so an absent key keeps it.
    for (auto [key, field] : {std::pair{"num1", &num1},
                              {"num2", &num2},
                              {"num3", &num3},
                              {"num4", &num4},
                              {"num5", &num5},
                              {"num6", &num6},
                              {"rot", &rot}})
        Read(f, key, *field);
    for (auto [key, field] : {std::pair{"pos1", &pos1},
                              {"pos2", &pos2},
                              {"pos3", &pos3},
                              {"pos4", &pos4},
                              {"pos5", &pos5},
                              {"pos6", &pos6},
                              {"rotspeed", &rotspeed}})
        ReadVector3(f, key, *field);
}

void GameBGView::Start() {
    Engine::Debug::Log("GameBGView: the background stays across scene loads");
    Engine::DontDestroyOnLoad(gameObject());
}

} // namespace VFramework::Tools
