/*
 * Drives the developer console the way a user would: windows are registered, the console is
 * started, controls are pressed by their label, and the outcome is read from the console's state,
 * the log, the drawn texts or the pixels. The window list and the selected index live in
 * DeveloperConsole itself, and tests reach a window by its position in the sorted list.
 * Registration has to come before the start, and a control of an open window can be pressed only
 * after OpenConsole. All tests run on the Null device or none, except the last, which reads pixels
 * back.
 */
#include "ConsoleDriver.h"
#include "console/AppInfoWindow.h"
#include "console/ConsoleGUI.h"
#include "console/DeveloperConsole.h"
#include "console/GameLogWindow.h"
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Input.h"
#include "engine/core/Screen.h"
#include "engine/render/Graphics.h"
#include "engine/render/Texture.h"
#include "support/EngineFixture.h"
#include "support/Pictures.h"

#include <stdexcept>

using namespace Engine;
using namespace VFramework::Console;
using Engine::Gui::GUI;

namespace {

// A game-side window between the application details and the resources.
class ProbeWindow : public IConsoleWindow {
public:
    // Static, so a test can read them without reaching the instance the console made. They are not
    // reset between tests, so draws are measured as a difference.
    static inline int drawn = 0, released = 0;
    void OnGUI() override { ++drawn; }
    void Release() override { ++released; }
};

// Game-side windows that fail: one cannot be made, one fails to release.
class BrokenWindow : public IConsoleWindow {
public:
    // Throws while the console is making its windows, so there is never an instance to draw or
    // release.
    BrokenWindow() { throw std::runtime_error("no window today"); }
    void OnGUI() override {}
    void Release() override {}
};
class FailingReleaseWindow : public IConsoleWindow {
public:
    void OnGUI() override {}
    void Release() override { throw std::runtime_error("release failed"); }
};

class ConsoleTest : public ConsoleTesting::ConsoleDriver<Parlor::Testing::EngineFixture> {
protected:
    void Open(Render::DeviceMode mode, int w, int h) {
        // Order 102 places the probe after the application details and before the resources, at
        // index 2.
        RegisterConsoleWindow<ProbeWindow>("Parlor.Game", "Game.ProbeWindow", {"探针", 102});
        StartConsole(mode, w, h, "Parlor.Game");
    }
    // Both casts are unchecked and rest on the sort order alone: a game window sorted ahead of
    // these two would shift the indexes and make the cast wrong.
    GameLogWindow& LogWindow() { return *static_cast<GameLogWindow*>(DeveloperConsole::_wrappers[0].Instance.get()); }
    AppInfoWindow& AppWindow() { return *static_cast<AppInfoWindow*>(DeveloperConsole::_wrappers[1].Instance.get()); }
};

TEST_F(ConsoleTest, WindowsAreSortedByOrderAndTheMissingBackgroundIsAWarning) {
    Open(Render::DeviceMode::Null, 1280, 720);
    // Comparing the whole vector pins order and count together; the other tests index windows by
    // these positions.
    EXPECT_EQ(DeveloperConsole::_toolbarTitles, (std::vector<std::string>{"游戏日志", "应用详情", "探针", "资源系统"}));
    EXPECT_TRUE(log.Contains("Not found console_background texture in Resources folder."));
    EXPECT_EQ(DeveloperConsole::_showIndex, 0);
}

TEST_F(ConsoleTest, AMarkedClassThatIsNoWindowStopsStartUp) {
    Render::Start({Render::DeviceMode::Null, 64, 64});
    // The descriptor carries the console attribute, but nothing in it ties the class to
    // IConsoleWindow.
    TypeDesc d{.module = "Parlor.Game", .fullName = "Game.NotAWindow", .attributes = {ConsoleAttribute::Name}};
    TypeRegistry::Add(d);
    // Caught by hand because the message is checked too. FAIL returns from the test, so the check
    // on the wrappers runs only after an exception.
    try {
        DeveloperConsole::Initialize("Parlor.Game");
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "class Game.NotAWindow must inherit from VFramework.Console.IConsoleWindow.");
    }
    EXPECT_TRUE(DeveloperConsole::_wrappers.empty());
}

