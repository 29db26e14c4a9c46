// Camera paths: the focus kinds, whole body, role entrance, reset and the
// opening paths, checked against a marker at (0, 1.5, 0) looking along +z.
#include "scene/FollowUtil.h"

#include "engine/core/GameObject.h"
#include "support/EngineFixture.h"

namespace SceneTest {
namespace {

using Engine::GameObject;
using Engine::Transform;
using Engine::Vector3;
using VFramework::SceneAnim::CameraPath;
using VFramework::SceneAnim::CamFocusType;
using VFramework::SceneAnim::FollowUtil;

// Compares by distance, strictly below 1e-4, so rounding from different float arithmetic does not
// fail a position check.
bool Near(const Vector3& a, const Vector3& b) { return glm::length(a - b) < 1e-4f; }

// Sums MaxTime() over the steps to get the path's playing time in seconds; an empty path gives 0.
float Length(const CameraPath& p) {
    float total = 0;
    for (const auto& s : p) total += s.MaxTime();
    return total;
}

// Each test gets its own marker named "Dummy". It starts unrotated, so "behind" is -z and "left"
// is -x in the expected positions below.
class Paths : public Parlor::Testing::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        marker = GameObject::Create("Dummy")->transform();
        marker->SetPosition({0, 1.5f, 0});
    }
    Transform* marker = nullptr;
};

TEST_F(Paths, FocusKindsStartWhereTheTableSaysAndEndOnTheFramingPoint) {
    struct Case {
        CamFocusType t;
        Vector3 start; // the position of the step that turns to the marker
        Vector3 last;
        size_t steps;
        float length;
    };
    // The framing point is 0.15 above and 1.5 behind the marker: 1.5 + 0.15 = 1.65 in y and 0 -
    // 1.5 in z.
    const Vector3 b{0, 1.65f, -1.5f};
    // Starts are offsets from the framing point, such as 0.6 to a side or 0.2 in height (1.65 -
    // 0.2 = 1.45 for Down2Up). The casts 42 and -1 name no listed kind and must give the same
    // short path as None.
    const Case cases[] = {
        {CamFocusType::Left2Right, {-0.6f, 1.65f, -1.5f}, b, 3, 1.51f},
        {CamFocusType::Right2Left, {0.6f, 1.65f, -1.5f}, b, 3, 1.51f},
        {CamFocusType::Down2Up, {0, 1.45f, -1.5f}, b, 3, 1.51f},
        {CamFocusType::Up2Down, {0, 1.85f, -1.5f}, b, 3, 1.51f},
        {CamFocusType::Far2Near, {0, 1.5f, -4}, b, 2, 1.01f},
        {CamFocusType::Near2Far, {0, 1.5f, -1.5f}, {0, 1.5f, -1.4f}, 3, 1.51f},
        {CamFocusType::LookDown2LookUp, {-0.6f, 1.75f, -1.5f}, b, 4, 1.81f},
        {CamFocusType::LookUp2LookDown, b, b, 2, 0.51f},
        {CamFocusType::None, b, b, 2, 0.51f},
        {CamFocusType(42), b, b, 2, 0.51f},
        {CamFocusType(-1), b, b, 2, 0.51f},
    };
    for (const Case& c : cases) {
        CameraPath p = FollowUtil::GetFocusList(marker, c.t);
        ASSERT_EQ(p.size(), c.steps) << int(c.t);
        // Far2Near has no leading re-orient step, so its turn is step 0; for the other kinds it is
        // step 1.
        const auto& turn = c.t == CamFocusType::Far2Near ? p[0] : p[1];
        EXPECT_TRUE(Near(turn.moveTarget, c.start)) << int(c.t);
        EXPECT_GT(turn.turnTime, 0) << int(c.t) << ": the step that arrives turns to the marker";
        EXPECT_TRUE(Near(p.back().moveTarget, c.last)) << int(c.t);
        EXPECT_NEAR(Length(p), c.length, 1e-5f) << int(c.t);
        if (c.t != CamFocusType::Far2Near) {
            EXPECT_EQ(p[0].moveTime, 0) << "the first step only re-orients";
            EXPECT_FLOAT_EQ(p[0].turnTime, 0.01f);
        }
    }
}

