#pragma once
// The module that moves the main camera: the opening move, the moves that
// frame a role, the move back to the overview and the idle breathing once
// the camera rests on a role. Paths are played by the CameraFollow it puts on
// the main camera; their end reaches SceneAnimManager::CheckCamEndFun.
#include "engine/core/Object.h"
#include "engine/core/Transform.h"
#include "framework/core/IModule.h"
#include "framework/core/ModuleSingleton.h"
#include "scene/CamFocusType.h"
#include "scene/CameraFollow.h"

#include <string_view>

namespace VFramework::SceneAnim {

class CameraManager final : public Core::ModuleSingleton<CameraManager>, public Core::IModule {
public:
    static std::string_view FullName() { return "VFramework.SceneAnim.CameraManager"; }

    // The current focus target: set by FocusOn and FocusOnWholeBody, cleared
    // by FocusRoleEnter, ResetCamera and Release.
    static inline Engine::Ref<Engine::Transform> FocusTG;
    // The follower on the main camera; empty until PlayEnterAnim.
    Engine::Ref<CameraFollow> camfollow;

    void OnCreate(const std::any&) override {}
    void OnUpdate() override {}
    void OnGUI() override {}
    void OnDispose() override { Release(); }

    // Replaces the follower on the main camera with a fresh one and plays
    // opening path `t` ("超出索引..." for 3 or more, after the follower is attached).
    void PlayEnterAnim(int t);
    // Frames the focus marker `target` with a move of kind `t`.
    void FocusOn(Engine::Transform* target, CamFocusType t);
    void FocusOnWholeBody(Engine::Transform* target, float farScale, float upScale);
    // The entrance move around a role model (its root transform).
    void FocusRoleEnter(Engine::Transform* target);
    // Back to the world position (x, y, z); stops breathing.
    void ResetCamera(float x, float y, float z);
    void StartBreath(bool boo);
    // Forgets the focus and removes the follower this module added.
    void Release();

private:
    CameraFollow* Follower() const { return camfollow.Get(); }
};

} // namespace VFramework::SceneAnim
