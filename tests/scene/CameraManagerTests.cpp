// The path player's timing, breathing, and the camera module's follower,
// focus and reset, with the end callback through the scene module.
#include "SceneTestSupport.h"

#include "scene/CameraFollow.h"
#include "scene/FollowUtil.h"

namespace SceneTest {
namespace {

using VFramework::SceneAnim::BreathMove;
using VFramework::SceneAnim::CameraFollow;
using VFramework::SceneAnim::CameraPath;
using VFramework::SceneAnim::FollowPath;

// Fixture of the camera tests: it supplies a follower that has finished its opening path, and a
// counter of reported path ends.
class Camera : public SceneFixture {
protected:
    // A follower on the main camera, as PlayEnterAnim leaves it, with the opening path done.
    CameraFollow* Follower() {
        // Steps up to 400 frames until the opening path is over, so a test starts with an idle
        // follower and sets its own path.
        cameras->PlayEnterAnim(0);
        StepUntil([&] { return cameras->camfollow->follow().idle(); }, 400);
        return cameras->camfollow.Get();
    }
    int ends = 0;
    void CountEnds() {
        // Installs the counting callback without resetting the count. A callback serves one path
        // end, so a test that expects another must call this again.
        scene->CameraEndFun = [this](std::optional<std::string>) { ++ends; };
    }
};

TEST_F(Camera, AOneStepPathLandsOnFrame13AndEndsOnFrame14) {
    CameraFollow* f = Follower();
    camera->SetPosition({0, 0, 0});
    // Set only after the opening path is done, so that its end is not counted.
    CountEnds();
    f->follow().SetPathList({FollowPath({1, 0, 0}, 0.25f, {0, 0, 0}, 0)});
    std::vector<float> xs;
    for (int frame = 1; frame <= 13; ++frame) {
        Step();
        xs.push_back(camera->position().x);
    }
    // xs[0] is frame 1, so xs[i] is frame i + 1; each position must lie beyond the one before.
    for (int i = 1; i < 13; ++i) EXPECT_GT(xs[size_t(i)], xs[size_t(i - 1)]) << "frame " << i + 1 << " moves";
    // Frame 12 has used 12 x 0.02 = 0.24 s of 0.25 s, which puts x at 0.96.
    EXPECT_NEAR(xs[11], 12 / 12.5f, 1e-4f) << "constant speed along the line";
    EXPECT_FLOAT_EQ(xs[12], 1.0f) << "frame 13 lands exactly";
    // The end check looks at the time used before the frame. Frame 13 sees 0.24 s, still below
    // 0.25 s, so it moves and is held at the target instead of overshooting.
    EXPECT_FALSE(f->follow().idle()) << "the step is still current after frame 13";
    EXPECT_EQ(ends, 0);
    Step();
    EXPECT_FLOAT_EQ(camera->position().x, 1.0f);
    EXPECT_TRUE(f->follow().idle()) << "frame 14 ends it (0.26 s >= 0.25 s)";
    EXPECT_EQ(ends, 1);
}

// Move and turn have separate durations within one step, and the longer one decides when the next
// step begins.
TEST_F(Camera, AMoveOutlastsItsTurnAndStepsHandOverWithOneStillFrame) {
    CameraFollow* f = Follower();
    camera->SetPosition({0, 0, 0});
    camera->SetEulerAngles({0, 0, 0});
    // The first step moves for 1.0 s but turns for only 0.25 s; the second moves one unit along z
    // in 0.1 s, with no turn time.
    f->follow().SetPathList(
        {FollowPath({1, 0, 0}, 1.0f, {0, 90, 0}, 0.25f), FollowPath({1, 0, 1}, 0.1f, {0, 90, 0}, 0)});
    // 13 frames are 0.26 s: enough for the turn, while the move is only about a quarter done.
    Step(13);
    EXPECT_TRUE(Near(camera->forward(), Vector3(1, 0, 0))) << "the turn is done after 0.25 s";
    EXPECT_LT(camera->position().x, 0.3f) << "while the move goes on";
    Step(37); // 1.0 s
    EXPECT_NEAR(camera->position().x, 1.0f, 1e-5f);
    // The frame that finds the time used up moves on and moves nothing.
    EXPECT_LE(FramesUntil([&] { return f->follow().curId == 1; }, 3), 2);
    EXPECT_NEAR(camera->position().z, 0.0f, 1e-6f);
    // 0.1 s at 0.02 s per frame is exactly five moving frames.
    Step(5);
    EXPECT_TRUE(Near(camera->position(), Vector3(1, 0, 1)));
}

// Covers the follower's lifetime: a new opening path replaces the running one, a bad index still
// leaves an idle follower, and Release removes it.
TEST_F(Camera, OpeningPathsReplaceTheFollowerAndBadIndexesAreErrors) {
    cameras->PlayEnterAnim(0);
    CountEnds();
    Step(10);
    // Called while the first path is still running. The old follower must be gone at once, or two
    // would drive the same camera.
    cameras->PlayEnterAnim(0);
    EXPECT_EQ(camera->gameObject()->GetComponents<CameraFollow>().size(), 1u);
    ASSERT_TRUE(StepUntil([&] { return cameras->camfollow->follow().idle(); }, 400));
    EXPECT_EQ(ends, 1) << "the first opening path never reports its end";
    EXPECT_TRUE(Near(camera->position(), Vector3(0, 2, -4)));

    try {
        cameras->PlayEnterAnim(3);
        ADD_FAILURE() << "no error for index 3";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "超出索引...");
    }
    ASSERT_TRUE(cameras->camfollow) << "the new follower is attached before the error";
    EXPECT_TRUE(cameras->camfollow->follow().idle());
    EXPECT_THROW(cameras->PlayEnterAnim(-1), std::out_of_range);

