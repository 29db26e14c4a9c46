// 2D ray casts and point tests: boxes and circles that follow their
// transforms, the nearest hit, distances, layers, and what does not count.
#include "engine/core/GameObject.h"
#include "engine/core/Physics2D.h"
#include "engine/core/TypeRegistry.h"
#include "support/EngineFixture.h"

#include <cmath>
#include <nlohmann/json.hpp>

using namespace Engine;
using Parlor::Testing::EngineFixture;

namespace {

// Casts rays and tests points against boxes and circles placed in an otherwise empty scene, and
// compares the hits with positions worked out by hand. Each test builds its shapes through one
// helper and then queries the static Physics2D functions, which find the colliders by themselves.
// The tests also change layers, enabled and active flags between queries, so a query has to
// reflect the state at the moment of the call. The last test fills the shapes from JSON instead.
class Physics2DTest : public EngineFixture {
protected:
    template <class C>
    C* Make(const char* name, Vector2 at) {
        GameObject* go = GameObject::Create(name);
        go->transform()->SetPosition(Vector3(at, 0));
        return go->AddComponent<C>();
    }
};

bool Near(Vector2 a, Vector2 b) { return glm::length(a - b) < 1e-4f; }

} // namespace

TEST_F(Physics2DTest, RaycastFindsTheNearestShapeWithPointNormalAndDistance) {
    auto* box = Make<BoxCollider2D>("Box", {5, 0});
    // Centred on x = 5 and 2 wide, so the face towards the origin is at x = 4.
    box->size = {2, 2};
    auto* circle = Make<CircleCollider2D>("Circle", {0, 5});
    circle->transform()->SetLocalScale({2, 2, 1}); // radius 0.5 scaled: 1 in the world
    circle->offset = {0, 0.5f};                    // scaled too: the centre at y = 6
    Make<BoxCollider2D>("Behind", {9, 0});
    auto* diamond = Make<BoxCollider2D>("Diamond", {0, -5});
    diamond->size = {2, 2};
    diamond->transform()->SetLocalEulerAngles({0, 0, 45});

    // The direction has length 3 but is used as a direction only: the distance comes out as 4
    // world units, and the fraction as 4 / 10.
    RaycastHit2D hit = Physics2D::Raycast({0, 0}, {3, 0}, 10);
    ASSERT_EQ(hit.collider.Get(), box) << "the nearer of two along the ray";
    EXPECT_TRUE(Near(hit.point, {4, 0}));
    EXPECT_TRUE(Near(hit.normal, {-1, 0}));
    EXPECT_FLOAT_EQ(hit.distance, 4);
    EXPECT_FLOAT_EQ(hit.fraction, 0.4f);
    EXPECT_EQ(hit.transform(), box->transform());
    EXPECT_FALSE(Physics2D::Raycast({0, 0}, {1, 0}, 3.9f).collider) << "beyond the distance";

    hit = Physics2D::Raycast({0, 0}, {0, 1});
    ASSERT_EQ(hit.collider.Get(), circle);
    // The scaled circle has its centre at y = 6 and radius 1, so its lowest point is at 6 - 1 = 5.
    EXPECT_TRUE(Near(hit.point, {0, 5})) << hit.point.x << "," << hit.point.y;
    EXPECT_TRUE(Near(hit.normal, {0, -1}));
    EXPECT_EQ(hit.fraction, 0) << "an unbounded cast has no fraction";

    hit = Physics2D::Raycast({0.5f, 0}, {0, -1});
    ASSERT_EQ(hit.collider.Get(), diamond);
    // The diamond's half diagonal is sqrt(2). At x = 0.5 its upper edge is sqrt(2) - 0.5 = 0.914
    // above the centre at y = -5, so the ray travels about 4.086.
    EXPECT_NEAR(hit.distance, 5 - (std::sqrt(2.0f) - 0.5f), 1e-4f) << "a rotated box is a diamond";
    EXPECT_TRUE(Near(glm::abs(hit.normal), Vector2(std::sqrt(0.5f))));

    hit = Physics2D::Raycast({5, 0.5f}, {1, 0});
    ASSERT_EQ(hit.collider.Get(), box) << "a ray that starts inside hits at once";
    EXPECT_EQ(hit.distance, 0);
    EXPECT_TRUE(Near(hit.point, {5, 0.5f}));
    // There is no surface to take a normal from, so the hit carries the reversed ray direction.
    EXPECT_TRUE(Near(hit.normal, {-1, 0}));

    EXPECT_FALSE(Physics2D::Raycast({0, 0}, {0, 0}).collider) << "no direction";
    EXPECT_FALSE(Physics2D::Raycast({0, 0}, {-1, 0}).collider) << "behind the origin";
    EXPECT_FALSE(Physics2D::Raycast({0, 0}, {1, 0}, NAN).collider);

    // Keeps the hit across the destruction of its collider; both the reference and the transform
    // derived from it must then give null.
    const RaycastHit2D held = Physics2D::Raycast({0, 0}, {1, 0});
    DestroyImmediate(box->gameObject());
    EXPECT_FALSE(held.collider) << "a hit kept past its collider reads as null";
    EXPECT_EQ(held.transform(), nullptr);
}

