// The stage drawn by the render step: its quads and glyphs reach the screen
// over the camera's picture.
#include "UITestSupport.h"

#include "engine/core/GameObject.h"
#include "engine/render/Camera.h"
#include "engine/render/Graphics.h"
#include "engine/render/Texture.h"
#include "engine/ui/UIPanel.h"

#include <fstream>

namespace UITest {
namespace {

class UIScreenTest : public UIFixture {
protected:
    static constexpr int W = 64, H = 32;
    void SetUp() override {
        UIFixture::SetUp();
        Engine::Render::Start({Engine::Render::DeviceMode::Headless, W, H});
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
            bool white = q[0] > 128 && q[1] > 128;
            if (!white) continue;
            if (x >= 30 && x < 60)
                ++inked;
            else
                ++inkedOutsideLabel;
        }
    EXPECT_GT(inked, 20) << "the glyph's strokes";
    EXPECT_EQ(inkedOutsideLabel, 0) << "ink stays inside the label";
}

TEST_F(UIScreenTest, APanelsDesignResolutionScalesTheStageToTheScreen) {
    // A 128x64 design on the 64x32 screen: everything at half size.
    std::filesystem::create_directories(data() / "ui");
    std::ofstream(data() / "ui" / "Hud.ui.json") << R"({"name": "Hud", "designResolution": [128, 64], "items": [
        {"name": "Main", "width": 128, "height": 64, "opaque": false, "children": [
          {"name": "ok", "kind": "button", "x": 20, "y": 10, "width": 40, "height": 20, "background": "#ff0000ff"}]}]})";
    auto panel = std::make_unique<UIPanel>();
    panel->packagePath = "ui/Hud.ui.json";
    panel->componentName = "Main";
    auto* attached = static_cast<UIPanel*>(Engine::GameObject::Create("Hud")->Attach(std::move(panel)));
    ASSERT_NE(attached->ui(), nullptr);
    EXPECT_FLOAT_EQ(UIRoot::inst()->contentScaleFactor(), 0.5f);
    EXPECT_FLOAT_EQ(UIRoot::inst()->width, 128) << "the stage keeps the design's size";

    auto p = Frame();
    EXPECT_GT(At(p, 20, 10)[0], 240) << "the button's centre, (40, 20) in design pixels";
    EXPECT_GT(At(p, 11, 6)[0], 240);
    for (auto [x, y] : {std::pair{9, 10}, {31, 10}, {20, 4}, {20, 16}, {45, 20}})
        EXPECT_GT(At(p, x, y)[2], 240) << "outside the scaled button at " << x << "," << y;

    auto* ok = dynamic_cast<UIButton*>(attached->ui()->GetChild("ok"));
    int clicks = 0;
    ok->onClick.Add([&](EventContext&) { ++clicks; });
    Click(Engine::Vector2{20, H - 10}); // the scaled centre, in screen pixels
    EXPECT_EQ(clicks, 1);
    Click(Engine::Vector2{45, H - 20}); // the design centre, unscaled: beside the button
    EXPECT_EQ(clicks, 1);

    // A resize to the design's own size: scale 1, and the pointer follows.
    Engine::Screen::SetSize(128, 64);
    Step();
    EXPECT_FLOAT_EQ(UIRoot::inst()->contentScaleFactor(), 1.0f);
    Click(Engine::Vector2{45, 64 - 20});
    EXPECT_EQ(clicks, 2);
}

} // namespace
} // namespace UITest
