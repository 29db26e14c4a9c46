/*
 * Moves preview cameras from mouse, keyboard and touch input, in two independent ways. The survey
 * camera keeps a ground offset and a distance: Start takes the offset from the scene's main
 * camera, Update lets input change the two values, and LateUpdate places the camera from them. The
 * free-fly rig is split in two, with camerafather moving and yawing its object while cameramain
 * pitches its own in local space. Both add mouse movement to a target angle and ease towards it
 * each frame through LerpAngleShortWay.
 */
#include "tools/PreviewCamera.h"

#include "engine/base/Debug.h"
#include "engine/core/GameObject.h"
#include "engine/core/Input.h"
#include "engine/core/Time.h"
#include "tools/detail/Fields.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace VFramework::Tools {

using detail::Read;
using detail::ReadVector3;
using Engine::Input;
using Engine::Time;
using Engine::TouchPhase;

// ---- CameraTest ----

void CameraTest::Start() {
    // Found by name. If there is no such object m_Camera stays empty, and panning and placement
    // then do nothing.
    Engine::GameObject* go = Engine::GameObject::Find("Main Camera");
    if (!go) return;
    m_Camera = Engine::Ref<Engine::Render::Camera>(go->GetComponent<Engine::Render::Camera>());
    // Replaces whatever the offset held before. The first open frame then pulls the camera back
    // from this point by distance.
    m_CameraOffset = go->transform()->position();
}

void CameraTest::Update() {
    if (!open) return;
    if (Input::touchCount() == 1)
        SingleTouch();
    else if (Input::touchCount() > 1)
        MultiTouch();
    // Not an alternative to touch: with useMouse set, wheel and button are handled in frames with
    // touches too.
    if (useMouse) Mouse();
}

void CameraTest::SingleTouch() {
    Engine::Touch touch = Input::GetTouch(0);
    // Also restarts the pan when a pinch drops to one finger. Without this the camera would jump
    // by the gap between that finger and the last stored point.
    if (touch.phase == TouchPhase::Began || !m_IsSingleFinger) lastSingleTouchPosition = touch.position;
    if (touch.phase == TouchPhase::Moved) PanTo(touch.position);
    m_IsSingleFinger = true;
}

void CameraTest::MultiTouch() {
    Engine::Touch a = Input::GetTouch(0), b = Input::GetTouch(1);
    // A pinch that starts without a single finger before it (both fingers
    // down in one frame) measures from where the fingers began, not from a
    // stale pair, so the zoom never jumps.
    if (m_IsSingleFinger || a.phase == TouchPhase::Began || b.phase == TouchPhase::Began) {
        oldPosition1 = a.position;
        oldPosition2 = b.position;
    }
    if (a.phase == TouchPhase::Moved || b.phase == TouchPhase::Moved) Zoom(a.position, b.position);
    m_IsSingleFinger = false;
}

void CameraTest::Mouse() {
    // Wheel up brings the camera closer. One notch reads as 0.1, so scaleFactor 10 changes
    // distance by 1.
    distance -= Input::GetAxis("Mouse ScrollWheel") * scaleFactor;
    // Runs each mouse frame even without scrolling, so a distance set from elsewhere is brought
    // into range too. minDistance must not exceed maxDistance.
    distance = std::clamp(distance, minDistance, maxDistance);
    if (Input::GetMouseButtonDown(0)) {
        // Must come before the PanTo below, which runs in the same frame; the press then pans from
        // a point to itself and moves nothing.
        lastSingleTouchPosition = Input::mousePosition();
        char line[96];
        std::snprintf(line, sizeof line, "GetMouseButtonDown:(%.1f, %.1f, 0.0)", lastSingleTouchPosition.x,
                      lastSingleTouchPosition.y);
        Engine::Debug::Log(line);
    }
    if (Input::GetMouseButton(0)) PanTo(Input::mousePosition());
}

