/*
 * Plays a list of timed camera steps. Setting a list rewinds curId to before the first step and
 * calls Next; Update then moves and turns the camera toward the current step until its time is
 * spent, and calls Next again. curPath points into pList, so it has to be set anew whenever the
 * list is replaced.
 */
#include "scene/SceneFollow.h"

#include "scene/CameraManager.h"
#include "scene/FollowUtil.h"
#include "scene/SceneAnimManager.h"

#include <algorithm>
#include <stdexcept>

namespace VFramework::SceneAnim {

using Engine::Quaternion;
using Engine::Transform;

namespace {

// Normalised linear interpolation along the shorter arc.
Quaternion Nlerp(Quaternion from, Quaternion to, float t) {
    // q and -q are the same rotation, so flipping the sign makes the blend take the short way
    // round.
    if (glm::dot(from, to) < 0) to = -to;
    return glm::normalize(Quaternion(from.w + (to.w - from.w) * t, from.x + (to.x - from.x) * t,
                                     from.y + (to.y - from.y) * t, from.z + (to.z - from.z) * t));
}

float Share(float dt, float total, float spent) { return std::clamp(dt / (total - spent), 0.0f, 1.0f); }

} // namespace

void SceneFollow::SetPathList(CameraPath list) {
    curId = -1;
    pList = std::move(list);
    Next();
}

void SceneFollow::SetPathListByType(int t) {
    const auto& lists = FollowUtil::PathLists();
    if (t < 0) throw std::out_of_range("SetPathListByType: the opening path index is negative");
    if (size_t(t) >= lists.size()) throw std::out_of_range("超出索引...");
    SetPathList(lists[size_t(t)]);
}

void SceneFollow::Next() {
    // The cast to int matters for an empty list: the size gives -1, not a huge unsigned value, so
    // curId -1 ends the path at once.
    if (curId >= int(pList.size()) - 1) {
        // Idle before the calls out: the end callback may start a new path here.
        curPath = nullptr;
        if (CameraManager::FocusTG)
            if (auto* cameras = CameraManager::Instance()) cameras->StartBreath(true);
        if (auto* scene = SceneAnimManager::Instance()) scene->CheckCamEndFun();
        return;
    }
    curTolTime = 0;
    curId += 1;
    curPath = &pList[size_t(curId)];
}

void SceneFollow::Update(float dt) {
    Transform* cam = camTF.Get();
    if (!curPath || !cam) return;
    const FollowPath& step = *curPath;
    if (curTolTime >= step.MaxTime()) {
        // The end callback may replace pList and leave `step` dangling, so nothing may read it
        // after this call.
        Next();
        return;
    }
    // Moving and turning have separate times: the shorter one stops here while the other goes on.
    if (step.moveTime > 0 && step.moveTime > curTolTime) {
        Engine::Vector3 from = cam->position();
        cam->SetPosition(from + (step.moveTarget - from) * Share(dt, step.moveTime, curTolTime));
    }
    if (step.turnTime > 0 && step.turnTime > curTolTime)
        cam->SetRotation(Nlerp(cam->rotation(), step.turnTargetQua, Share(dt, step.turnTime, curTolTime)));
    curTolTime += dt;
}

void SceneFollow::LookAt(const Transform* tg) {
    if (Transform* cam = camTF.Get(); cam && tg) cam->LookAt(tg->position());
}

} // namespace VFramework::SceneAnim
