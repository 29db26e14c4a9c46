#pragma once
// Preview cameras that content attaches to its scene objects through glTF
// node extras, e.g. {"CameraTest": {"distance": 12, "open": true}}.
//
// CameraTest: a survey camera over the scene. While `open`, one finger or
// the held left mouse button pans, two fingers or the wheel zoom; after all
// frame ticks the camera on "Main Camera" sits `distance` behind the offset.
//
// camerafather / cameramain: a free-fly rig, the yaw parent moved by keys
// (Q/E up and down, A/D, W/S) and turned by the mouse's x, the pitch child
// turned by the mouse's y within the bands [0, 80] and [280, 360].
#include "engine/core/Component.h"
#include "engine/core/Transform.h"
#include "engine/render/Camera.h"

namespace VFramework::Tools {

using Engine::Vector2;
using Engine::Vector3;

class CameraTest final : public Engine::Cloneable<CameraTest, Engine::Behaviour> {
public:
    float distance = 10;
    float scaleFactor = 1;
    float maxDistance = 30;
    float minDistance = 5;
    Vector2 oldPosition1{0, 0}, oldPosition2{0, 0};
    Vector2 lastSingleTouchPosition{0, 0};
    Vector3 m_CameraOffset{0, 0, 0};
    Engine::Ref<Engine::Render::Camera> m_Camera;
    bool useMouse = true;
    float xMin = -100, xMax = 100, zMin = -100, zMax = 100;
    bool m_IsSingleFinger = false;
    bool open = false;

    void OpenSurvey(bool isOpen) { open = isOpen; }
    // -1 brings the camera one unit closer, anything else one unit further (no clamp).
    void LeftOrRightMove(int leftOrRight) { distance += leftOrRight == -1 ? -1.0f : 1.0f; }
    // Moves the offset by (s, 0, s) times the camera's height, s = -1 for -1, else 1.
    void FrontOrBackMove(int frontOrBack);

    void Start() override;
    void Update() override;
    void LateUpdate() override;
    // Every field above but the camera, by its name.
    void Deserialize(const nlohmann::json& fields) override;

private:
    void SingleTouch();
    void MultiTouch();
    void Mouse();
    void PanTo(Vector2 screenPoint);
    void Zoom(Vector2 touch1, Vector2 touch2);
    void ClampOffset();
    float CameraHeight() const;
};

// Smooths `current` towards `target` (both in degrees, target in [0, 360])
// the short way round, by lerp factor `t`.
float LerpAngleShortWay(float current, float target, float t);

class camerafather final : public Engine::Cloneable<camerafather, Engine::Behaviour> {
public:
    float x = 0, y = 0, z = 0;
    float rx = 0, ry = 0, nx = 0, ny = 0, mx = 0, my = 0;
    Vector3 oldangle{0, 0, 0};
    float rotspeed = 0, movespeed = 0, lerpspeed = 0;
    Engine::Ref<Engine::GameObject> cam;

    void Start() override;
    void Update() override;
    // {"rotspeed", "movespeed", "lerpspeed", "rx", "ry", …}; "cam" names a child.
    void Deserialize(const nlohmann::json& fields) override;

private:
    void Move();
    void Turn();
    std::string camName_;
};

class cameramain final : public Engine::Cloneable<cameramain, Engine::Behaviour> {
public:
    float rx = 0, ry = 0, nx = 0, ny = 0, mx = 0, my = 0;
    float rotspeed = 0, lerpspeed = 0;

    void Update() override;
    void Deserialize(const nlohmann::json& fields) override;

    // The pitch kept out of the band below the horizon and above the zenith:
    // (80, 180) becomes 80, (180, 280) becomes 280.
    static float ClampPitch(float pitch);
};

} // namespace VFramework::Tools
