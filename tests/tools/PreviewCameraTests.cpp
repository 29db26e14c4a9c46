// The survey camera, the free-fly rig, the die and the background keeper,
// driven by injected input on the virtual clock, and attached through extras.
#include "engine/content/ContentFixture.h"
#include "engine/core/GameObject.h"
#include "engine/core/Input.h"
#include "engine/render/RenderFixture.h"
#include "tools/PostEffects.h"
#include "tools/PreviewCamera.h"
#include "tools/SceneTools.h"
#include "tools/Tools.h"

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtc/epsilon.hpp>
#include <glm/gtx/string_cast.hpp>

using namespace Engine;
using namespace VFramework::Tools;
using Parlor::Testing::RenderFixture;

namespace {

// Compares component by component, so eps bounds the error on each axis and not the distance
// between the points.
bool Near(const Vector3& a, const Vector3& b, float eps = 1e-3f) { return glm::all(glm::epsilonEqual(a, b, eps)); }

// The same orientation, whichever Euler triple names it.
bool SameRotation(const Quaternion& a, const Vector3& euler) {
    // The dot product of two unit quaternions is the cosine of half the angle between them, so
    // 0.9999 lets through about 1.6 degrees. The absolute value is needed because q and -q are the
    // same rotation.
    return std::abs(glm::dot(a, QuaternionFromEuler(euler))) > 0.9999f;
}

// Runs each test on the render fixture with content and tool types installed. Tests inject input,
// call Step for one frame of 0.02 s, then read the components' public fields.
class Preview : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        Content::Install();
        RegisterTypes();
    }
    void TearDown() override {
        // Injected input is static and some tests end with it still held, such as the w key in the
        // rig test. Without the reset it would carry over into the next test.
        Input::Reset();
        RenderFixture::TearDown();
    }

    // An orthographic camera 10 up looking straight down, two units of the
    // 48-pixel screen high: 24 pixels are one unit, screen right is +x and
    // screen up is +z.
    CameraTest* Survey(bool open) {
        // The camera must exist before the Step below, because CameraTest looks it up by name in
        // Start. When open is true that same Step also places the camera, so the caller gets it at
        // height 20 and not 10.
        Render::Camera* cam = MakeCamera();
        cam->transform()->SetPosition({0, 10, 0});
        cam->transform()->SetEulerAngles({90, 0, 0});
        auto* survey = GameObject::Create("Survey")->AddComponent<CameraTest>();
        survey->open = open;
        Step(); // Start takes the camera and its position
        return survey;
    }
    Vector3 CameraPosition() { return GameObject::Find("Main Camera")->transform()->position(); }
};

// Drives the wheel, a mouse drag and a touch in turn. Update returns before it reads input and
// LateUpdate before it places the camera, so offset, distance and position keep their starting
// values.
TEST_F(Preview, SurveyDoesNothingWhileClosed) {
    CameraTest* survey = Survey(false);
    ASSERT_TRUE(survey->m_Camera);
    EXPECT_TRUE(Near(survey->m_CameraOffset, {0, 10, 0}));
    Input::InjectMouseMove({32, 24});
    Input::InjectMouseButton(0, true);
    Input::InjectMouseScroll({0, 3});
    Step();
    Input::InjectMouseMove({56, 40});
    Input::InjectTouches({{0, {10, 10}, {0, 0}, TouchPhase::Began}});
    Step();
    EXPECT_TRUE(Near(CameraPosition(), {0, 10, 0})) << "no after-frame placement while closed";
    EXPECT_TRUE(Near(survey->m_CameraOffset, {0, 10, 0}));
    EXPECT_FLOAT_EQ(survey->distance, 10);
    // The press is logged from Mouse(), so a missing line shows that the mouse path was not
    // entered.
    EXPECT_FALSE(log.Contains("GetMouseButtonDown:"));
}