void CameraTest::PanTo(Vector2 p) {
    if (!m_Camera) return;
    // Both points go through the same camera at the same depth, so the camera's own position
    // cancels out in the difference.
    Vector3 from = m_Camera->ScreenToWorldPoint({lastSingleTouchPosition, -1});
    Vector3 to = m_Camera->ScreenToWorldPoint({p, -1});
    Vector3 delta = to - from;
    // Height is dropped so the pan stays on the ground plane. Scaling by camera height makes the
    // same drag go further from higher up: one unit at height 20 moves 20.
    m_CameraOffset += Vector3(delta.x, 0, delta.z) * CameraHeight();
    ClampOffset();
    lastSingleTouchPosition = p;
}

void CameraTest::Zoom(Vector2 touch1, Vector2 touch2) {
    float now = glm::distance(touch1, touch2);
    float before = glm::distance(oldPosition1, oldPosition2);
    // Spreading the fingers brings the camera closer. From 44 to 64 pixels with scaleFactor 10 and
    // a 0.02 s frame, distance falls by 4.
    distance -= (now - before) * scaleFactor * Time::deltaTime();
    distance = std::clamp(distance, minDistance, maxDistance);
    // Storing the new pair makes the next frame count only its own change.
    oldPosition1 = touch1;
    oldPosition2 = touch2;
}

void CameraTest::FrontOrBackMove(int frontOrBack) {
    // Only -1 steps back; every other value, 0 included, steps forward. The step runs diagonally,
    // equal in x and z.
    float s = frontOrBack == -1 ? -1.0f : 1.0f;
    m_CameraOffset += Vector3(s, 0, s) * CameraHeight();
    ClampOffset();
}

// Height is left alone. Each minimum must not exceed its maximum, as std::clamp requires.
void CameraTest::ClampOffset() {
    m_CameraOffset.x = std::clamp(m_CameraOffset.x, xMin, xMax);
    m_CameraOffset.z = std::clamp(m_CameraOffset.z, zMin, zMax);
}

// The height of the placed camera, not of the offset. Without a camera it is 0, which turns steps
// scaled by it into nothing.
float CameraTest::CameraHeight() const { return m_Camera ? m_Camera->transform()->position().y : 0.0f; }

void CameraTest::LateUpdate() {
    if (!open || !m_Camera) return;
    Engine::Transform* t = m_Camera->transform();
    // Worked out anew from the offset each frame, so it never builds up. With offset (0, 10, 0),
    // looking straight down at distance 10, the camera stands at (0, 20, 0).
    t->SetPosition(m_CameraOffset - t->forward() * distance);
}

void CameraTest::Deserialize(const nlohmann::json& f) {
    Read(f, "distance", distance);
    Read(f, "scaleFactor", scaleFactor);
    Read(f, "maxDistance", maxDistance);
    Read(f, "minDistance", minDistance);
    Read(f, "useMouse", useMouse);
    Read(f, "xMin", xMin);
    Read(f, "xMax", xMax);
    Read(f, "zMin", zMin);
    Read(f, "zMax", zMax);
    Read(f, "open", open);
    ReadVector3(f, "m_CameraOffset", m_CameraOffset);
}

// ---- the free-fly rig ----

float LerpAngleShortWay(float current, float target, float t) {
    // One turn of correction is enough while the angles differ by at most 540. The result may
    // leave [0, 360]: 10 towards 350 at 0.75 gives -5.
    float e = target - current;
    if (e > 180)
        target -= 360;
    else if (e < -180)
        target += 360;
    return current + (target - current) * std::clamp(t, 0.0f, 1.0f);
}

namespace {

// Into [0, 360] however far one frame's input turned (a fast flick can pass a whole turn).
float Wrap(float degrees) {
    // The targets are running sums, so one NaN or infinity would otherwise stay in them for good.
    if (!std::isfinite(degrees)) return 0;
    // 360 itself is kept. -10 becomes 350, and 1090 becomes 10.
    if (degrees > 360 || degrees < 0) {
        degrees = std::fmod(degrees, 360.0f);
        if (degrees < 0) degrees += 360;
    }
    return degrees;
}

} // namespace