    cameras->Release();
    EXPECT_TRUE(camera->gameObject()->GetComponents<CameraFollow>().empty()) << "Release removes the follower";
    // Release is not final: a later opening path attaches one follower again.
    cameras->PlayEnterAnim(1);
    EXPECT_EQ(camera->gameObject()->GetComponents<CameraFollow>().size(), 1u);
}

// Resetting in the middle of a focus path replaces that path, so only the reset reports an end.
TEST_F(Camera, FocusThenResetDropsTheFocusPathStopsBreathingAndEndsOnce) {
    Follower();
    Transform* marker = GameObject::Create("Dummy")->transform();
    marker->SetPosition({0, 1.5f, 3});
    CountEnds();
    // FocusOn records the target in the static FocusTG and gives the existing follower a path.
    cameras->FocusOn(marker, CamFocusType::Left2Right);
    EXPECT_EQ(CameraManager::FocusTG.Get(), marker);
    Step(10);
    // Clears FocusTG as well as moving back. That matters at the end of the path, since breathing
    // starts only while a focus target is set.
    cameras->ResetCamera(0, 2, -4);
    EXPECT_EQ(CameraManager::FocusTG.Get(), nullptr);
    Step(100);
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(Near(camera->position(), Vector3(0, 2, -4)));
    auto* breath = camera->gameObject()->GetComponent<BreathMove>();
    // Breathing may never have been created or may be switched off; both count as stopped.
    EXPECT_TRUE(!breath || !breath->enabled());

    // A focus path that ends while FocusTG is set starts breathing.
    CountEnds();
    cameras->FocusOn(marker, CamFocusType::Far2Near);
    // The count goes on from the 1 above, so this waits for the end of the second focus path.
    ASSERT_TRUE(StepUntil([&] { return ends == 2; }, 200));
    breath = camera->gameObject()->GetComponent<BreathMove>();
    ASSERT_NE(breath, nullptr);
    EXPECT_TRUE(breath->enabled());
    // The swing reaches 0.013 to either side of its centre, 0.026 in total.
    EXPECT_NEAR(breath->fordP.z - breath->backP.z, 0.026f, 1e-5f);
}

// Checks the swing by frame counts and the sign of addScale, which gives the direction. It then
// turns the camera round, where the motion no longer swings but settles at the back bound.
TEST_F(Camera, BreathingSwingsIn104FrameHalvesAndDriftsBackLookingAlongMinusZ) {
    Transform* cam = camera;
    cam->SetPosition({0, 0, 0});
    cameras->StartBreath(true);
    auto* breath = cam->gameObject()->GetComponent<BreathMove>();
    ASSERT_NE(breath, nullptr);
    // A fresh component first moves forward 0.013 (52 steps of 0.00025), then
    // turns; a half swing is 104 steps. Float rounding at a bound may add a step.
    int frames = FramesUntil([&] { return breath->addScale < 0; }, 200);
    EXPECT_GE(frames, 53);
    EXPECT_LE(frames, 54);
    EXPECT_GE(cam->position().z, breath->fordP.z - 0.00025f);
    // From the front bound to the back one is 0.026 / 0.00025 = 104 frames.
    int half = FramesUntil([&] { return breath->addScale > 0; }, 300);
    EXPECT_GE(half, 104);
    EXPECT_LE(half, 106);
    EXPECT_NEAR(cam->position().z, breath->backP.z, 0.0005f);
    EXPECT_NEAR(breath->addScale * breath->addv.z, 0.00025f, 1e-9f) << "a fixed step per frame";

    cameras->StartBreath(false);
    EXPECT_FALSE(breath->enabled());
    float z = cam->position().z;
    Step(5);
    EXPECT_FLOAT_EQ(cam->position().z, z) << "disabled: no motion";

    cam->SetEulerAngles({0, 180, 0}); // looking along -z: fordP.z < backP.z
    cameras->StartBreath(true);
    // Read after the restart, because the bounds depend on the way the camera now faces.
    float backZ = breath->backP.z;
    EXPECT_GT(backZ, breath->fordP.z);
    // 60 frames cover up to 0.015, more than the 0.013 from the centre to a bound, so the camera
    // has arrived.
    Step(60);
    EXPECT_NEAR(cam->position().z, backZ, 0.0003f) << "drifts to backP.z";
    std::vector<float> signs;
    for (int i = 0; i < 4; ++i) {
        Step();
        signs.push_back(breath->addScale);
    }
    EXPECT_NE(signs[0], signs[1]) << "then flips every frame around it";
    EXPECT_NE(signs[1], signs[2]);
}

// The end callback runs inside the follower's own update. It may destroy that follower or hand it
// a new path, and the update must cope with both when control returns.
TEST_F(Camera, AnEndCallbackMayReplaceTheFollowerOrStartTheNextMove) {
    Follower();
    int ends = 0;
    scene->CameraEndFun = [&](std::optional<std::string>) {
        ++ends;
        cameras->PlayEnterAnim(1); // destroys the follower whose path is ending right now
    };
    // The end of this path calls the callback, which replaces the follower. The waits below look
    // it up through camfollow each time, as a pointer kept from before would dangle.
    cameras->ResetCamera(0, 2, -4);
    ASSERT_TRUE(StepUntil([&] { return ends == 1; }, 100));
    Step(3);
    EXPECT_EQ(camera->gameObject()->GetComponents<CameraFollow>().size(), 1u);
    ASSERT_TRUE(cameras->camfollow);
    EXPECT_FALSE(cameras->camfollow->follow().idle()) << "the new follower plays opening path 1";
    // This path can come to rest because the callback was used up by the first end; otherwise it
    // would restart the opening path for ever.
    ASSERT_TRUE(StepUntil([&] { return cameras->camfollow->follow().idle(); }, 200));
    EXPECT_TRUE(Near(camera->position(), Vector3(0.63f, 0.2f, -0.36f), 1e-3f));

    Transform* marker = GameObject::Create("Dummy")->transform();
    scene->CameraEndFun = [&](std::optional<std::string>) {
        ++ends;
        cameras->FocusOn(marker, CamFocusType::Far2Near);
    };
    // Now the callback keeps the follower and sets a new path on it. The ending update must not
    // clear that path as it finishes the old one.
    cameras->ResetCamera(0, 2, -4);
    ASSERT_TRUE(StepUntil([&] { return ends == 2; }, 100));
    EXPECT_FALSE(cameras->camfollow->follow().idle()) << "the focus path started inside the callback plays";
    ASSERT_TRUE(StepUntil([&] { return cameras->camfollow->follow().idle(); }, 100));
    // The end of the focus path adds nothing, since its callback was already spent on the reset.
    EXPECT_EQ(ends, 2);
    EXPECT_TRUE(Near(camera->position(), Vector3(0, 0.15f, -1.5f), 1e-3f));
}

// The module must tolerate missing parts: with no follower, FocusOn stores the target but moves
// nothing, and with no camera the calls return without creating a follower.
TEST_F(Camera, WithoutAFollowerFocusOnlySetsTheTargetAndWithoutACameraNothingHappens) {
    Transform* marker = GameObject::Create("Dummy")->transform();
    cameras->FocusOn(marker, CamFocusType::Far2Near);
    EXPECT_EQ(CameraManager::FocusTG.Get(), marker);
    Step(5);
    EXPECT_TRUE(Near(camera->position(), Vector3(0, 2, -4)));
    Engine::DestroyImmediate(camera->gameObject());
    cameras->PlayEnterAnim(0);
    cameras->StartBreath(true);
    EXPECT_FALSE(cameras->camfollow);
}

} // namespace
} // namespace SceneTest