TEST_F(Physics2DTest, LayersInactiveObjectsAndDisabledCollidersDoNotCount) {
    auto* box = Make<BoxCollider2D>("Box", {5, 0});
    auto* behind = Make<CircleCollider2D>("Behind", {9, 0});
    box->gameObject()->layer = 3;
    // The mask has every bit but that of layer 3, so the ray passes through the box and reaches
    // the circle.
    EXPECT_EQ(Physics2D::Raycast({0, 0}, {1, 0}, INFINITY, ~(1 << 3)).collider.Get(), behind);
    EXPECT_EQ(Physics2D::Raycast({0, 0}, {1, 0}, INFINITY, 1 << 3).collider.Get(), box);
    box->SetEnabled(false);
    EXPECT_EQ(Physics2D::Raycast({0, 0}, {1, 0}).collider.Get(), behind);
    box->SetEnabled(true);
    box->gameObject()->SetActive(false);
    EXPECT_EQ(Physics2D::Raycast({0, 0}, {1, 0}).collider.Get(), behind);
    EXPECT_EQ(Physics2D::OverlapPoint({5, 0}), nullptr);
    box->gameObject()->SetActive(true);

    // The point is exactly the corner of a default box, whose half size is 0.5.
    EXPECT_EQ(Physics2D::OverlapPoint({5.5f, 0.5f}), box) << "edges count";
    // A default circle has radius 0.5, so 0.49 above the centre is inside and 0.51 is outside.
    EXPECT_EQ(Physics2D::OverlapPoint({9, 0.49f}), behind);
    EXPECT_EQ(Physics2D::OverlapPoint({9, 0.51f}), nullptr);
    EXPECT_EQ(Physics2D::OverlapPoint({5, 0}, 1 << 4), nullptr);
}

TEST_F(Physics2DTest, ShapesComeFromAuthoredFields) {
    auto* box = Make<BoxCollider2D>("Box", {0, 0});
    box->Deserialize(nlohmann::json::parse(R"({"offset": [1, 2], "size": [3, 4]})"));
    EXPECT_EQ(box->offset, Vector2(1, 2));
    EXPECT_EQ(box->size, Vector2(3, 4));
    auto* circle = Make<CircleCollider2D>("Circle", {0, 0});
    // One good and one bad field in the same object: the bad offset must not keep the radius from
    // being read.
    circle->Deserialize(nlohmann::json::parse(R"({"radius": 2, "offset": "bad"})"));
    EXPECT_EQ(circle->radius, 2);
    EXPECT_EQ(circle->offset, Vector2(0, 0)) << "a field of the wrong kind is left as it was";
    EXPECT_TRUE(TypeRegistry::CreateComponent("CircleCollider2D")) << "content and scripts name them";
}