// Pans are scaled by the height of the placed camera, 10 for the offset plus 10 for the distance,
// and not by the offset's own height of 10.
TEST_F(Preview, SurveyPansWithTheMouseAndPlacesTheCameraAfterTheFrame) {
    CameraTest* survey = Survey(true);
    EXPECT_TRUE(Near(CameraPosition(), {0, 20, 0})) << "offset minus forward (down) times distance";
    Input::InjectMouseMove({32, 24});
    Input::InjectMouseButton(0, true);
    Step();
    EXPECT_TRUE(log.Contains("GetMouseButtonDown:(32.0, 24.0, 0.0)"));
    EXPECT_TRUE(Near(survey->m_CameraOffset, {0, 10, 0})) << "the press itself does not move";
    // 56 - 32 = 24 pixels is one world unit, and times 20 that adds 20 to the offset's x.
    Input::InjectMouseMove({56, 24}); // one unit right, at camera height 20
    Step();
    EXPECT_TRUE(Near(survey->m_CameraOffset, {20, 10, 0})) << glm::to_string(survey->m_CameraOffset);
    EXPECT_TRUE(Near(CameraPosition(), {20, 20, 0}));
    // Far beyond the bounds: clamped to xMax.
    Input::InjectMouseMove({56 + 24 * 10, 24});
    // 240 more pixels are 10 units, times 20 is 200. 20 + 200 = 220 is over the bound and stops at
    // 100.
    Step();
    EXPECT_FLOAT_EQ(survey->m_CameraOffset.x, 100);
    Input::InjectMouseButton(0, false);
    // The pointer moves far while the button is up, so a pan that ignored the button would show in
    // x.
    Input::InjectMouseMove({0, 0});
    Step();
    EXPECT_FLOAT_EQ(survey->m_CameraOffset.x, 100) << "released: no pan";
}

// Wheel and pinch both change distance, and both clamp it to the same limits. The touch half also
// shows that injected scroll lasts one frame, since distance stays at the 10 set by hand.
TEST_F(Preview, SurveyZoomsWithTheWheelAndTwoFingersWithinItsLimits) {
    CameraTest* survey = Survey(true);
    survey->scaleFactor = 10;
    Input::InjectMouseScroll({0, 1}); // one notch: 0.1 × 10
    Step();
    EXPECT_NEAR(survey->distance, 9, 1e-4);
    // 100 notches take off 0.1 × 100 × 10 = 100, so 9 would become -91 and stops at minDistance.
    // The camera then stands at 10 + 5 = 15.
    Input::InjectMouseScroll({0, 100});
    Step();
    EXPECT_FLOAT_EQ(survey->distance, survey->minDistance);
    EXPECT_TRUE(Near(CameraPosition(), {0, 15, 0}));

    survey->distance = 10;
    // Both fingers come down in one frame, 44 pixels apart, then spread to 64.
    Input::InjectTouches({{0, {10, 24}, {0, 0}, TouchPhase::Began}, {1, {54, 24}, {0, 0}, TouchPhase::Began}});
    Step();
    EXPECT_FLOAT_EQ(survey->distance, 10) << "no zoom until a finger moves";
    // The gap grows from 44 to 64 pixels. The 20 extra pixels times scaleFactor 10 times the frame
    // time 0.02 bring the camera 4 closer, from 10 to 6.
    Input::InjectTouches({{0, {0, 24}, {-10, 0}, TouchPhase::Moved}, {1, {64, 24}, {10, 0}, TouchPhase::Moved}});
    Step();
    EXPECT_NEAR(survey->distance, 10 - 20 * 10 * 0.02, 1e-4) << "measured from where the fingers began";
    // A cleared flag makes a finger left over after the pinch start a new pan from its own
    // position.
    EXPECT_FALSE(survey->m_IsSingleFinger);
}

// The first touch only sets the starting point. The move of 24 pixels up is one unit of z, times
// height 20.
TEST_F(Preview, SurveyPansWithOneFingerAndStepsFrontOrBack) {
    CameraTest* survey = Survey(true);
    Input::InjectTouches({{0, {32, 24}, {0, 0}, TouchPhase::Began}});
    Step();
    EXPECT_TRUE(survey->m_IsSingleFinger);
    Input::InjectTouches({{0, {32, 48}, {0, 24}, TouchPhase::Moved}}); // one unit up the screen: +z
    Step();
    EXPECT_TRUE(Near(survey->m_CameraOffset, {0, 10, 20})) << glm::to_string(survey->m_CameraOffset);

    // No Step runs between the direct calls, so the height stays 20 and the offset changes at
    // once.
    survey->FrontOrBackMove(-1); // (-1, 0, -1) × height 20
    EXPECT_TRUE(Near(survey->m_CameraOffset, {-20, 10, 0}));
    // Every value other than -1 counts as forwards, so 7 adds (20, 0, 20) and undoes the step
    // before.
    survey->FrontOrBackMove(7);
    EXPECT_TRUE(Near(survey->m_CameraOffset, {0, 10, 20}));
    survey->LeftOrRightMove(-1);
    survey->LeftOrRightMove(0);
    survey->LeftOrRightMove(1);
    // Distance started at 10, so the three calls together add 1.
    EXPECT_FLOAT_EQ(survey->distance, 11);
}