TEST_F(ConsoleTest, AGameWindowThatThrowsIsLoggedAndTheConsoleGoesOn) {
    RegisterConsoleWindow<BrokenWindow>("Parlor.Game", "Game.BrokenWindow", {"坏窗", 99});
    RegisterConsoleWindow<FailingReleaseWindow>("Parlor.Game", "Game.FailingReleaseWindow", {"失败", 102});
    StartConsole(Render::DeviceMode::Null, 1280, 720, "Parlor.Game");
    // Three built-in titles and one game title: the window that threw leaves no gap, so the
    // failing one sits at index 2.
    EXPECT_EQ(DeveloperConsole::_toolbarTitles, (std::vector<std::string>{"游戏日志", "应用详情", "失败", "资源系统"}));
    EXPECT_TRUE(log.Contains("no window today"));
    OpenConsole();
    Press("失败");
    // Release reaches only the selected window, so without this selection the throw below would
    // not be exercised.
    ASSERT_EQ(DeveloperConsole::_showIndex, 2);
    EXPECT_NO_THROW(DeveloperConsole::Release()) << "the launcher's tear-down must go on";
    EXPECT_TRUE(log.Contains("release failed"));
}

TEST_F(ConsoleTest, StylesScaleWithThePortraitOrLandscapeScreen) {
    struct Case {
        int w, h;
        float xSize, scrollbarHeight, buttonHeight;
        int xFont, buttonFont, richFont;
    };
    // Landscape sizes are 1.2 times the portrait ones, with fonts in whole numbers: 40 gives 48
    // and 30 gives 36, while 38 gives 45.6 and so 46, 28 gives 33.6 and so 34, 24 gives 28.8 and
    // so 29.
    for (Case c : {Case{1080, 2340, 40, 30, 40, 38, 28, 24}, Case{2340, 1080, 48, 36, 48, 46, 34, 29}}) {
        // The styles are computed once and guarded by this flag; without clearing it the second
        // case would still see the first one's sizes.
        ConsoleGUI::_initGlobalStyle = false;
        Screen::SetSize(c.w, c.h);
        ConsoleGUI::InitGlobalStyle();
        EXPECT_EQ(ConsoleGUI::XStyle.fixedWidth, c.xSize) << c.w;
        EXPECT_EQ(ConsoleGUI::XStyle.fixedHeight, c.xSize) << c.w;
        EXPECT_EQ(ConsoleGUI::XStyle.fontSize, c.xFont) << c.w;
        EXPECT_EQ(ConsoleGUI::HorizontalScrollbarStyle.fixedHeight, c.scrollbarHeight) << c.w;
        EXPECT_EQ(ConsoleGUI::ButtonStyle.fixedHeight, c.buttonHeight) << c.w;
        EXPECT_EQ(ConsoleGUI::ButtonStyle.fontSize, c.buttonFont) << c.w;
        EXPECT_EQ(ConsoleGUI::RichLabelFontSize, c.richFont) << c.w;
    }
    Screen::SetSize(2340, 1080);
    ConsoleGUI::InitGlobalStyle(); // once per run: a turned screen keeps the sizes
    EXPECT_EQ(ConsoleGUI::ButtonStyle.fixedHeight, 48);
}

TEST_F(ConsoleTest, ClosedConsoleButtonIs40By40OnAPortraitPhone) {
    Open(Render::DeviceMode::Null, 1080, 2340);
    Rect x;
    // Looked up before OpenConsole, so this is the button of the closed console. Its 40 is the
    // portrait size from the style test.
    ASSERT_TRUE(GUI::FindControl("X", x));
    EXPECT_EQ(x.x, 25);
    EXPECT_EQ(x.y, 25);
    EXPECT_EQ(x.width, 40);
    EXPECT_EQ(x.height, 40);
    OpenConsole();
    Press("X"); // the toolbar's close button
    EXPECT_FALSE(DeveloperConsole::_visible);
}

