#pragma once
// The camera path player. Each frame (Update) it moves the camera a share of
// the way that is left, so a step arrives exactly when its time runs out
// whatever the frame rate; the frame that finds a step's time used up moves
// on to the next step and moves nothing. When the last step ends it starts
// breathing (while CameraManager::FocusTG is set) and reports the end to
// SceneAnimManager::CheckCamEndFun.
#include "scene/FollowPath.h"

namespace VFramework::SceneAnim {

class SceneFollow {
public:
    explicit SceneFollow(Engine::Transform* cam = nullptr) : camTF(cam) {}

    // Plays `list` from its first step, replacing the path being played.
    // An empty path ends inside this call.
    void SetPathList(CameraPath list);
    // Plays opening path `t` (FollowUtil::PathLists): "超出索引..." for 3 or
    // more, std::out_of_range for a negative index.
    void SetPathListByType(int t);
    // One frame of `dt` game seconds.
    void Update(float dt);
    void Next();
    void SetCamTF(Engine::Transform* tf) { camTF = tf; }
    // Turns the camera to look at `tg`.
    void LookAt(const Engine::Transform* tg);

    bool idle() const { return curPath == nullptr; }

    Engine::Ref<Engine::Transform> camTF;
    int curId = -1;
    CameraPath pList;
    const FollowPath* curPath = nullptr; // into pList; null when idle
    float curTolTime = 0;
};

} // namespace VFramework::SceneAnim
