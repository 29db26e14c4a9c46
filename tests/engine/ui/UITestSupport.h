/*
 * Gives UI tests a fixture and short helpers for driving the UI as a user would. A test loads a
 * package, makes objects from it, adds them to the root and then injects input at a screen point
 * found with CentreOf or ScreenOf. Injected input is followed by Step, so its effects can be
 * checked as soon as the helper returns.
 */
#pragma once
// A running engine with the UI installed on a 1280x720 screen, packages
// read from text, and pointer and key injection in stage coordinates.
#include "engine/core/EventSystem.h"
#include "engine/core/Input.h"
#include "engine/core/Screen.h"
#include "engine/ui/Controller.h"
#include "engine/ui/DrawList.h"
#include "engine/ui/FontAtlas.h"
#include "engine/ui/Stage.h"
#include "engine/ui/UI.h"
#include "engine/ui/UIPackage.h"
#include "engine/ui/UIRoot.h"
#include "support/EngineFixture.h"

namespace UITest {

using namespace Engine::UI;

class UIFixture : public Parlor::Testing::EngineFixture {
protected:
    // The screen gets its size before Install, and the root is used only after it. A content scale
    // of 1 keeps stage units equal to pixels.
    void SetUp() override {
        EngineFixture::SetUp();
        Engine::Screen::SetSize(1280, 720);
        Engine::EventSystem::Reset();
        Install();
        UIRoot::inst()->SetContentScale(1);
    }
    void TearDown() override {
        Reset();
        Engine::EventSystem::Reset();
        Engine::Screen::Reset();
        EngineFixture::TearDown();
    }

    UIPackage* Load(const std::string& json) { return UIPackage::AddPackageFromText(json, "test.ui.json", nullptr); }

    template <class T = UIComponent>
    std::shared_ptr<T> Make(const std::string& package, const std::string& item) {
        // Gives null when the item is of another class than T as well as when there is no object,
        // so tests assert the result before using it.
        return std::dynamic_pointer_cast<T>(UIPackage::CreateObject(package, item));
    }

    // Stage point to screen pixels (bottom-left origin).
    static Engine::Vector2 ScreenOf(float x, float y) {
        float sx = 0, sy = 0;
        UIRoot::inst()->StageToScreen(x, y, sx, sy);
        return {sx, sy};
    }
    static Engine::Vector2 CentreOf(UIObject* o) {
        float gx = 0, gy = 0;
        // Starts from the object's own middle, (8, 4) for a 16 by 8 box, so its position and
        // parents are accounted for by LocalToGlobal.
        o->LocalToGlobal(o->width / 2, o->height / 2, gx, gy);
        return ScreenOf(gx, gy);
    }
    void Press(Engine::Vector2 p) {
        Engine::Input::InjectMouseMove(p);
        // Move and button go in before a single Step, so the press is handled with the pointer
        // already at p.
        Engine::Input::InjectMouseButton(0, true);
        Step();
    }
    void MoveTo(Engine::Vector2 p) {
        Engine::Input::InjectMouseMove(p);
        Step();
    }
    void Release(Engine::Vector2 p) {
        Engine::Input::InjectMouseMove(p);
        Engine::Input::InjectMouseButton(0, false);
        Step();
    }
    void Click(Engine::Vector2 p) {
        // Press and release each take a Step, so a click spans two frames.
        Press(p);
        Release(p);
    }
    void Click(UIObject* o) { Click(CentreOf(o)); }
};

} // namespace UITest