void camerafather::Start() {
    // The starting angles are the base that Turn subtracts when reading the yaw and adds back when
    // setting it.
    oldangle = transform()->eulerAngles();
    if (!camName_.empty())
        if (Engine::Transform* child = transform()->Find(camName_))
            cam = Engine::Ref<Engine::GameObject>(child->gameObject());
}

void camerafather::Update() {
    // Moving first means the step follows the heading left by the previous frame's turn.
    Move();
    Turn();
}

void camerafather::Move() {
    float step = movespeed * Time::deltaTime();
    // Keys add up, so opposite ones cancel and two at right angles give a longer diagonal step.
    if (Input::GetKey("q")) y += step;
    if (Input::GetKey("e")) y -= step;
    if (Input::GetKey("a")) x -= step;
    if (Input::GetKey("d")) x += step;
    if (Input::GetKey("w")) z += step;
    if (Input::GetKey("s")) z -= step;
    Engine::Transform* t = transform();
    t->SetPosition(t->position() + t->TransformDirection({x, y, z})); // along the rig's own axes
    // These are fields and keep their values between frames, so without this the rig would drift
    // on. Values already set before a move are applied once.
    x = y = z = 0;
}

void camerafather::Turn() {
    // The target jumps at once while the visible yaw follows: from 350, a turn of 20 makes ry 10,
    // and the blend goes on through 360.
    ry = Wrap(ry + Input::GetAxis("Mouse X") * rotspeed);
    ny = transform()->eulerAngles().y - oldangle.y;
    // The share covered depends on frame time: lerpspeed 25 at 0.02 s is half the way, and a long
    // frame stops at the target.
    my = LerpAngleShortWay(ny, ry, lerpspeed * Time::deltaTime());
    transform()->SetEulerAngles(Vector3(0, my, 0) + oldangle);
}

void camerafather::Deserialize(const nlohmann::json& f) {
    for (auto [key, field] : {std::pair{"x", &x},
                              {"y", &y},
                              {"z", &z},
                              {"rx", &rx},
                              {"ry", &ry},
                              {"nx", &nx},
                              {"ny", &ny},
                              {"mx", &mx},
                              {"my", &my},
                              {"rotspeed", &rotspeed},
                              {"movespeed", &movespeed},
                              {"lerpspeed", &lerpspeed}})
        Read(f, key, *field);
    ReadVector3(f, "oldangle", oldangle);
    // Only the name is read here; Start looks up the child it stands for.
    Read(f, "cam", camName_);
}

// Allows 0 to 80 and 280 to 360, and moves a value between them to the edge on its side of 180:
// 100 gives 80, 200 gives 280. It expects an angle already wrapped into [0, 360].
float cameramain::ClampPitch(float pitch) {
    if (pitch > 180 && pitch < 280) return 280;
    if (pitch > 80 && pitch < 180) return 80;
    return pitch;
}

void cameramain::Update() {
    // Wrapping has to come first: -10 must become 350, inside the upper band, before the limits
    // are checked.
    rx = ClampPitch(Wrap(rx - Input::GetAxis("Mouse Y") * rotspeed));
    nx = transform()->localEulerAngles().x;
    mx = LerpAngleShortWay(nx, rx, lerpspeed * Time::deltaTime());
    // Local angles keep the pitch apart from a parent's yaw. Local y and z are set to 0 each
    // frame.
    transform()->SetLocalEulerAngles({mx, 0, 0});
}

void cameramain::Deserialize(const nlohmann::json& f) {
    for (auto [key, field] : {std::pair{"rx", &rx},
                              {"ry", &ry},
                              {"nx", &nx},
                              {"ny", &ny},
                              {"mx", &mx},
                              {"my", &my},
                              {"rotspeed", &rotspeed},
                              {"lerpspeed", &lerpspeed}})
        Read(f, key, *field);
}

} // namespace VFramework::Tools
