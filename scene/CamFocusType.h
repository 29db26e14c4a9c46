#pragma once
// The kinds of focus move the camera makes onto a role.
namespace VFramework::SceneAnim {

enum class CamFocusType : int {
    None = 0,
    Left2Right = 1,
    Right2Left = 2,
    Down2Up = 3,
    Up2Down = 4,
    Far2Near = 5,
    Near2Far = 6,
    LookDown2LookUp = 7,
    LookUp2LookDown = 8,
};

} // namespace VFramework::SceneAnim
