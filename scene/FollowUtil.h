#pragma once
// Builds camera paths: the focus moves of each CamFocusType, the whole-body
// framing, the role-entrance move, the move back to a world position, and
// the three fixed opening paths. Every builder returns a new path; the
// opening paths are built once and shared. Targets must not be null
// (std::invalid_argument).
#include "scene/CamFocusType.h"
#include "scene/FollowPath.h"

namespace VFramework::SceneAnim {

class FollowUtil {
public:
    // The start point of focus kind `t` for a focus marker.
    static Engine::Vector3 GetFocusPos(const Engine::Transform* target, CamFocusType t);
    // CameraManager::FocusOn; `target` is a role's focus marker ("Dummy").
    static CameraPath GetFocusList(const Engine::Transform* target, CamFocusType t);
    // CameraManager::FocusOnWholeBody; `target` is a role's focus marker.
    static CameraPath GetFocusWholeBodyList(const Engine::Transform* target, float farScale, float upScale);
    // CameraManager::FocusRoleEnter; `target` is a role model's root, which
    // must have a direct child "Dummy" (std::runtime_error otherwise).
    static CameraPath GetMainRoleEnterList(const Engine::Transform* target);
    // CameraManager::ResetCamera: one step to (x, y, z), world-aligned.
    static CameraPath GetResetCameraList(float x, float y, float z);
    // The opening paths, index 0 to 2.
    static const std::vector<CameraPath>& PathLists();
};

} // namespace VFramework::SceneAnim
