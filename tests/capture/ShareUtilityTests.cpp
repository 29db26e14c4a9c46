// Camera renders to a fixed-size file, the engine screenshot, the transition
// dissolve, and calls that fail without writing or changing anything.
#include "CaptureSupport.h"
#include "capture/ShareUtility.h"

#include <stdexcept>

using namespace Parlor::Testing;
using VFramework::Capture::ShareUtility;

namespace {

// Calls ShareUtility's static functions and checks the files they write, the material they change
// and the errors they throw. CaptureScreen2 has its file ready on return, while CaptureScreen
// needs a Step before its file exists. The scene objects are looked up at call time, so the tests
// create, rename or destroy them to reach each case.
class Share : public CaptureFixture {};

TEST_F(Share, CaptureScreen2RendersTheCameraAt1334x750WhateverTheScreen) {
    Step(); // the screen holds a frame; the render below must not disturb it
    Frame();
    // Frame has filled pixels with the current screen; this copy is compared after the camera
    // render to show that the screen was left alone.
    std::vector<uint8_t> screenBefore = pixels;
    ShareUtility::CaptureScreen2(2);
    Picture png = ReadPng(persistent() / "ScreenShot2.png");
    ASSERT_EQ(png.width, 1334);
    ASSERT_EQ(png.height, 750);
    EXPECT_EQ(png.colorType, SPNG_COLOR_TYPE_TRUECOLOR) << "24-bit RGB without alpha";
    EXPECT_TRUE(png.At(667, 375).Near(kGreen)) << png.At(667, 375);
    EXPECT_TRUE(png.At(667, 20).Near(kBlack)) << png.At(667, 20);
    // The mark's centre is at (-1, 0.7) and one unit is 375 pixels, half of 750. That gives x =
    // 667 - 375 = 292 and y = (1 - 0.7) * 375 = 112.5, counted from the top.
    EXPECT_TRUE(png.At(292, 112).Near(kRed)) << "top rows first: " << png.At(292, 112);
    EXPECT_TRUE(png.At(292, 750 - 112).Near(kBlack)) << png.At(292, 750 - 112);
    // The camera draws to the screen again and nothing is left bound.
    auto* camera = Engine::Render::Camera::main();
    // Passes if the target was never set, or was set and then put back to null.
    EXPECT_FALSE(camera->targetTexture.WasSet() && camera->targetTexture);
    EXPECT_EQ(Engine::Render::RenderTexture::active(), nullptr);
    std::string error;
    int w = 0, h = 0;
    // No frame is drawn between the capture and this read, so any difference would come from the
    // capture itself.
    ASSERT_TRUE(Engine::Render::Screenshot::ReadScreen(pixels, w, h, error)) << error;
    EXPECT_EQ(pixels, screenBefore);
    Frame();
    EXPECT_TRUE(At(W / 2, H / 2).Near(kGreen));
}

TEST_F(Share, StageCameraIsMode3) {
    auto* stage = Engine::GameObject::Create("Stage Camera");
    stage->transform()->SetPosition({100, 0, -10}); // away from the quad: only its background
    // A red background tells this camera's picture from the main camera's, which is green on black
    // at the centre.
    stage->AddComponent<Engine::Render::Camera>()->backgroundColor = {1, 0, 0, 1};
    ShareUtility::CaptureScreen2(3);
    Picture png = ReadPng(persistent() / "ScreenShot3.png");
    ASSERT_EQ(png.width, 1334);
    EXPECT_TRUE(png.At(667, 375).Near({255, 0, 0, 255})) << png.At(667, 375);
}

TEST_F(Share, MissingCamerasAndEffectsFailWithoutWritingOrChanging) {
    struct Case {
        std::function<void()> call;
        std::string message;
    };
    const std::vector<Case> cases = {
        {[] { ShareUtility::CaptureScreen2(1); }, "mode 1 is neither 2"},
        {[] { ShareUtility::CaptureScreen2(0); }, "mode 0 is neither 2"},
        {[] { ShareUtility::CaptureScreen2(3); }, "no camera on the scene object \"Stage Camera\""},
        {[] { ShareUtility::ChangeCloud(50); }, "Effect_Scene_PuTongBen_ZhuanChang(Clone)"},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            // Reached only when the call did not throw. An exception of another type is not caught
            // here and fails the test as well.
            ADD_FAILURE() << "no error for: " << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // Removed only after the other cases, so that mode 2 now fails for want of a main camera.
    Engine::DestroyImmediate(Engine::GameObject::Find("Main Camera"));
    EXPECT_THROW(ShareUtility::CaptureScreen2(2), std::runtime_error);
    std::error_code ec;
    // With an error code, is_empty returns false for a missing folder instead of throwing, so a
    // folder that was never made is accepted separately.
    EXPECT_TRUE(std::filesystem::is_empty(persistent(), ec) || !std::filesystem::exists(persistent()))
        << "nothing is written";
}

TEST_F(Share, ChangeCloudSetsTheDissolveOnTheRenderersOwnMaterial) {
    auto* shared = MakeMaterial("Unlit", {1, 1, 1, 1});
    auto* effect = MakeQuad(shared);
    effect->SetName("Effect_Scene_PuTongBen_ZhuanChang(Clone)");
    auto* renderer = effect->GetComponent<Engine::MeshRenderer>();
    // The threshold is the number divided by 100, so 7 gives 0.07. Ending on a value other than
    // zero matters: the shared material's 0 below then shows that it was not written to.
    for (auto [num, value] : std::vector<std::pair<int, float>>{{50, 0.5f}, {0, 0.0f}, {100, 1.0f}, {7, 0.07f}}) {
        ShareUtility::ChangeCloud(num);
        EXPECT_FLOAT_EQ(renderer->GetMaterial()->GetFloat("_DissThreshold"), value) << num;
    }
    EXPECT_TRUE(renderer->HasOwnMaterial());
    EXPECT_FLOAT_EQ(shared->GetFloat("_DissThreshold"), 0.0f) << "the bundle's material stays as it was";
}

TEST_F(Share, CaptureScreenWritesTheFrameAtItsNativeSize) {
    ShareUtility::CaptureScreen();
    const auto path = persistent() / "ScreenShot.png";
    EXPECT_FALSE(std::filesystem::exists(path)) << "written after the frame is rendered";
    Step();
    Picture png = ReadPng(path);
    EXPECT_EQ(png.width, W);
    EXPECT_EQ(png.height, H);
    EXPECT_TRUE(png.At(W / 2, H / 2).Near(kGreen));
}

} // namespace
