// Scripted labels drawn through the GL backend: their glyphs are on screen,
// in the label's colour or the GUI's tint, inside the label's rectangle.
#include "LuaTestSupport.h"
#include "engine/core/Screen.h"
#include "support/Pictures.h"

namespace LuaTest {
namespace {

class ScriptGuiPictureTest : public ScriptFixture {
protected:
    static constexpr int W = 320, H = 200;
    void SetUp() override {
        ScriptFixture::SetUp();
        ASSERT_TRUE(Parlor::Testing::StartHeadless(W, H));
        Engine::Screen::SetSize(W, H);
    }
};

TEST_F(ScriptGuiPictureTest, ScriptedLabelsAreDrawnInTheirColourOrTheTint) {
    Run(R"lua(
        local style = Engine.GUIStyle(Engine.GUI.skin.label)
        style.fontSize = 48
        style.richText = true
        local go = Engine.GameObject.Create("gui")
        go:AddComponent("GUICallback").onGUI = function()
            Engine.GUI.Label(Engine.Rect(20, 40, 280, 80), "<color=#00ff00>游戏 Go</color>", style)
            Engine.GUI.color = Engine.Color(1, 0, 0, 1) -- white text, tinted red
            Engine.GUI.Label(Engine.Rect(20, 140, 280, 50), "Tinted")
            Engine.GUI.color = Engine.Color(1, 1, 1, 1)
        end
    )lua");
    Step(3); // the first pass adds the characters to the font
    Parlor::Testing::Picture screen = Parlor::Testing::ReadScreen();
    ASSERT_EQ(screen.width, W);
    Parlor::Testing::KeepPicture(screen, "script_gui.png");
    const std::vector<uint8_t>& px = screen.rgba;
    int inside = 0, outside = 0, red = 0, other = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint8_t* p = &px[(size_t(y) * W + x) * 4]; // rows top first
            bool green = p[1] > 200 && p[0] < 60 && p[2] < 60;
            bool inRect = x >= 20 && x < 300 && y >= 40 && y < 120;
            if (green) ++(inRect ? inside : outside);
            // Glyph edges blend into the dark: judge by the dominant channel.
            bool greenish = p[1] > p[0] + 20 && p[1] > p[2] + 20;
            bool reddish = p[0] > p[1] + 20 && p[0] > p[2] + 20;
            red += reddish && p[0] > 200 && y >= 140 && y < 190;
            if (!greenish && !reddish && p[0] + p[1] + p[2] > 150) ++other;
        }
    EXPECT_GT(inside, 300) << "three CJK and Latin glyphs at 48 pixels cover many pixels";
    EXPECT_EQ(outside, 0) << "nothing green outside the label's rectangle";
    EXPECT_GT(red, 30) << "the tinted label is red";
    EXPECT_EQ(other, 0) << "no pixels of another colour: neither the tag as text nor an untinted label";
}

} // namespace
} // namespace LuaTest
