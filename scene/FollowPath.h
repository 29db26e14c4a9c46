#pragma once
// One step of a camera path: a world position to reach in `moveTime` seconds
// and an orientation (Euler angles) to reach in `turnTime` seconds. A time of
// 0 or less leaves that part alone.
#include "engine/core/Object.h"
#include "engine/core/Transform.h"

#include <string_view>
#include <vector>

namespace VFramework::SceneAnim {

struct FollowPath {
    Engine::Vector3 moveTarget{0, 0, 0};
    float moveTime = 0;
    Engine::Vector3 turnTarget{0, 0, 0};
    Engine::Quaternion turnTargetQua{1, 0, 0, 0};
    float turnTime = 0;
    // The object named at construction, when one was named and found; never read by the player.
    Engine::Ref<Engine::Transform> target;

    FollowPath(Engine::Vector3 mtg, float mtime, Engine::Vector3 ttg, float ttime, std::string_view tarName = {});
    float MaxTime() const { return moveTime > turnTime ? moveTime : turnTime; }
};

// A camera path: steps played in order.
using CameraPath = std::vector<FollowPath>;

} // namespace VFramework::SceneAnim