TEST_F(ConsoleTest, LogKeepsTheNewest2000AndCountsEverything) {
    Open(Render::DeviceMode::Null, 1280, 720);
    auto& w = LogWindow();
    for (int i = 1; i <= 4; ++i) Debug::Log("m" + std::to_string(i));
    Debug::Write(LogType::Error, "boom", "at f()");
    Debug::LogWarning("careful");
    // Numbers start at 1 and indexes at 0, so after m1 to m4 the error is number 5 at index 4. Its
    // stack follows on a new line.
    EXPECT_EQ(w._logs[4]->Log, "[5]boom\nat f()");
    EXPECT_EQ(w._logs[5]->Log, "[6]careful");
    // Brings the total to 2001, one over the limit, so exactly one line, m1, is dropped.
    for (int i = 7; i <= 2001; ++i) Debug::Log("m" + std::to_string(i));
    ASSERT_EQ(w._logs.size(), 2000u);
    EXPECT_EQ(w._logs.front()->Log, "[2]m2");
    EXPECT_EQ(w._logs.back()->Log, "[2001]m2001");
    // 2001 messages less one warning and one error: the dropped m1 is still counted, otherwise
    // this would be 1998.
    EXPECT_EQ(w._logCount, 1999);
    EXPECT_EQ(w._warinngCount, 1);
    EXPECT_EQ(w._errorCount, 1);

    GUI::RecordTexts(true);
    OpenConsole();
    const auto& texts = GUI::DrawnTexts();
    ASSERT_FALSE(texts.empty());
    // rfind with position 0 is a prefix test: the first drawn line is the oldest one kept.
    EXPECT_EQ(texts.front().rfind("[2]", 0), 0u) << texts.front();
    EXPECT_LT(texts.size(), 200u) << "only the lines in view are drawn";

    Press("Clear");
    EXPECT_TRUE(w._logs.empty());
    EXPECT_EQ(w._totalCount + w._logCount + w._warinngCount + w._errorCount, 0);
}

TEST_F(ConsoleTest, HiddenWarningsStillCountAndSearchMatchesCase) {
    Open(Render::DeviceMode::Null, 1280, 720);
    auto& w = LogWindow();
    Debug::LogWarning("Hello warning");
    Debug::Log("hello log");
    GUI::RecordTexts(true);
    OpenConsole();
    // The label contains the count, so the button must be pressed by its current text: Warning(1)
    // here, Warning(2) after the next warning.
    Press("Warning(1)");
    EXPECT_FALSE(w._showWarning);
    Debug::LogWarning("another");
    Step(2);
    EXPECT_EQ(w._warinngCount, 2);
    ASSERT_EQ(GUI::DrawnTexts().size(), 1u);
    // The number is given on arrival, so the line stays [2] although the warning before it is
    // hidden.
    EXPECT_EQ(GUI::DrawnTexts()[0], "[2]hello log");

    Press("Warning(2)"); // warnings back on
    // Gives the search field the focus, so that the injected text lands in it.
    Press("##field");
    Input::InjectText("Hello");
    Step(2);
    EXPECT_EQ(w._filterKey, "Hello");
    ASSERT_EQ(GUI::DrawnTexts().size(), 1u) << "\"hello log\" differs in case only";
    EXPECT_EQ(GUI::DrawnTexts()[0], "[1]Hello warning");
}

TEST_F(ConsoleTest, TimeScaleButtonsStepThroughTheTable) {
    Open(Render::DeviceMode::Null, 1280, 720);
    OpenConsole();
    Press("应用详情");
    ASSERT_EQ(DeveloperConsole::_showIndex, 1);
    Step(2);
    // The start is level 5, scale 1, so five presses reach level 0. The buttons keep working at
    // scale 0, since presses do not depend on game time.
    for (int i = 0; i < 5; ++i) Press("-");
    EXPECT_EQ(Time::timeScale(), 0) << "the game stops";
    Press("-");
    EXPECT_EQ(AppWindow()._timeScaleLevel, 0);
    Press("Reset");
    EXPECT_EQ(Time::timeScale(), 1);
    Press("-");
    EXPECT_FLOAT_EQ(Time::timeScale(), 0.8f);
    // From level 4 five presses reach level 9; the sixth already has to stop at the top.
    for (int i = 0; i < 6; ++i) Press("+");
    EXPECT_EQ(AppWindow()._timeScaleLevel, 9);
    Press("+");
    EXPECT_EQ(Time::timeScale(), 5) << "level 9 is the top";
    float table[] = {0, 0.2f, 0.4f, 0.6f, 0.8f, 1, 2, 3, 4, 5};
    for (int level = 0; level < 10; ++level) {
        AppInfoWindow::SetTimeScale(level);
        EXPECT_FLOAT_EQ(Time::timeScale(), table[level]) << level;
    }
}

