// The immediate-mode GUI from the scripts: their GUI pass, controls in
// rectangles and in layout, styles copied from the skin, tint and enabled
// state, and a failing pass that leaves the next one whole.
#include "LuaTestSupport.h"
#include "engine/core/Input.h"
#include "engine/core/Screen.h"
#include "engine/gui/Gui.h"

namespace LuaTest {
namespace {

using Engine::Input;
using Engine::Rect;
using Engine::Gui::GUI;

// Drives the immediate-mode GUI from Lua and checks it without reading pixels: controls are looked
// up by their text and clicked with injected mouse input. A test hands Draw a chunk that defines a
// global function draw, steps so that its controls exist, then uses Control for rectangles, Press
// for clicks and Number for the values the script stored. GUI rectangles count y downwards while
// injected mouse positions count it upwards, so each position is flipped with H.
class ScriptGuiTest : public ScriptFixture {
protected:
    static constexpr int W = 640, H = 480;
    void SetUp() override {
        ScriptFixture::SetUp();
        Engine::Screen::SetSize(W, H);
    }
    // A scene object whose GUI pass is the chunk's function `draw`.
    void Draw(const std::string& setup) {
        // Setup and hookup run as one chunk, and onGUI takes the function that draw holds at that
        // moment. A second call may therefore redefine draw without changing the first object's
        // pass.
        Run(setup + R"lua(
            local go = Engine.GameObject.Create("gui" .. tostring(math.random(1 << 30)))
            go:AddComponent("GUICallback").onGUI = draw
        )lua");
    }
    // Works only once a step has drawn the control. If it is not found, the failure is recorded
    // and the test carries on with a default rectangle. Controls without a caption go by names
    // such as "##field".
    Rect Control(const std::string& text) {
        Rect r;
        EXPECT_TRUE(GUI::FindControl(text, r)) << text << " is not on screen";
        return r;
    }
    // A press and release at the middle of the control (GUI space, y down).
    void Press(const std::string& text) {
        Rect r = Control(text);
        // For a control at (20, 30) of size 100 by 40 the middle is (70, 50) in GUI space,
        // injected as (70, 430).
        Input::InjectMouseMove({r.x + r.width / 2, H - (r.y + r.height / 2)});
        Input::InjectMouseButton(0, true);
        // A step after each half puts press and release into different frames.
        Step();
        Input::InjectMouseButton(0, false);
        Step();
    }
    // A number the scripts left in a global (an expression: "scroll.y").
    double Number(const std::string& expression) {
        // The expression is evaluated in Lua and parked in a global, which the C API then reads;
        // the pop leaves the stack as it was. lua_tonumber gives 0 for nil and booleans, so flags
        // are tested with an assert in Lua instead.
        Run("__number = " + expression);
        lua_State* L = env->L();
        lua_getglobal(L, "__number");
        double v = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return v;
    }
};

TEST_F(ScriptGuiTest, AScriptedButtonTakesAnInjectedClickAndDisabledOnesDoNot) {
    // The script counts clicks rather than setting a flag, so a click reported twice would show as
    // 2. The enabled state is switched back at the end of the pass, keeping it to the one button.
    Draw(R"lua(
        pressed, locked = 0, 0
        function draw()
            if Engine.GUI.Button(Engine.Rect(20, 30, 100, 40), "Press") then pressed = pressed + 1 end
            Engine.GUI.enabled = false
            if Engine.GUI.Button(Engine.Rect(200, 30, 100, 40), Engine.GUIContent("Locked")) then locked = locked + 1 end
            Engine.GUI.enabled = true
        end
    )lua");
    Step(2);
    Rect r = Control("Press");
    EXPECT_EQ(r.x, 20);
    EXPECT_EQ(r.y, 30);
    EXPECT_EQ(r.width, 100);
    EXPECT_EQ(r.height, 40);
    Press("Press");
    Press("Locked");
    EXPECT_EQ(Number("pressed"), 1);
    EXPECT_EQ(Number("locked"), 0) << "GUI.enabled = false: the button takes no input";
}

TEST_F(ScriptGuiTest, LayoutPlacesStyledControlsAndReturnsWhatTheyEdit) {
    // The controls return the edited value and the script has to store it for the next pass, hence
    // the globals tab, text and on.
    Draw(R"lua(
        local style = Engine.GUIStyle(Engine.GUI.skin.button)
        style.fixedWidth, style.fixedHeight, style.fontSize = 90, 36, 30
        assert(Engine.GUI.skin.button.fixedWidth == 0, "a copy, not the skin's own")
        tab, text, on = 0, "ab", false
        function draw()
            local L = Engine.GUILayout
            L.BeginArea(Engine.Rect(40, 50, 400, 300))
            L.BeginHorizontal()
            L.Label("Name", L.Width(80))
            text = L.TextField(text, 5, L.Width(150))
            L.FlexibleSpace()
            L.Button("Right", style)
            L.EndHorizontal()
            L.Space(10)
            tab = L.Toolbar(tab, {"One", Engine.GUIContent("Two")}, L.Height(30))
            L.EndArea()
            on = Engine.GUI.Toggle(Engine.Rect(460, 50, 120, 30), on, "Sound")
        end
    )lua");
    Step(3); // the flexible space measures its row in one pass and uses it in the next
    Rect name = Control("Name"), right = Control("Right"), one = Control("One"), two = Control("Two");
    EXPECT_EQ(name.x, 40) << "the area's origin";
    EXPECT_EQ(name.y, 50);
    EXPECT_EQ(right.width, 90) << "the style's fixed size";
    EXPECT_EQ(right.height, 36);
    // The area starts at 40 and is 400 wide, so its right edge is at 440.
    EXPECT_NEAR(right.x + right.width, 440, 1) << "the flexible space pushes the button to the area's right edge";
    // The space is 10; comparing with 9 leaves a pixel for rounding.
    EXPECT_GT(one.y, right.y + right.height + 9) << "the toolbar starts below the row and the space";
    EXPECT_EQ(one.height, 30);
    EXPECT_GT(two.x, one.x);

    Press("Two");
    // Toolbar indices start at 0, so the second entry is 1.
    EXPECT_EQ(Number("tab"), 1);
    Press("Sound");
    Run("assert(on == true)");
    Rect field = Control("##field");
    // Two pixels inside the right edge, beyond the short text, so that the caret lands after "ab"
    // and the typed characters are appended.
    Input::InjectMouseMove({field.x + field.width - 2, H - (field.y + field.height / 2)});
    Input::InjectMouseButton(0, true);
    Step();
    Input::InjectMouseButton(0, false);
    // "ab" and "cdefg" would make seven characters; the field's limit cuts them to five.
    Input::InjectText("cdefg");
    Step(2);
    Run(R"(assert(text == "abcde", text))"); // at most 5 characters
}

TEST_F(ScriptGuiTest, RectControlsWindowsColumnsAndScrollViews) {
    // Forty lines are far more than a view 100 high can show, so there is something to scroll. The
    // window's function joins its id to the caption, which makes the button findable as "Top3".
    Draw(R"lua(
        value, scroll, lines = 0, Engine.Vector2(0, 0), {}
        for i = 1, 40 do lines[i] = "line " .. i end
        function draw()
            local G, L, R = Engine.GUI, Engine.GUILayout, Engine.Rect
            G.Box(R(10, 10, 100, 50), "Box")
            value = G.HorizontalSlider(R(10, 80, 200, 20), value, 0, 10)
            G.Window(3, R(300, 10, 300, 200), function(id)
                L.BeginVertical()
                L.Button("Top" .. id)
                L.Button("Bottom")
                L.EndVertical()
            end, "")
            L.BeginArea(R(10, 250, 280, 200))
            scroll = L.BeginScrollView(scroll, L.Height(100))
            for _, line in ipairs(lines) do L.Label(line) end
            L.EndScrollView()
            L.EndArea()
        end
    )lua");
    Step(2);
    Rect box = Control("Box"), top = Control("Top3"), bottom = Control("Bottom");
    EXPECT_EQ(box.x, 10);
    EXPECT_EQ(box.y, 10);
    EXPECT_EQ(box.width, 100);
    EXPECT_EQ(box.height, 50);
    EXPECT_GT(top.x, 300) << "inside the window, which got its id";
    EXPECT_EQ(bottom.x, top.x) << "a column stacks its items";
    EXPECT_GT(bottom.y, top.y + top.height - 1);

    Rect slider = Control("##slider");
    // Three quarters along a slider from 0 to 10 stands for 7.5.
    Input::InjectMouseMove({slider.x + slider.width * 0.75f, H - (slider.y + slider.height / 2)});
    Input::InjectMouseButton(0, true);
    Step();
    Input::InjectMouseButton(0, false);
    Step();
    EXPECT_NEAR(Number("value"), 7.5, 0.8);

    // Taken before the wheel moves, as the base for the comparison at the end.
    float lineTop = Control("line 1").y;
    // GUI position (100, 300) lies inside the scroll view, which begins at (10, 250) and is 100
    // high, so the wheel acts on it. A negative wheel step raises scroll.y.
    Input::InjectMouseMove({100, H - 300});
    Input::InjectMouseScroll({0, -2});
    Step(2);
    Run("assert(scroll.y > 0, tostring(scroll))");
    EXPECT_NEAR(Control("line 1").y, lineTop - Number("scroll.y"), 1) << "the content moved by the scroll position";
}

TEST_F(ScriptGuiTest, AThrowingPassIsLoggedWithItsTracebackAndTheNextFrameWorks) {
    // The first call throws with an area and a row still open; later calls get through and reach
    // the "After" button.
    Draw(R"lua(
        frame, after = 0, 0
        function draw()
            frame = frame + 1
            Engine.GUILayout.BeginArea(Engine.Rect(0, 0, 200, 200))
            Engine.GUILayout.BeginHorizontal()
            Engine.GUILayout.Button("Inner")
            if frame == 1 then error("the pass failed") end
            Engine.GUILayout.EndHorizontal()
            Engine.GUILayout.EndArea()
            if Engine.GUI.Button(Engine.Rect(300, 10, 80, 30), "After") then after = after + 1 end
        end
    )lua");
    // A second object whose pass runs in the same frame, to show whether the open groups leak into
    // it.
    Draw(R"lua(
        function draw() Engine.GUILayout.Button("Other") end
    )lua");
    Step();
    ASSERT_EQ(log.Count("the pass failed"), 1);
    bool traced = false;
    // The traceback may stand in the message or in the separate stack trace, so both are searched
    // as one text.
    for (const auto& line : log.lines)
        if (line.message.find("the pass failed") != std::string::npos)
            traced = (line.message + line.stackTrace).find("stack traceback") != std::string::npos;
    EXPECT_TRUE(traced) << "the script's traceback is logged";
    Rect other = Control("Other");
    // In a row left open the button would stand to the right of "Inner", not at 0.
    EXPECT_EQ(other.x, 0) << "the next caller starts outside what the failed one left open";
    // Brings the first object's second pass, the first one to draw "After"; Press could not find
    // it earlier.
    Step();
    Press("After");
    EXPECT_EQ(Number("after"), 1);
    EXPECT_EQ(log.Count("without Begin"), 0) << "no group was left unbalanced";
    EXPECT_EQ(log.Count("the pass failed"), 1);
}

TEST_F(ScriptGuiTest, APassWhoseScriptsAreGoneDrawsNothingAndLogsNothing) {
    // The object survives scene loads and holds a Lua function, so its callback component is still
    // there when the script environment goes.
    Run(R"lua(
        function draw() Engine.GUI.Button(Engine.Rect(0, 0, 50, 20), "Kept") end
        local go = Engine.GameObject.Create("kept")
        local cb = go:AddComponent("GUICallback")
        cb.onGUI = draw
        assert(cb.onGUI == draw, "the function reads back as itself")
        Engine.Object.DontDestroyOnLoad(go)
    )lua");
    Step(2);
    Rect r;
    EXPECT_TRUE(GUI::FindControl("Kept", r));
    // From here on Run and Number cannot be used, since they need the environment. The test asks
    // GUI::FindControl directly because Control would record the expected absence as a failure.
    env.reset(); // the game ended
    Step(2);
    EXPECT_FALSE(GUI::FindControl("Kept", r));
    EXPECT_EQ(log.CountOf(Engine::LogType::Exception), 0);
}

TEST_F(ScriptGuiTest, MisuseIsAScriptError) {
    EXPECT_NE(ErrorOf("Engine.GUI.Window(0, Engine.Rect(0, 0, 10, 10), nil, 'w')").find("a function(id)"),
              std::string::npos);
    EXPECT_NE(ErrorOf("Engine.GUILayout.Button('x', 42)").find("bad argument #2"), std::string::npos);
    // The tint is read back through the script and then set to white again, so that the red does
    // not stay behind as the current colour.
    Run(R"lua(
        local area = Engine.Screen.safeArea
        assert(area.width == 640 and area.height == 480, tostring(area))
        Engine.GUI.color = Engine.Color(1, 0, 0, 0.5)
        assert(Engine.GUI.color.r == 1 and Engine.GUI.color.g == 0 and Engine.GUI.color.a == 0.5)
        Engine.GUI.color = Engine.Color(1, 1, 1, 1)
    )lua");
}

} // namespace
} // namespace LuaTest