// Each row is taken half way. Results are not wrapped back: 350 to 10 gives 360 and not 0.
TEST(LerpAngle, GoesTheShortWayRound) {
    struct Case {
        float current, target, expect;
    } cases[] = {
        {0, 90, 45},    // 0 <= e <= 180
        {90, 0, 45},    // -180 <= e < 0
        {10, 350, 0},   // e > 180: towards -10
        {350, 10, 360}, // e < -180: towards 370
        {0, 180, 90},   // the boundary goes forwards
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.current << " -> " << c.target);
        EXPECT_NEAR(LerpAngleShortWay(c.current, c.target, 0.5f), c.expect, 1e-4);
    }
    EXPECT_FLOAT_EQ(LerpAngleShortWay(0, 90, 5), 90) << "the factor is clamped to 1";
}

// Two parts on one rig: first the yaw with its smoothing, then the movement keys.
TEST_F(Preview, RigYawWrapsAndSmoothsTheShortWay) {
    auto* father = GameObject::Create("Rig")->AddComponent<camerafather>();
    father->rotspeed = 1;
    father->lerpspeed = 25; // × 0.02 s: half way each frame
    // Start must run before the rig is turned, because it stores the current angles as the base
    // that yaw is measured from. Here that base is zero.
    Step();
    // 200 pixels right: +20, from 350 wraps to 10; from yaw 350 the rig turns
    // forwards through 360 rather than back through 180.
    father->ry = 350;
    father->transform()->SetEulerAngles({0, 350, 0});
    // 200 pixels at rotspeed 1 add 20, so ry goes to 370 and wraps to 10. The target becomes 370
    // for the blend, and half way from 350 is 360.
    Input::InjectMouseMove({200, 0});
    Step();
    EXPECT_FLOAT_EQ(father->ry, 10);
    EXPECT_NEAR(father->my, 360, 1e-3);
    EXPECT_TRUE(SameRotation(father->transform()->rotation(), {0, 0, 0}));

    // Keys move along the rig's own axes: W at yaw 90 goes +x in the world.
    father->movespeed = 50;
    // With rotspeed 0 the mouse cannot change ry, and ry already equals the rig's yaw, so only the
    // key moves anything. The step is 50 × 0.02 = 1 unit.
    father->rotspeed = 0;
    father->ry = 90;
    father->transform()->SetEulerAngles({0, 90, 0});
    Input::InjectKey("w", true);
    Step();
    EXPECT_TRUE(Near(father->transform()->position(), {1, 0, 0})) << glm::to_string(father->transform()->position());
    // The step fields are emptied after each move, otherwise the rig would keep gliding after the
    // key is released.
    EXPECT_FLOAT_EQ(father->z, 0);
}

// Checks rx, the target pitch before smoothing, so each expected value is reached in a single
// frame.
TEST_F(Preview, PitchStaysInItsBands) {
    struct Case {
        float start, mouseY, expect; // rotspeed 10: rx -= mouseY / 10 × 10
    } cases[] = {
        {0, -100, 80},   // 100 stops at 80
        {0, -200, 280},  // 200 becomes 280
        {10, 20, 350},   // below 0 wraps to 350
        {350, -20, 10},  // above 360 wraps to 10
        {30, -20, 50},   // inside a band: as is
        {350, -740, 10}, // more than a whole turn in one frame: still wrapped into [0, 360]
    };
    // In the last row 350 + 740 = 1090, and taking off three whole turns leaves 10.
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " by " << c.mouseY);
        auto* pitch = GameObject::Create("Pitch")->AddComponent<cameramain>();
        pitch->rotspeed = 10;
        pitch->rx = c.start;
        // The axis reports movement since the last frame, so the new position is given relative to
        // the current one.
        Input::InjectMouseMove(Input::mousePosition() + glm::vec2(0, c.mouseY));
        Step();
        EXPECT_NEAR(pitch->rx, c.expect, 1e-3);
        // Removes the component so that only the current row's pitch reacts in the next round.
        DestroyImmediate(pitch->gameObject());
    }
    // Exactly 180 lies in neither forbidden range and is returned unchanged.
    EXPECT_FLOAT_EQ(cameramain::ClampPitch(180), 180);
}