// A yaw of 90 degrees moves the offsets with the marker: 1.5 behind becomes x = -1.5 and 0.6 to
// the left becomes z = +0.6. Offsets applied in world axes would fail here.
TEST_F(Paths, TheTurnGoesToTheMarkersOrientation) {
    marker->SetEulerAngles({0, 90, 0}); // looking along +x
    CameraPath p = FollowUtil::GetFocusList(marker, CamFocusType::Left2Right);
    EXPECT_TRUE(Near(p[1].moveTarget, Vector3(-1.5f, 1.65f, 0.6f))) << "behind on -x, offset to the marker's left";
    // Rotating the forward vector checks the facing itself, which holds for either sign of the
    // quaternion.
    EXPECT_TRUE(Near(p[1].turnTargetQua * Vector3(0, 0, 1), Vector3(1, 0, 0)));
    EXPECT_TRUE(Near(p[2].moveTarget, Vector3(-1.5f, 1.65f, 0)));
}

TEST_F(Paths, WholeBodyEntranceResetAndOpeningPaths) {
    CameraPath whole = FollowUtil::GetFocusWholeBodyList(marker, 3, 0.5f);
    ASSERT_EQ(whole.size(), 3u);
    EXPECT_TRUE(Near(whole[1].moveTarget, Vector3(0, 1.5f, -3)));
    // The last step rises by the third argument, 1.5 + 0.5 = 2.0, and ends 0.1 nearer than the
    // distance, -3 + 0.1 = -2.9.
    EXPECT_TRUE(Near(whole.back().moveTarget, Vector3(0, 2.0f, -2.9f)));

    GameObject* role = GameObject::Create("role");
    role->transform()->SetPosition({2, 0, 5});
    marker->SetParent(role->transform(), false);
    // The local position puts the marker at world (2, 1.5, 5), which the entrance path finds as
    // the role's child "Dummy".
    marker->SetLocalPosition({0, 1.5f, 0});
    CameraPath enter = FollowUtil::GetMainRoleEnterList(role->transform());
    ASSERT_EQ(enter.size(), 8u);
    EXPECT_TRUE(Near(enter[0].moveTarget, Vector3(2, 0.2f, 5 - 1.31f)));
    const Vector3 a{2, 1.65f, 5 - 1.31f};
    EXPECT_TRUE(Near(enter[1].moveTarget, a) && Near(enter[2].moveTarget, a) && Near(enter[4].moveTarget, a));
    EXPECT_TRUE(Near(enter[3].moveTarget, Vector3(2, 1.65f, 5 - 1.3f)));
    // The entrance ends at a fixed overview point that does not depend on where the role stands.
    EXPECT_TRUE(Near(enter[7].moveTarget, Vector3(0, 2, -4)));
    EXPECT_NEAR(Length(enter), 5.61f, 1e-5f);

    CameraPath reset = FollowUtil::GetResetCameraList(1, 2, 3);
    ASSERT_EQ(reset.size(), 1u);
    EXPECT_TRUE(Near(reset[0].moveTarget, Vector3(1, 2, 3)));
    EXPECT_FLOAT_EQ(reset[0].moveTime, 0.25f);
    EXPECT_FLOAT_EQ(reset[0].turnTime, 0.25f);

    const auto& open = FollowUtil::PathLists();
    ASSERT_EQ(open.size(), 3u);
    EXPECT_EQ(&open, &FollowUtil::PathLists()) << "built once";
    EXPECT_NEAR(Length(open[0]), 2.91f, 1e-5f);
    EXPECT_NEAR(Length(open[1]), 2.11f, 1e-5f);
    EXPECT_NEAR(Length(open[2]), 3.21f, 1e-5f);
    EXPECT_TRUE(Near(open[1][2].turnTarget, Vector3(0, 1.5f, 0)));
}

TEST_F(Paths, EachCallIsANewListAndBadTargetsAreErrors) {
    CameraPath first = FollowUtil::GetFocusList(marker, CamFocusType::Far2Near);
    // Overwriting a step of one result must not show in the list that the next call returns.
    first[0].moveTarget = Vector3(99);
    EXPECT_TRUE(Near(FollowUtil::GetFocusList(marker, CamFocusType::Far2Near)[0].moveTarget, Vector3(0, 1.5f, -4)));
    EXPECT_THROW(FollowUtil::GetFocusList(nullptr, CamFocusType::Far2Near), std::invalid_argument);
    try {
        FollowUtil::GetMainRoleEnterList(marker); // the marker has no "Dummy" child
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("has no child \"Dummy\""), std::string::npos) << e.what();
    }
}

} // namespace
} // namespace SceneTest
