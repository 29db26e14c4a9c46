/*
 * Drives the camera's transform in two ways: along prepared paths and in a small idle swing. The
 * path calls build a step list with FollowUtil and hand it to one SceneFollow player, which
 * LateUpdate then advances by the frame time. The swing needs Reset before it moves, since its
 * step is zero until then.
 */
#include "scene/CameraFollow.h"

#include "engine/core/Time.h"
#include "scene/FollowUtil.h"

namespace VFramework::SceneAnim {

SceneFollow& CameraFollow::follow() {
    if (!sFollow) sFollow = std::make_shared<SceneFollow>(transform());
    return *sFollow;
}

void CameraFollow::LateUpdate() {
    // The end callback may destroy this component (a new opening path): the
    // player stays alive until its frame is done, and nothing here runs after it.
    std::shared_ptr<SceneFollow> player = sFollow;
    if (player) player->Update(Engine::Time::deltaTime());
}

void CameraFollow::SetFTarget(const Engine::Transform* target, int t) {
    follow().SetPathList(FollowUtil::GetFocusList(target, CamFocusType(t)));
}

void CameraFollow::ResetCamera(float x, float y, float z) {
    follow().SetPathList(FollowUtil::GetResetCameraList(x, y, z));
}

void CameraFollow::FocusRoleEnter(const Engine::Transform* target) {
    follow().SetPathList(FollowUtil::GetMainRoleEnterList(target));
}

void CameraFollow::FocusRoleWholeBody(const Engine::Transform* target, float farScale, float upScale) {
    follow().SetPathList(FollowUtil::GetFocusWholeBodyList(target, farScale, upScale));
}

void BreathMove::Reset() {
    Engine::Transform* t = transform();
    fordP = t->position() + t->forward() * moveInt;
    backP = t->position() - t->forward() * moveInt;
    // Together with addScale 0.5 this gives 0.00025 units per frame, whatever the frame time. With
    // forward along +z, the 0.026 between the bounds takes about 104 frames.
    addv = Engine::Vector3(0, 0, 0.0005f);
}

void BreathMove::Update() {
    Engine::Transform* t = transform();
    Engine::Vector3 p = t->position();
    // Only the sign of addScale changes at a bound; between bounds the last direction carries on.
    if (fordP.z <= p.z) addScale = -addCont;
    if (p.z <= backP.z) addScale = addCont;
    t->SetPosition(p + addv * addScale);
}

} // namespace VFramework::SceneAnim