// Clears the flags one by one on the same die. With 2 and 5 both set, pose 5 wins; then pose 2
// shows; then no pose is left to hold it.
TEST_F(Preview, DiceShowsTheHighestSetPoseAndTumblesWithoutOne) {
    auto* die = GameObject::Create("Die")->AddComponent<effect_touzi>();
    die->rot = true;
    die->rotspeed = {0, 100, 0};
    die->pos2 = {0, 30, 0};
    die->pos5 = {90, 0, 0};
    die->num2 = die->num5 = true;
    Step();
    EXPECT_TRUE(SameRotation(die->transform()->rotation(), {90, 0, 0}));
    die->num5 = false;
    Step();
    EXPECT_TRUE(SameRotation(die->transform()->rotation(), {0, 30, 0}));
    die->num2 = false;
    Step();
    // rotspeed turns about y only, so the tumble is looked for in finalrot.y.
    EXPECT_GT(die->finalrot.y, 0);
    EXPECT_FALSE(SameRotation(die->transform()->rotation(), {0, 30, 0})) << "tumbling once no flag is set";
}

// Checks the object's persistent flag and the log line after one frame; no scene is loaded here.
TEST_F(Preview, BackgroundKeeperSurvivesASceneLoad) {
    auto* bg = GameObject::Create("BG")->AddComponent<GameBGView>();
    Step();
    EXPECT_TRUE(log.Contains("GameBGView"));
    EXPECT_TRUE(bg->gameObject()->persistent());
}

// A model whose nodes carry the tools in their extras.
TEST_F(Preview, ExtrasAttachTheToolsWithTheirFields) {
    // Each key under extras names a component and its object holds the field values. The Cam node
    // carries two components, to show that one node can take several.
    const std::string model = R"({"asset": {"version": "2.0"}, "scene": 0,
      "scenes": [{"nodes": [0, 1, 2]}],
      "nodes": [
        {"name": "Survey", "extras": {"CameraTest": {"distance": 12, "open": true, "zMax": 40}}},
        {"name": "Die", "extras": {"effect_touzi": {"num3": true, "pos3": [0, 90, 0], "rotspeed": [1, 2, 3]}}},
        {"name": "Cam", "extras": {"Bloom": {"iterations": 2, "downSample": 4},
                                   "EdgeDetection": {"edgesOnly": 1, "edgeColor": [1, 0, 0]}}}]})";
    std::string path = (temp / "tools.zip").string();
    // The path inside the zip is also the name the asset is loaded by below.
    Parlor::Testing::WriteFile(path, Parlor::Testing::MakeZip(temp / "scratch", {{"Preview/tools.gltf", model}}));
    AssetBundle* bundle = AssetBundle::LoadFromFile(path);
    ASSERT_NE(bundle, nullptr);
    GameObject* root = Instantiate(bundle->LoadAsset<GameObject>("Preview/tools.gltf"));
    ASSERT_NE(root, nullptr);
    auto* survey = root->transform()->Find("Survey")->GetComponent<CameraTest>();
    ASSERT_NE(survey, nullptr);
    EXPECT_FLOAT_EQ(survey->distance, 12);
    EXPECT_TRUE(survey->open);
    EXPECT_FLOAT_EQ(survey->zMax, 40);
    EXPECT_FLOAT_EQ(survey->maxDistance, 30) << "unset fields keep their defaults";
    auto* die = root->transform()->Find("Die")->GetComponent<effect_touzi>();
    ASSERT_NE(die, nullptr);
    EXPECT_TRUE(die->num3);
    EXPECT_TRUE(Near(die->pos3, {0, 90, 0}));
    EXPECT_TRUE(Near(die->rotspeed, {1, 2, 3}));
    GameObject* cam = root->transform()->Find("Cam")->gameObject();
    EXPECT_EQ(cam->GetComponent<Bloom>()->iterations, 2);
    EXPECT_EQ(cam->GetComponent<Bloom>()->downSample, 4);
    EXPECT_FLOAT_EQ(cam->GetComponent<Bloom>()->luminanceThreshold, 0.6f);
    // The JSON holds the integer 1 here, which must still arrive in a float field.
    EXPECT_FLOAT_EQ(cam->GetComponent<EdgeDetection>()->edgesOnly, 1);
    // The JSON gives three numbers for a four-part colour, and alpha comes out as 1.
    EXPECT_TRUE(glm::all(glm::epsilonEqual(cam->GetComponent<EdgeDetection>()->edgeColor, Vector4(1, 0, 0, 1), 1e-5f)));
    // One frame lets the die act on the fields it was given: num3 is set, so it turns to pos3.
    Step();
    EXPECT_TRUE(SameRotation(die->transform()->rotation(), {0, 90, 0}));
}

} // namespace
