/*
 * Directs the main camera by passing each request to the CameraFollow component it attached there.
 * PlayEnterAnim has to come first: until then the focus calls merely record or clear FocusTG and
 * no path is played. Breathing is a separate component that is switched on and off independently
 * of the follower.
 */
#include "scene/CameraManager.h"

#include "engine/core/GameObject.h"
#include "scene/FollowUtil.h"
#include "scene/detail/EngineAccess.h"

#include <stdexcept>
#include <string>

namespace VFramework::SceneAnim {

using Engine::Transform;

namespace {

// Throws before the caller assigns anything, so a null target leaves FocusTG as it was.
Transform* Required(Transform* target, const char* call) {
    if (!target) throw std::invalid_argument(std::string("CameraManager.") + call + ": the target is null");
    return target;
}

// Removes a follower; its player survives a frame that is still using it.
void RemoveFollower(CameraFollow* follower) {
    if (follower) Engine::DestroyImmediate(follower);
}

} // namespace

void CameraManager::PlayEnterAnim(int t) {
    Transform* cam = detail::MainCameraTransform();
    if (!cam) return;
    // The old follower goes first, so two players never move the same camera.
    RemoveFollower(Follower());
    camfollow = cam->gameObject()->AddComponent<CameraFollow>();
    camfollow->SetSPathType(t);
}

void CameraManager::FocusOn(Transform* target, CamFocusType t) {
    FocusTG = Required(target, "FocusOn");
    if (CameraFollow* f = Follower()) f->SetFTarget(target, int(t));
}

void CameraManager::FocusOnWholeBody(Transform* target, float farScale, float upScale) {
    FocusTG = Required(target, "FocusOnWholeBody");
    if (CameraFollow* f = Follower()) f->FocusRoleWholeBody(target, farScale, upScale);
}

void CameraManager::FocusRoleEnter(Transform* target) {
    Required(target, "FocusRoleEnter");
    FocusTG = nullptr;
    if (CameraFollow* f = Follower()) f->FocusRoleEnter(target);
}

void CameraManager::ResetCamera(float x, float y, float z) {
    FocusTG = nullptr;
    if (CameraFollow* f = Follower()) f->ResetCamera(x, y, z);
    // BreathMove also writes the camera position, so it is stopped while the path back plays.
    StartBreath(false);
}

void CameraManager::StartBreath(bool boo) {
    Transform* cam = detail::MainCameraTransform();
    if (!cam) return;
    Engine::GameObject* go = cam->gameObject();
    auto* breath = go->GetComponent<BreathMove>();
    if (!boo) {
        // Disabled rather than removed, so the next start finds and reuses the component.
        if (breath) breath->SetEnabled(false);
        return;
    }
    if (!breath) breath = go->AddComponent<BreathMove>();
    // The bounds are taken anew before enabling; old ones would belong to wherever the camera last
    // rested.
    breath->Reset();
    breath->SetEnabled(true);
}

void CameraManager::Release() {
    FocusTG = nullptr;
    RemoveFollower(Follower());
    // Follower() now gives null, and later focus calls play nothing until PlayEnterAnim attaches a
    // new one.
    camfollow = nullptr;
}

} // namespace VFramework::SceneAnim
