#pragma once
// Drives the developer console in a test: a behaviour that draws it in the
// GUI pass, and presses on its controls through injected mouse input.
#include "console/DeveloperConsole.h"
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Input.h"
#include "engine/core/Screen.h"
#include "engine/gui/Gui.h"
#include "engine/render/Graphics.h"

#include <gtest/gtest.h>

#include <string>

namespace ConsoleTesting {

class ConsoleDrawer : public Engine::Behaviour {
public:
    void OnGUI() override { VFramework::Console::DeveloperConsole::Draw(); }
};

// Base: a fixture with Step(frames).
template <class Base>
class ConsoleDriver : public Base {
protected:
    // The device and screen, the console's windows (of the framework and
    // of `gameModule`) and its drawer; two passes drawn.
    void StartConsole(Engine::Render::DeviceMode mode, int w, int h, const std::string& gameModule) {
        Engine::Render::Start({mode, w, h});
        Engine::Screen::SetSize(w, h);
        VFramework::Console::DeveloperConsole::Initialize(gameModule);
        auto* drawer = Engine::GameObject::Create("console");
        drawer->AddComponent<ConsoleDrawer>();
        Engine::DontDestroyOnLoad(drawer); // as the launcher that draws it lives on

        this->Step(2);
    }
    // A press and release at the middle of the control drawn with `control`.
    void Press(const std::string& control) {
        Engine::Rect r;
        ASSERT_TRUE(Engine::Gui::GUI::FindControl(control, r)) << control << " is not on screen";
        Engine::Input::InjectMouseMove({r.x + r.width / 2, Engine::Screen::height() - (r.y + r.height / 2)});
        Engine::Input::InjectMouseButton(0, true);
        this->Step();
        Engine::Input::InjectMouseButton(0, false);
        this->Step();
    }
    void OpenConsole() {
        Press("X");
        ASSERT_TRUE(VFramework::Console::DeveloperConsole::_visible);
        this->Step(2); // the first pass adds the titles' glyphs, which may widen the buttons
    }
};

} // namespace ConsoleTesting
