// The retained UI from the scripts: packages, objects and kind casts, event
// listeners fed by injected clicks, controllers, combo boxes, windows, timers.
#include "LuaTestSupport.h"
#include "engine/core/Input.h"
#include "engine/core/Screen.h"
#include "engine/ui/UIRoot.h"
#include "lua/Registration/Registration.h"

namespace LuaTest {
namespace {

using Engine::Lua::LuaEnv;
using Engine::Lua::LuaError;

class ScriptUITest : public ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        Engine::Screen::SetSize(1280, 720);
    }
    // The screen size outlives the fixture object, so it is restored here for the tests that
    // follow.
    void TearDown() override {
        Engine::Screen::Reset();
        ScriptFixture::TearDown();
    }
};

TEST_F(ScriptUITest, ScriptsBuildPanelsAndHearTheirEvents) {
    // A kind cast gives nil when the object is of another kind, as with asButton on the panel.
    // Selected indexes count from zero even though Lua lists start at one: index 1 picks the
    // second combo entry and page "b". Setting the controller's index calls its listener at once,
    // so pages is filled before the next line reads it. The timer can only tick in a later Step.
    // The window is hidden again before the clicks are injected.
    Run(R"lua(
        local UI = Engine.UI
        local pkg = UI.UIPackage.AddPackageFromText([[{"name": "Main_View", "items": [
          {"name": "Main", "width": 400, "height": 300,
           "controllers": [{"name": "c1", "pages": ["a", "b"]}],
           "children": [
             {"name": "popup", "kind": "group", "children": [
               {"name": "btn_play", "kind": "button", "x": 10, "y": 10, "width": 100, "height": 40},
               {"name": "scriptName", "kind": "combobox", "x": 10, "y": 60, "width": 100, "height": 30},
               {"name": "roleId", "kind": "textinput", "x": 10, "y": 100, "width": 100, "height": 30}]}]}]}]], "test")
        assert(pkg == "Main_View" and UI.UIPackage.HasPackage("Main_View"))
        view = UI.UIPackage.CreateObject("Main_View", "Main").asCom
        assert(view.asButton == nil and view.resourceURL == "ui://Main_View/Main")
        UI.UIRoot.inst:AddChild(view)
        local popup = view:GetChild("popup").asCom
        local play = popup:GetChild("btn_play").asButton
        assert(play.width == 100 and play.parent.name == "popup")
        clicks = 0
        play.onClick:Add(function(ctx) clicks = clicks + 1; assert(ctx.sender.name == "btn_play") end)
        local combo = popup:GetChild("scriptName").asComboBox
        combo.items = {"甲", "乙"}
        combo.selectedIndex = 1
        assert(combo.text == "乙")
        local c1 = view:GetController("c1")
        pages = {}
        c1.onChanged:Add(function() pages[#pages + 1] = c1.selectedIndex end)
        c1.selectedIndex = 1
        assert(c1.selectedPage == "b" and pages[1] == 1)
        assert(UI.UIPackage.CreateObject("Main_View", "Nope") == nil)
        ticks = 0
        tick = UI.Timers.Add(0, 0, function() ticks = ticks + 1 end)
        assert(UI.Timers.Exists(tick))
        local w = UI.Window.New()
        w.contentPane = UI.UIComponent.New()
        w:Show()
        assert(w.isShowing)
        w:Hide()
        assert(not w.isShowing)
    )lua");
    // The button covers x 10 to 110 and y 10 to 50, so UI point (60, 30) is its centre; y is
    // flipped against the height of 720 for the mouse.
    Engine::Input::InjectMouseMove({60, 720 - 30});
    Engine::Input::InjectMouseButton(0, true);
    // Press and release are stepped separately, which also gives the timer frames to fire in.
    Step();
    Engine::Input::InjectMouseButton(0, false);
    Step();
    // The tick check is a lower bound because the exact number per Step is not the point here. An
    // empty keep list removes all packages; the script still holds view, so the object stays
    // readable and reports that it is disposed.
    Run(R"lua(
        assert(clicks == 1, clicks)
        assert(ticks >= 1)
        Engine.UI.Timers.Remove(tick)
        Engine.UI.UIPackage.RemoveAllPackagesExcept({})
        assert(view.isDisposed, "a removed package's objects read as disposed")
    )lua");
}

// A script presses a button as the pointer would: the button's own response
// (a check button toggles), its listeners, then its parents' listeners.
TEST_F(ScriptUITest, ScriptsDispatchEventsThroughTheObjectsOwnPath) {
    Run(R"lua(
        local UI = Engine.UI
        UI.UIPackage.AddPackageFromText([[{"name": "P", "items": [{"name": "Main", "width": 200, "height": 100,
          "children": [{"name": "b", "kind": "button", "mode": "check", "width": 50, "height": 20}]}]}]], "test")
        local view = UI.UIPackage.CreateObject("P", "Main").asCom
        local b = view:GetChild("b").asButton
        seen = {}
        b.onClick:Add(function(ctx) seen[#seen + 1] = "button:" .. tostring(b.selected) end)
        view.onClick:Add(function(ctx) seen[#seen + 1] = "parent:" .. ctx.initiator.name end)
        b:DispatchEvent(UI.EventType.Click)
        assert(table.concat(seen, ",") == "button:true,parent:b", table.concat(seen, ","))
        b.onChanged:Add(function() seen[#seen + 1] = "changed" end)
        view.onChanged:Add(function() seen[#seen + 1] = "parent changed" end)
        b:DispatchEvent(UI.EventType.Changed)
        assert(seen[#seen] == "changed", "a change does not bubble")
    )lua");
}

} // namespace
} // namespace LuaTest

namespace LuaTest {
namespace {

// Scripts hand objects on as another kind than they hold them (a component
// held `asCom` to AddChild, which takes any object): the stage shares the
// script's ownership, so the object lives on once the script lets go.
TEST_F(ScriptUITest, AnObjectPassedAsItsBaseKindStaysOwnedByTheStage) {
    Run(R"lua(
        local UI = Engine.UI
        UI.UIPackage.AddPackageFromText([[{"name": "Keep", "items": [
          {"name": "Panel", "width": 40, "height": 30, "children": [{"name": "ok", "kind": "button"}]}]}]], "test")
        local panel = UI.UIPackage.CreateObject("Keep", "Panel").asCom
        UI.UIRoot.inst:AddChild(panel)
        local label = UI.UILabel.New()
        label.name = "tip"
        panel:AddChild(label)
    )lua");
    Run("collectgarbage() collectgarbage()");
    Step();
    Run(R"lua(
        local panel = Engine.UI.UIRoot.inst:GetChildAt(0).asCom
        assert(panel.width == 40 and panel.numChildren == 2)
        assert(panel:GetChild("tip").name == "tip")
    )lua");
}

} // namespace
} // namespace LuaTest
