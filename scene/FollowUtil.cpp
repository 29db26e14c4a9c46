/*
 * Turns a target's position, axes and Euler angles into camera paths, which are lists of
 * FollowPath steps played in order. The private helpers build the steps: Step sets both movement
 * and turn, Move only the position, Reset only the orientation. Framing gives the resting point
 * that several builders end on. GetFocusPos supplies the unlifted start point, and GetFocusList
 * adds the eye lift to it. Builders that take a target pass it through Checked first, so a null
 * target throws before anything is read from it.
 */
#include "scene/FollowUtil.h"

#include "engine/core/GameObject.h"

#include <stdexcept>
#include <string>

namespace VFramework::SceneAnim {

using Engine::Transform;
using Engine::Vector3;

namespace {

constexpr float TargetFarScale = 1.5f;
constexpr float TargetMovScale = 0.6f;
constexpr float TargetUpDownScale = 0.2f;
// Short enough to act as a cut: a step with this time puts the camera in place before the visible
// move starts.
constexpr float ResetTime = 0.01f;
constexpr float ToTarTime = 0.5f;
constexpr float MoveTime = 1.0f;
constexpr float TurnTime = 0.25f;
const Vector3 kEyeLift{0, 0.15f, 0};
const Vector3 kWorldUp{0, 1, 0};
const Vector3 kNoTurn{0, 0, 0};
// SceneAnimManager::ResetCamera passes the same point as literals, and the first opening path also
// ends there. Change all three together, or the camera will jump between them.
const Vector3 kOverview{0, 2, -4};

// (position, move time; orientation, turn time); a dash is a time of 0.
FollowPath Step(Vector3 at, float moveTime, Vector3 turn = kNoTurn, float turnTime = 0) {
    return FollowPath(at, moveTime, turn, turnTime);
}
// The zero angles filled in here go with a turn time of 0, so they are a placeholder and not a
// request to face world-aligned. Reset does the reverse with its zero position.
FollowPath Move(Vector3 at, float moveTime) { return Step(at, moveTime); }
// The quick re-orientation to the world-aligned orientation.
FollowPath Reset() { return Step(Vector3(0), 0, kNoTurn, ResetTime); }

const Transform& Checked(const Transform* target, const char* builder) {
    if (!target) throw std::invalid_argument(std::string(builder) + ": the target is null");
    return *target;
}

// The framing position behind the marker, with the eye lift.
Vector3 Framing(const Transform& t) { return t.position() - t.forward() * TargetFarScale + kEyeLift; }

} // namespace

// The quaternion is derived here from the Euler angles, so changing turnTarget later does not
// update it. A non-empty name is looked up once, now; if no such object exists yet, target keeps
// its initial value.
FollowPath::FollowPath(Vector3 mtg, float mtime, Vector3 ttg, float ttime, std::string_view tarName)
    : moveTarget(mtg), moveTime(mtime), turnTarget(ttg), turnTargetQua(Engine::QuaternionFromEuler(ttg)),
      turnTime(ttime) {
    if (tarName.empty()) return;
    if (Engine::GameObject* go = Engine::GameObject::Find(tarName)) target = go->transform();
}

// The result has no eye lift, so callers that want one add it. With a marker at the origin,
// forward (0, 0, 1) and right (1, 0, 0), Left2Right gives (-0.6, 0, -1.5) and Right2Left gives
// (0.6, 0, -1.5).
Vector3 FollowUtil::GetFocusPos(const Transform* target, CamFocusType t) {
    const Transform& tf = Checked(target, "GetFocusPos");
    Vector3 q = tf.position() - tf.forward() * TargetFarScale;
    switch (t) {
    case CamFocusType::Left2Right: return q - tf.right() * TargetMovScale;
    case CamFocusType::Right2Left: return q + tf.right() * TargetMovScale;
    case CamFocusType::Down2Up: return q - tf.up() * TargetUpDownScale;
    case CamFocusType::Up2Down: return q + tf.up() * TargetUpDownScale;
    default: return q;
    }
}

CameraPath FollowUtil::GetFocusList(const Transform* target, CamFocusType t) {
    const Transform& tf = Checked(target, "GetFocusList");
    Vector3 p = tf.position(), f = tf.forward(), e = tf.eulerAngles();
    Vector3 b = Framing(tf);
    switch (t) {
    case CamFocusType::Left2Right:
    case CamFocusType::Right2Left:
    case CamFocusType::Down2Up:
    case CamFocusType::Up2Down:
        // Continuing the Left2Right example: after the reset the camera reaches (-0.6, 0.15, -1.5)
        // in 0.5 s, turning to the marker's angles in the first 0.25 s, then slides to (0, 0.15,
        // -1.5) in 1 s. Both points need the same lift, or the sideways slide would also drift
        // vertically.
        return {Reset(), Step(GetFocusPos(&tf, t) + kEyeLift, ToTarTime, e, TurnTime), Move(b, MoveTime)};
    // Needs no Reset, because the first step already cuts to the marker's angles in 0.01 s, 4
    // units back. The visible part is the 1 s approach to 1.5 units.
    case CamFocusType::Far2Near: return {Step(p - f * 4.0f, ResetTime, e, ResetTime), Move(b, MoveTime)};
    case CamFocusType::Near2Far:
        // Neither point has the eye lift, and the end is 1.4 units back, so this kind does not
        // finish on the shared framing point.
        return {Reset(), Step(p - f * TargetFarScale, ToTarTime, e, TurnTime), Move(p - f * 1.4f, MoveTime)};
    case CamFocusType::LookDown2LookUp:
        // Starts 0.1 above the framing point and 0.6 to the side, slides level to the middle, then
        // sinks the last 0.1 in 0.3 s.
        return {Reset(), Step(b + kWorldUp * 0.1f - tf.right() * TargetMovScale, ToTarTime, e, TurnTime),
                Move(b + kWorldUp * 0.1f, MoveTime), Move(b, 0.3f)};
    // Kinds without a case of their own, such as None, go straight to the framing point.
    default: return {Reset(), Step(b, ToTarTime, e, TurnTime)};
    }
}

// Ends 0.1 nearer than it starts and upScale higher along the world's up axis, not the marker's.
// With farScale 3 and upScale 0.5 the camera moves from 3 units back to 2.9 and rises by 0.5 in 1
// s.
CameraPath FollowUtil::GetFocusWholeBodyList(const Transform* target, float farScale, float upScale) {
    const Transform& tf = Checked(target, "GetFocusWholeBodyList");
    Vector3 p = tf.position(), f = tf.forward();
    return {Reset(), Step(p - f * farScale, ToTarTime, tf.eulerAngles(), TurnTime),
            Move(p - f * (farScale - 0.1f) + Vector3(0, upScale, 0), MoveTime)};
}

CameraPath FollowUtil::GetMainRoleEnterList(const Transform* target) {
    const Transform& tf = Checked(target, "GetMainRoleEnterList");
    const Transform* dummy = tf.Find("Dummy");
    if (!dummy)
        throw std::runtime_error("GetMainRoleEnterList: the role model '" + tf.gameObject()->name() +
                                 "' has no child \"Dummy\"");
    Vector3 pd = dummy->position(), fd = dummy->forward();
    Vector3 a = pd - fd * 1.31f + kEyeLift;
    // Only this first point is measured from the model's root; the later close-ups use "Dummy".
    // Steps that repeat the previous position are holds: the camera rests at a for 0.2 s, nudges
    // 0.01 closer and back, rests 0.8 s, then goes to the overview and holds there.
    return {Step(tf.position() - tf.forward() * 1.31f + Vector3(0, 0.2f, 0), 0.01f, kNoTurn, 0.01f),
            Step(a, 3.0f, kNoTurn, 0.01f),
            Step(a, 0.2f, kNoTurn, 0.01f),
            Step(pd - fd * 1.3f + kEyeLift, 0.3f, kNoTurn, 0.01f),
            Step(a, 0.3f, kNoTurn, 0.01f),
            Step(a, 0.8f, kNoTurn, 0.01f),
            Step(kOverview, 0.5f, kNoTurn, 0.25f),
            Step(kOverview, 0.5f, kNoTurn, 0.25f)};
}

CameraPath FollowUtil::GetResetCameraList(float x, float y, float z) {
    return {Step(Vector3(x, y, z), 0.25f, kNoTurn, 0.25f)};
}

// The lists are built on the first call and shared by reference from then on. Only indexes 0 to 2
// exist, and there is no range check here.
const std::vector<CameraPath>& FollowUtil::PathLists() {
    static const std::vector<CameraPath> lists = [] {
        auto first = [](Vector3 at) { return Step(at, 0.01f, kNoTurn, 0.01f); };
        return std::vector<CameraPath>{
            {first({-0.5f, 2, 12}), Move({-0.5f, 2, -4.5f}, 0.5f), Move({-0.5f, 2, -4.5f}, 0.1f),
             Move({0.5f, 2, -4.5f}, 1.2f), Move({0.5f, 2, -4.5f}, 0.1f), Move({0, 2, -4}, 1.0f)},
            {first({0, 0.2f, 0.3f}), Move({0, 0.2f, -0.2f}, 1.0f), Step({0, 0.2f, -0.2f}, 0.6f, {0, 1.5f, 0}, 0.5f),
             Move({0.63f, 0.2f, -0.36f}, 0.5f)},
            {first({4.4f, 2, 14}), Move({4.4f, 2, -2.7f}, 0.8f), Move({4.4f, 2, -2.7f}, 0.1f),
             Move({5.4f, 2, -2.7f}, 1.2f), Move({5.4f, 2, -2.7f}, 0.1f), Move({4.98f, 2, -2.295f}, 1.0f)},
        };
    }();
    return lists;
}

} // namespace VFramework::SceneAnim