TEST_F(ConsoleTest, ElapsedTimeCountsDaysHoursMinutesOfRealTime) {
    Open(Render::DeviceMode::Null, 320, 240);
    double start = Time::realtimeSinceStartup();
    Time::SetTimeScale(0); // real time, not game time
    // Subtracting the time already passed makes the clock read 90061 seconds: one day, one hour,
    // one minute and one second. The odd second is not shown.
    Time::AdvanceVirtual(86400 + 3600 + 60 + 1 - start);
    EXPECT_EQ(AppInfoWindow::GetElapseTime(), "1天1小时1分");
}

TEST_F(ConsoleTest, ToolbarSelectsAWindowAndReleaseReleasesOnlyIt) {
    Open(Render::DeviceMode::Null, 1280, 720);
    OpenConsole();
    Press("探针");
    EXPECT_EQ(DeveloperConsole::_showIndex, 2);
    // Three steps must add exactly three draws: the selected window is drawn once a frame.
    int before = ProbeWindow::drawn;
    Step(3);
    EXPECT_EQ(ProbeWindow::drawn, before + 3);
    Debug::Log("kept");
    // Taken after a line was logged, so the later comparison is not merely zero with zero.
    size_t logs = LogWindow()._logs.size();
    DeveloperConsole::Release();
    EXPECT_EQ(ProbeWindow::released, 1);
    EXPECT_EQ(LogWindow()._logs.size(), logs) << "the log window is not the selected one";
    // The first press closes the console and the second opens it again.
    Press("X");
    Press("X");
    EXPECT_EQ(DeveloperConsole::_showIndex, 2) << "the selection survives closing";
}

TEST_F(ConsoleTest, OpenConsoleDrawsItsToolbar) {
    constexpr int W = 1280, H = 720;
    Open(Render::DeviceMode::Headless, W, H);
    // Without a GL context the test fails here instead of passing without having looked at a
    // pixel.
    ASSERT_FALSE(Render::Device::IsNull()) << "no headless GL context on this machine";
    Debug::LogWarning("a warning line");
    Debug::Write(LogType::Error, "an error line", "stack");
    OpenConsole();
    Parlor::Testing::Picture screen = Parlor::Testing::ReadScreen();
    // The lambda below uses GUI coordinates directly as pixel positions, which holds only while
    // the picture has the screen's size.
    ASSERT_EQ(screen.width, W);
    Parlor::Testing::KeepPicture(screen, "console.png");
    auto at = [&](float x, float y) { // GUI space, rows top first
        auto c = screen.At(int(x), int(y));
        return std::array<int, 3>{c.r, c.g, c.b};
    };
    for (const char* title : {"游戏日志", "应用详情", "资源系统"}) {
        Rect r;
        ASSERT_TRUE(GUI::FindControl(title, r)) << title;
        // Two pixels inside the corner lies on the fill, clear of the centred title.
        auto edge = at(r.x + 2, r.y + 2);
        EXPECT_GT(edge[2], 60) << title << ": the button's fill";
        // Counts pixels with both red and green above 200, which the fill alone must not reach.
        int bright = 0; // the title's glyphs
        for (float x = r.x; x < r.x + r.width; ++x)
            for (float y = r.y; y < r.y + r.height; ++y) bright += at(x, y)[0] > 200 && at(x, y)[1] > 200;
        EXPECT_GT(bright, 10) << title << ": its text is drawn";
    }
}

} // namespace
