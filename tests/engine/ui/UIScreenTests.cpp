// The stage drawn by the render step: its quads and glyphs reach the screen
// over the camera's picture.
#include "UITestSupport.h"

#include "engine/core/GameObject.h"
#include "engine/render/Camera.h"
#include "engine/render/Graphics.h"
#include "engine/render/Texture.h"

namespace UITest {
namespace {

// Draws real pixels in a headless device and reads them back. The base fixture has already set a
// 1280x720 screen, so SetUp shrinks it to W by H to match the device.
class UIScreenTest : public UIFixture {
protected:
    static constexpr int W = 64, H = 32;
    void SetUp() override {
        UIFixture::SetUp();
        Engine::Render::Start({Engine::Render::DeviceMode::Headless, W, H});
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no pixels are read
        // without a device.
        ASSERT_FALSE(Engine::Render::Device::IsNull()) << "no headless GL context on this machine";
        Engine::Screen::SetSize(W, H);
        auto* cam = Engine::GameObject::Create("Main Camera")->AddComponent<Engine::Render::Camera>();
        cam->backgroundColor = {0, 0, 1, 1}; // blue under the UI
    }
    std::vector<uint8_t> Frame() {
        Step();
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_TRUE(Engine::Render::ReadPixels(0, 0, W, H, out, error)) << error;
        return out;
    }
    // Four bytes per pixel, rows counted from the top: At(p, 10, 8) starts at byte (8 * 64 + 10) *
    // 4 = 2088.
    static const uint8_t* At(const std::vector<uint8_t>& p, int x, int yTop) {
        return &p[(size_t(yTop) * W + size_t(x)) * 4];
    }
};

TEST_F(UIScreenTest, QuadsAndGlyphsLandOverTheCameraPicture) {
    Load(R"({"name": "Hud", "items": [
        {"name": "Box", "width": 16, "height": 8, "background": "#ff0000ff"},
        {"name": "Tip", "kind": "label", "width": 30, "height": 30, "text": "字", "fontSize": 28, "color": "#ffffffff"}]})");
    auto box = Make("Hud", "Box");
    ASSERT_TRUE(box);
    box->SetXY(4, 4);
    UIRoot::inst()->AddChild(box);
    auto tip = Make<UIObject>("Hud", "Tip");
    ASSERT_TRUE(tip);
    tip->SetXY(30, 1);
    UIRoot::inst()->AddChild(tip);

    auto p = Frame();
    // The box spans x 4 to 20 and y 4 to 12, so (10, 8) is well inside it and (2, 20) well
    // outside.
    const uint8_t* inBox = At(p, 10, 8);
    EXPECT_GT(inBox[0], 240);
    EXPECT_LT(inBox[2], 15) << "the box covers the camera's blue";
    const uint8_t* outside = At(p, 2, 20);
    EXPECT_LT(outside[0], 15);
    EXPECT_GT(outside[2], 240) << "the camera's picture shows where no UI is";
    int inked = 0, inkedOutsideLabel = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 24; x < W; ++x) {
            const uint8_t* q = At(p, x, y);
            // Red and green must both be high: the blue background has neither and the box has no
            // green, so only the label's white counts.
            bool white = q[0] > 128 && q[1] > 128;
            if (!white) continue;
            // The label starts at x 30 and is 30 wide, so columns 24 to 29 and 60 to 63 must stay
            // free of ink.
            if (x >= 30 && x < 60)
                ++inked;
            else
                ++inkedOutsideLabel;
        }
    EXPECT_GT(inked, 20) << "the glyph's strokes";
    EXPECT_EQ(inkedOutsideLabel, 0) << "ink stays inside the label";
}

} // namespace
} // namespace UITest
