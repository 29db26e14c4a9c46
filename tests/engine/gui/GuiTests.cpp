/*
 * Runs the immediate-mode GUI through whole frames on a headless screen and checks what it draws
 * and how it answers input. Each GUI test hands a lambda to a component whose OnGUI calls it,
 * steps a few frames so that the controls exist, then injects mouse, key or text input. Results
 * come back through locals the lambda captures, through pixels read from the screen, or through
 * the rectangles under which controls can be found by name. The rich text test needs no engine and
 * compares the parser's runs directly.
 */
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Input.h"
#include "engine/gui/Gui.h"
#include "engine/render/Graphics.h"
#include "engine/render/Texture.h"
#include "support/EngineFixture.h"
#include "support/Pictures.h"

#include <SDL.h>

#include <cstdlib>

using namespace Engine;
using namespace Engine::Gui;

namespace {

// A behaviour whose OnGUI runs the test's drawing.
class Drawer : public Behaviour {
public:
    // The tests' lambdas capture locals by reference, so no frame may call this after the test
    // body has returned.
    std::function<void()> draw;
    void OnGUI() override {
        // Calling an empty std::function throws, and frames may run before a test has set one.
        if (draw) draw();
    }
};

class GuiTest : public Parlor::Testing::EngineFixture {
protected:
    static constexpr int W = 320, H = 240;
    void SetUp() override {
        EngineFixture::SetUp();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without a
        // screen.
        ASSERT_TRUE(Parlor::Testing::StartHeadless(W, H));
        drawer = GameObject::Create("gui")->AddComponent<Drawer>();
    }
    // GUI-space point (y down) to the input's screen point (y up).
    static glm::vec2 ScreenPoint(float x, float y) { return {x, H - y}; }
    // Press and release fall in separate frames, so the GUI sees the button go down and then up.
    // The lambda therefore runs for two frames per click.
    void Click(float x, float y) {
        Input::InjectMouseMove(ScreenPoint(x, y));
        Input::InjectMouseButton(0, true);
        Step();
        Input::InjectMouseButton(0, false);
        Step();
    }
    Drawer* drawer = nullptr;
};

TEST_F(GuiTest, ButtonDrawsInItsRectangleAndTakesAnInjectedClick) {
    int presses = 0;
    drawer->draw = [&] {
        if (GUI::Button(Rect(100, 60, 120, 80), "Press", GUI::skin().button)) ++presses;
    };
    Step(2);
    // The inside probe lies 10 units from the button's left and bottom edges, away from its
    // middle. The outside probe sits near the bottom left corner of the screen, well below the
    // button.
    std::vector<uint8_t> inside, outside;
    std::string error;
    // ReadPixels counts rows from the bottom: GUI y 100 is screen y H - 100.
    ASSERT_TRUE(Render::ReadPixels(110, H - 130, 1, 1, inside, error)) << error;
    ASSERT_TRUE(Render::ReadPixels(20, 20, 1, 1, outside, error)) << error;
    EXPECT_GT(inside[2], 80) << "the button's fill (blue-ish) is there";
    EXPECT_LT(outside[0] + outside[1] + outside[2], 30) << "outside the button the screen stays dark";

    Rect found;
    ASSERT_TRUE(GUI::FindControl("Press", found));
    EXPECT_FLOAT_EQ(found.x, 100);
    EXPECT_FLOAT_EQ(found.y, 60);
    Click(30, 30);
    EXPECT_EQ(presses, 0) << "a click beside the button misses it";
    Click(160, 100);
    // Exactly one: the button reports the click in a single frame, though it is drawn in both
    // frames of Click.
    EXPECT_EQ(presses, 1);
}

TEST_F(GuiTest, WindowContentThatThrowsIsLoggedAndThePassGoesOn) {
    int pressed = 0;
    drawer->draw = [&] {
        GUI::Window(
            0, Rect(10, 10, 200, 150),
            [](int) {
                // Left open on purpose: the throw skips EndHorizontal, and the button after the
                // window must still be placed and take clicks.
                GUILayout::BeginHorizontal();
                throw std::runtime_error("content failed");
            },
            "");
        if (GUI::Button(Rect(230, 10, 60, 40), "After", GUI::skin().button)) ++pressed;
    };
    Step(2);
    // At least one, since the content throws again in each frame it is drawn.
    EXPECT_GE(log.Count("content failed"), 1);
    Click(260, 30);
    EXPECT_EQ(pressed, 1);
}

TEST_F(GuiTest, LayoutRowsToolbarAndTextFieldTakeInput) {
    int selected = 0;
    std::string text = "ab";
    // A copy, so the fixed height doesn't reach the shared skin.
    GUIStyle style = GUI::skin().button;
    style.fixedHeight = 30;
    drawer->draw = [&] {
        GUI::Window(
            0, Rect(0, 0, W, H),
            [&](int) {
                GUILayout::BeginHorizontal();
                GUILayout::Space(20);
                // The choice and the text live in the test's locals: each frame passes the old
                // value in and stores what comes back.
                selected = GUILayout::Toolbar(selected, {"One", "Two", "Three"}, style);
                GUILayout::EndHorizontal();
                text = GUILayout::TextField(text, GUI::skin().textField, 150);
            },
            "");
    };
    Step(2);
    Rect one, two, field;
    ASSERT_TRUE(GUI::FindControl("One", one));
    ASSERT_TRUE(GUI::FindControl("Two", two));
    ASSERT_TRUE(GUI::FindControl("##field", field));
    EXPECT_FLOAT_EQ(one.y, two.y) << "a horizontal group keeps one row";
    // The allowance of 1 lets neighbours touch or overlap by a hair through rounding.
    EXPECT_GT(two.x, one.x + one.width - 1);
    EXPECT_GT(field.y, one.y + one.height - 1) << "after the row the next item starts below";
    EXPECT_FLOAT_EQ(one.height, 30);
    Click(two.x + 5, two.y + 5);
    EXPECT_EQ(selected, 1);
    Click(field.x + 5, field.y + 5);
    // The second character takes three bytes in UTF-8, so this also shows that input isn't cut
    // into single bytes.
    Input::InjectText("c中");
    Step(2);
    EXPECT_EQ(text, "c中ab") << "the click put the caret before the first character";
}

// The window route's clipboard, through SDL's dummy video driver (its
// clipboard lives in the process); keys still come from the input layer.
TEST_F(GuiTest, TextFieldsCopyAndPasteThroughTheWindowsClipboard) {
    // SDL reads this when its video subsystem starts, so it has to be set before the call below.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    struct Window { // detached and gone whatever the test's outcome
        SDL_Window* w = SDL_CreateWindow("clipboard", 0, 0, W, H, SDL_WINDOW_HIDDEN);
        ~Window() {
            // The GUI lets go of the window before it is destroyed, so it never holds a dead
            // pointer.
            GUI::AttachWindow(nullptr);
            if (w) SDL_DestroyWindow(w);
            SDL_Quit();
        }
    } window;
    ASSERT_NE(window.w, nullptr) << SDL_GetError();
    GUI::AttachWindow(window.w);
    std::string text = "copy me";
    drawer->draw = [&] {
        GUI::Window(
            0, Rect(0, 0, W, H), [&](int) { text = GUILayout::TextField(text, GUI::skin().textField, 200); }, "");
    };
    // Both keys are down for one frame and up for the next, so a following chord counts as a new
    // press.
    auto chord = [&](const char* key) { // ctrl + key
        Input::InjectKey("left ctrl", true);
        Input::InjectKey(key, true);
        Step();
        Input::InjectKey(key, false);
        Input::InjectKey("left ctrl", false);
        Step();
    };
    Step(2);
    Rect field;
    ASSERT_TRUE(GUI::FindControl("##field", field));
    Click(field.x + 5, field.y + 5);
    // Selects the whole text, which the copy then puts on the clipboard.
    chord("a");
    chord("c");
    char* copied = SDL_GetClipboardText();
    EXPECT_STREQ(copied, "copy me");
    // SDL hands over an allocated string, which the caller must free with SDL_free.
    SDL_free(copied);

