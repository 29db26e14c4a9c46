#pragma once
// Behaviours on the main camera: CameraFollow plays camera paths after all
// frame ticks (LateUpdate); BreathMove makes the small idle breathing motion
// in the frame tick (Update).
#include "engine/core/Component.h"
#include "scene/SceneFollow.h"

#include <memory>

namespace VFramework::SceneAnim {

class CameraFollow final : public Engine::Cloneable<CameraFollow, Engine::Behaviour> {
public:
    CameraFollow() = default;
    // A copy gets a player of its own.
    CameraFollow(const CameraFollow& other) : Cloneable(other) {}

    void Awake() override { follow(); }
    void LateUpdate() override;

    // The path player, moving this component's transform; made on first use.
    SceneFollow& follow();
    std::shared_ptr<SceneFollow> sFollow;

    void SetFTarget(const Engine::Transform* target, int t);
    void ResetCamera(float x, float y, float z);
    void FocusRoleEnter(const Engine::Transform* target);
    void FocusRoleWholeBody(const Engine::Transform* target, float farScale, float upScale);
    void SetSPathType(int t) { follow().SetPathListByType(t); }
};

class BreathMove final : public Engine::Cloneable<BreathMove, Engine::Behaviour> {
public:
    Engine::Vector3 fordP{0, 0, 0};
    Engine::Vector3 backP{0, 0, 0};
    float addCont = 0.5f;
    float addScale = 0.5f;
    float moveInt = 0.013f;
    Engine::Vector3 addv{0, 0, 0};

    // Centres the swing on the current position.
    void Reset();
    // A fixed step along world z per frame, turning at the bounds.
    void Update() override;
};

} // namespace VFramework::SceneAnim
