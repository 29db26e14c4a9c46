// Transform math (left-handed, Euler z-x-y), parenting, and ray casts.
#include "engine/core/GameObject.h"
#include "engine/core/Physics.h"
#include "support/EngineFixture.h"

using namespace Engine;
using Parlor::Testing::EngineFixture;

namespace {

using Transforms = EngineFixture;

// Compares each component on its own, so a failure names the axis that is off.
void ExpectNear(const Vector3& a, const Vector3& b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

} // namespace

TEST_F(Transforms, EulerAnglesApplyZThenXThenYAndRoundTrip) {
    // Yaw 90 turns forward (+z) to +x in a left-handed, y-up world.
    ExpectNear(QuaternionFromEuler({0, 90, 0}) * Vector3(0, 0, 1), {1, 0, 0});
    // Pitch 90 turns forward down.
    ExpectNear(QuaternionFromEuler({90, 0, 0}) * Vector3(0, 0, 1), {0, -1, 0});
    // In a quaternion product the rightmost factor acts first, so this spells out roll 45, then
    // pitch 30, then yaw 90.
    Quaternion q = QuaternionFromEuler({0, 90, 0}) * QuaternionFromEuler({30, 0, 0}) * QuaternionFromEuler({0, 0, 45});
    ExpectNear(QuaternionFromEuler({30, 90, 45}) * Vector3(1, 2, 3), q * Vector3(1, 2, 3));
    // The angles lie between 0 and 360, and 350 must come back as 350, not -10. The tolerance is
    // wider because these are degrees recovered through trigonometry.
    for (Vector3 e : {Vector3(10, 20, 30), Vector3(350, 5, 180), Vector3(0, 270, 0)})
        ExpectNear(EulerFromQuaternion(QuaternionFromEuler(e)), e, 1e-2f);
}

TEST_F(Transforms, WorldPoseFollowsTheParentAndSetParentCanKeepIt) {
    auto* parent = GameObject::Create("p");
    parent->transform()->SetPosition({10, 0, 0});
    parent->transform()->SetLocalEulerAngles({0, 90, 0});
    parent->transform()->SetLocalScale({2, 2, 2});
    auto* child = GameObject::Create("c");
    child->transform()->SetPosition({0, 0, 1});

    // With true the world pose is kept and the local values change: a local scale of 0.5 cancels
    // the parent's 2, which leaves a world scale of 1.
    child->transform()->SetParent(parent->transform(), true);
    ExpectNear(child->transform()->position(), {0, 0, 1});
    ExpectNear(child->transform()->lossyScale(), {1, 1, 1});

    auto* other = GameObject::Create("o");
    other->transform()->SetLocalPosition({0, 0, 1});
    // With false the local values are kept, so the object moves in the world: 1 along z becomes 2,
    // turns to +x and is added to the parent's 10.
    other->transform()->SetParent(parent->transform(), false);
    // local (0,0,1) scaled by 2, yawed to +x
    ExpectNear(other->transform()->position(), {12, 0, 0});
    ExpectNear(other->transform()->forward(), {1, 0, 0});

    // The object named other is already below parent, so accepting this would close a loop in the
    // hierarchy.
    parent->transform()->SetParent(other->transform());
    EXPECT_TRUE(log.Contains("cannot become a child of its own descendant"));
}

TEST_F(Transforms, LookAtPointsForwardAtTheTarget) {
    auto* cam = GameObject::Create("cam");
    cam->transform()->SetPosition({0, 5, -10});
    cam->transform()->LookAt({0, 0, 0});
    ExpectNear(cam->transform()->forward(), glm::normalize(Vector3(0, -5, 10)));
    // Forward alone leaves the roll open; a positive up.y rules out an upside-down camera.
    EXPECT_GT(cam->transform()->up().y, 0);
}

TEST_F(Transforms, RaycastReturnsTheNearestActiveBox) {
    auto box = [](const char* name, Vector3 pos, Vector3 size) {
        auto* go = GameObject::Create(name);
        go->transform()->SetPosition(pos);
        auto* c = go->AddComponent<BoxCollider>();
        c->size = size;
        return c;
    };
    // The farther box is created first, so returning the first box found would give the wrong
    // answer.
    auto* far = box("far", {0, 0, 10}, {1, 1, 1});
    auto* near = box("near", {0, 0, 5}, {1, 1, 1});
    auto* rotated = box("rotated", {3, 0, 5}, {4, 1, 1});
    rotated->transform()->SetLocalEulerAngles({0, 90, 0}); // long side now along z

    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(Ray({0, 0, 0}, {0, 0, 1}), hit));
    EXPECT_EQ(hit.collider, near);
    // The size is a full extent, so a box of depth 1 centred at z = 5 has its front face at 4.5.
    // The normal points back towards the ray's origin.
    EXPECT_NEAR(hit.distance, 4.5f, 1e-4f);
    ExpectNear(hit.normal, {0, 0, -1});
    // A limit of 4 ends short of the face at 4.5.
    EXPECT_FALSE(Physics::Raycast(Ray({0, 0, 0}, {0, 0, 1}), 4.0f));

    near->gameObject()->SetActive(false);
    ASSERT_TRUE(Physics::Raycast(Ray({0, 0, 0}, {0, 0, 1}), hit));
    EXPECT_EQ(hit.collider, far);

    ASSERT_TRUE(Physics::Raycast(Ray({3, 0, 0}, {0, 0, 1}), hit));
    EXPECT_EQ(hit.collider, rotated);
    // The long side of 4 is centred at z = 5, so it starts at 5 - 2 = 3. Without the rotation the
    // hit would be at 4.5.
    EXPECT_NEAR(hit.distance, 3.0f, 1e-4f) << "the rotated box reaches from z=3 to z=7";
    EXPECT_EQ(hit.transform(), rotated->transform());
    rotated->layer = 3;
    // The mask has every bit set except bit 3, the collider's layer. The box lies well within the
    // range of 100, so the mask alone causes the miss.
    EXPECT_FALSE(Physics::Raycast(Ray({3, 0, 0}, {0, 0, 1}), 100.0f, ~(1 << 3)));
}
