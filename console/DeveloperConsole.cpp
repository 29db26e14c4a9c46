/*
 * Collects the console's windows from the type registry and draws them behind one toggle button.
 * Initialize fills the static lists, Draw picks between the closed button and the open window, and
 * DrawWindow passes control to the selected window. The wrappers and the toolbar titles must keep
 * the same order, because the selected index is used for both.
 */
#include "console/DeveloperConsole.h"

#include "console/AppInfoWindow.h"
#include "console/ConsoleGUI.h"
#include "console/GameLogWindow.h"
#include "console/ResourceWindow.h"
#include "engine/base/Debug.h"
#include "engine/content/Images.h"
#include "engine/core/Runtime.h"
#include "engine/core/Screen.h"
#include "framework/utility/AssemblyUtility.h"

#include <algorithm>

namespace VFramework::Console {

using Engine::Rect;
using Engine::Screen;
using Engine::Gui::GUI;
using Engine::Gui::GUILayout;
using Utility::AssemblyUtility;

void DeveloperConsole::RegisterWindows() {
    RegisterConsoleWindow<GameLogWindow>(FrameworkModule, "VFramework.Console.GameLogWindow", {"游戏日志", 100});
    RegisterConsoleWindow<AppInfoWindow>(FrameworkModule, "VFramework.Console.AppInfoWindow", {"应用详情", 101});
    RegisterConsoleWindow<ResourceWindow>(FrameworkModule, "VFramework.Console.ResourceWindow", {"资源系统", 103});
}

void DeveloperConsole::Initialize(const std::string& assemblyName) {
    RegisterWindows(); // registering again updates the entries in place
    // A missing texture costs only the background, since DrawWindow tests the pointer before using
    // it.
    _bgTexture = Engine::Images::LoadBuiltin("console_background");
    if (!_bgTexture)
        Engine::Debug::LogWarning(std::string("Not found ") + "console_background" + " texture in Resources folder.");
    std::vector<WindowWrapper> wrappers;
    for (const std::string& module : {std::string(FrameworkModule), assemblyName}) {
        auto types = AssemblyUtility::GetAssignableAttributeTypes(module, IConsoleWindow::FullName,
                                                                  ConsoleAttribute::Name, true);
        for (const Engine::TypeInfo* type : types) {
            auto attribute = std::any_cast<ConsoleAttribute>(type->staticMethods.at("ConsoleAttribute")({}));
            wrappers.push_back({type, attribute.Title, attribute.Order, nullptr});
        }
        // When the game's module is the framework's own, a second pass would list each window
        // twice.
        if (module == FrameworkModule && assemblyName == FrameworkModule) break;
    }
    // Lower orders come first, and equal ones stay as found, framework before game. A game window
    // with order 102 lands between the details (101) and the resources (103); one with order 100
    // follows the game log.
    std::stable_sort(wrappers.begin(), wrappers.end(),
                     [](const WindowWrapper& a, const WindowWrapper& b) { return a.CompareTo(b) < 0; });
    // A window of the game's module is not ours: one that fails to make is
    // logged and left out, and start-up goes on with the others.
    for (auto& w : wrappers) {
        try {
            w.Instance = std::any_cast<std::shared_ptr<IConsoleWindow>>(w.ClassType->staticMethods.at("Create")({}));
        } catch (const std::exception& e) {
            Engine::Debug::LogException(e);
        }
    }
    // This must come before the titles are built: DrawWindow and Release use Instance without a
    // null test, and a dropped window must not leave a title behind.
    std::erase_if(wrappers, [](const WindowWrapper& w) { return !w.Instance; });
    _wrappers = std::move(wrappers);
    _toolbarTitles.clear();
    for (auto& w : _wrappers) _toolbarTitles.push_back(w.Title);
    // The windows end with the engine's run, while the log they listen to is
    // still there (static destruction comes too late for that).
    Engine::Runtime::AddShutdownHook([] {
        _wrappers.clear();
        _toolbarTitles.clear();
        // Only the pointer is forgotten here; the texture itself is not freed.
        _bgTexture = nullptr;
    });
}

void DeveloperConsole::Draw() {
    ConsoleGUI::InitGlobalStyle();
    Rect area = Screen::safeArea();
    // The safe area's y counts from the bottom, the GUI's from the top. With a screen height of
    // 1000, y 40 and height 900, the top is 60 + 15 = 75.
    float left = area.x + 15, top = (Screen::height() - area.height - area.y) + 15;
    if (_visible) {
        GUI::Window(0, Rect(left, top, area.width, area.height), DrawWindow, "");
        return;
    }
    const auto& x = ConsoleGUI::XStyle;
    if (GUI::Button(Rect(left + 10, top + 10, x.fixedWidth, x.fixedHeight), "X", x)) _visible = true;
}

void DeveloperConsole::DrawWindow(int) {
    if (_visible && _bgTexture)
        GUI::DrawTexture(Rect(0, 0, float(Screen::width()), float(Screen::height())), _bgTexture);
    GUILayout::BeginHorizontal();
    const auto& b = ConsoleGUI::ButtonStyle;
    // The rest of this pass still draws after a press; the next Draw shows the button instead.
    if (GUILayout::Button("X", b, b.fixedHeight)) _visible = false;
    _showIndex = GUILayout::Toolbar(_showIndex, _toolbarTitles, ConsoleGUI::ToolbarStyle);
    GUILayout::EndHorizontal();
    // Also covers an empty list, where index 0 is already out of range.
    if (_showIndex >= 0 && _showIndex < int(_wrappers.size())) {
        try {
            _wrappers[_showIndex].Instance->OnGUI();
        } catch (const std::exception& e) {
            Engine::Debug::LogException(e); // a window's fault must not close the pass
        }
    }
}

// The released window stays in the list, so it can still be drawn until the shutdown hook clears
// the list.
void DeveloperConsole::Release() {
    if (_showIndex < 0 || _showIndex >= int(_wrappers.size())) return;
    try {
        _wrappers[_showIndex].Instance->Release();
    } catch (const std::exception& e) {
        Engine::Debug::LogException(e); // the launcher's tear-down goes on
    }
}

} // namespace VFramework::Console