    SDL_SetClipboardText(" pasted");
    // End drops the selection and moves the caret behind the last character; otherwise the paste
    // would replace the selected text.
    Input::InjectKey("end", true);
    Step();
    Input::InjectKey("end", false);
    chord("v");
    EXPECT_EQ(text, "copy me pasted");
}

TEST(RichText, TagsNestAndBadTagsStayText) {
    struct Case {
        std::string in;
        std::vector<std::tuple<std::string, int, unsigned, bool>> runs; // text, size, colour, break
    };
    // Size 0 and colour 0 mean that no tag set them. Colours are packed as red, green, blue, alpha
    // from the top byte down, so #123 doubles its digits to 112233 and gets alpha ff. The break
    // flag marks a run that starts a new line.
    std::vector<Case> cases = {
        {"plain", {{"plain", 0, 0, false}}},
        {"<size=24><color=white>a</color></size>", {{"a", 24, 0xffffffff, false}}},
        {"<color=red>x<color=#00ff00>y</color>z</color>",
         {{"x", 0, 0xff0000ff, false}, {"y", 0, 0x00ff00ff, false}, {"z", 0, 0xff0000ff, false}}},
        {"<size=x>a", {{"<size=x>a", 0, 0, false}}},
        {"a</color>", {{"a</color>", 0, 0, false}}},
        {"<color=#123>q", {{"q", 0, 0x112233ff, false}}},
        {"one\ntwo", {{"one", 0, 0, false}, {"two", 0, 0, true}}},
    };
    for (auto& c : cases) {
        auto runs = ParseRichText(c.in);
        // Fatal, because the loop below indexes both lists by the same count.
        ASSERT_EQ(runs.size(), c.runs.size()) << c.in;
        for (size_t i = 0; i < runs.size(); ++i) {
            auto [text, size, color, brk] = c.runs[i];
            EXPECT_EQ(runs[i].text, text) << c.in;
            EXPECT_EQ(runs[i].size, size) << c.in;
            EXPECT_EQ(runs[i].color, color) << c.in;
            EXPECT_EQ(runs[i].lineBreak, brk) << c.in;
        }
    }
}

} // namespace
