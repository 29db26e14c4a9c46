// Script-extended UI: items made as GLua classes that call their script once
// and keep its table as their peer, and windows whose hooks are Lua functions.
#include "LuaTestSupport.h"
#include "engine/core/Input.h"
#include "engine/core/Screen.h"
#include "engine/ui/UIObjectFactory.h"
#include "engine/ui/UIPackage.h"
#include "engine/ui/UIRoot.h"
#include "lua/Registration/Registration.h"
#include "lua/UI/LuaUIHelper.h"
#include "lua/UI/LuaWindow.h"

namespace LuaTest {
namespace {

using Engine::Lua::LuaEnv;
using Engine::Lua::LuaError;
using namespace Engine::UI;

// "ok" and "cancel" are both made from the Btn item, while "plain" is declared in place as a
// button without a source item. An extension on Btn therefore applies to two of the panel's three
// buttons, which is where the expected count of 2 comes from.
constexpr const char* kPackage = R"({"name": "Glue", "items": [
  {"name": "Panel", "width": 400, "height": 300, "children": [
    {"name": "ok", "src": "Btn", "x": 10, "y": 10},
    {"name": "cancel", "src": "Btn", "x": 200, "y": 10},
    {"name": "bar", "src": "Bar", "x": 10, "y": 100},
    {"name": "plain", "kind": "button", "x": 10, "y": 200, "width": 80, "height": 30}]},
  {"name": "Btn", "kind": "button", "width": 100, "height": 40},
  {"name": "Bar", "kind": "progressbar", "width": 200, "height": 20}]})";

class ScriptUIGlueTest : public ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        Engine::Screen::SetSize(1280, 720);
        // The JSON reaches the scripts as a global string, so it needs no quoting inside the Lua
        // chunks.
        env->Global().Set("packageText", std::string(kPackage));
    }
    // Extensions and packages are kept outside the fixture object, so they are cleared by hand.
    // This happens before the base teardown because the registered extensions refer to Lua
    // functions.
    void TearDown() override {
        UIObjectFactory::Clear();
        UIPackage::RemoveAllPackages();
        Engine::Screen::Reset();
        ScriptFixture::TearDown();
    }
    void Click(float x, float y) {
        // UI coordinates count y downwards and mouse coordinates upwards, so y is flipped: UI
        // point (60, 30) becomes mouse point (60, 690). The 720 must match the screen height set
        // in SetUp.
        Engine::Input::InjectMouseMove({x, 720 - y});
        Engine::Input::InjectMouseButton(0, true);
        // The press gets a frame of its own before the release, so the UI handles the two as
        // separate events.
        Step();
        Engine::Input::InjectMouseButton(0, false);
        Step();
    }
};

TEST_F(ScriptUIGlueTest, ExtendedItemsConnectOnceAndTheirPeerHearsEvents) {
    // The extension function runs while CreateObject builds the panel, once for each button made
    // from Btn. The table it returns becomes that object's luaTable, and the click listener holds
    // the same table as an upvalue, so counts made by the listener can be read through the object.
    // The view has to be added to the root before clicks can reach it.
    Run(R"lua(
        local UI = Engine.UI
        UI.UIPackage.AddPackageFromText(packageText, "test")
        made = {}
        UI.LuaUIHelper.SetExtension("ui://Glue/Btn", UI.GLuaButton, function(btn)
            made[#made + 1] = btn.name
            local peer = { clicks = 0 }
            btn.onClick:Add(function() peer.clicks = peer.clicks + 1 end)
            return peer
        end)
        UI.LuaUIHelper.SetExtension("ui://Glue/Bar", UI.GLuaProgressBar, function(bar) end)
        view = UI.UIPackage.CreateObject("Glue", "Panel").asCom
        UI.UIRoot.inst:AddChild(view)
        ok = view:GetChild("ok")
        assert(#made == 2, "one call per button made from the item")
        assert(ok.luaTable and ok.luaTable.clicks == 0, "the returned table is the peer")
        assert(view:GetChild("bar").luaTable == nil, "a function that returns nothing leaves no peer")
        assert(view:GetChild("plain").luaTable == nil, "an item without an extension is a plain button")
    )lua");
    // The point lies inside "ok", which covers x 10 to 110 and y 10 to 50. "cancel" starts at x =
    // 200, so its own peer must stay at zero.
    Click(60, 30);
    Click(60, 30);
    Run(R"lua(
        assert(ok.luaTable.clicks == 2, ok.luaTable.clicks)
        assert(view:GetChild("cancel").luaTable.clicks == 0)
    )lua");

    // The slot is emptied before the call: connecting again calls nothing.
    auto* okButton = dynamic_cast<GLuaButton*>(
        dynamic_cast<UIComponent*>(UIRoot::inst()->GetChildAt(UIRoot::inst()->numChildren() - 1))->GetChild("ok"));
    // A null pointer here means the object was not created as the extension class; the assertion
    // stops the test before the pointer is used.
    ASSERT_NE(okButton, nullptr);
    EXPECT_FALSE(okButton->data.has_value());
    // With the slot empty, ConnectLua returns an empty result; the script check that follows
    // confirms that the extension function did not run a third time.
    EXPECT_TRUE(LuaUIHelper::ConnectLua(okButton).empty());
    Run("assert(#made == 2)");
}

TEST_F(ScriptUIGlueTest, AFailingExtensionIsLoggedAndTheObjectStaysPlain) {
    Parlor::Testing::LogCapture log;
    // Both buttons call the failing function, and the first failure must not keep the second from
    // being built. The error stays out of CreateObject, which still returns the whole panel, its
    // buttons merely lacking a peer.
    Run(R"lua(
        local UI = Engine.UI
        UI.UIPackage.AddPackageFromText(packageText, "test")
        calls = 0
        UI.LuaUIHelper.SetExtension("ui://Glue/Btn", UI.GLuaButton, function(btn)
            calls = calls + 1
            error("extension broke")
        end)
        local view = UI.UIPackage.CreateObject("Glue", "Panel").asCom
        assert(view, "a failing extension still gives the panel")
        assert(calls == 2 and view:GetChild("ok").luaTable == nil)
    )lua");
    // One entry is expected for each of the two Btn objects.
    ASSERT_EQ(log.Count("extension broke"), 2);
    for (auto& line : log.lines) {
        if (line.message.find("extension broke") != std::string::npos) {
            // The traceback may be in the message or in the stack trace field, so the two are
            // joined before the search.
            EXPECT_NE((line.message + line.stackTrace).find("traceback"), std::string::npos)
                << "logged with the Lua traceback";
        }
    }
}

TEST_F(ScriptUIGlueTest, BadExtensionArgumentsAreScriptErrors) {
    // Each call breaks one argument: a class that is not a script-extensible one, a table that is
    // no class, an empty URL, and a missing function.
    for (const char* call : {"Engine.UI.LuaUIHelper.SetExtension('ui://Glue/Btn', Engine.UI.UIButton, print)",
                             "Engine.UI.LuaUIHelper.SetExtension('ui://Glue/Btn', {}, print)",
                             "Engine.UI.LuaUIHelper.SetExtension('', Engine.UI.GLuaButton, print)",
                             "Engine.UI.LuaUIHelper.SetExtension('ui://Glue/Btn', Engine.UI.GLuaButton, nil)"}) {
        EXPECT_THROW(env->DoString(call, "=test"), LuaError) << call;
        // A rejected call must leave no registration behind, or later objects made from the item
        // would be built with a half-valid extension.
        EXPECT_FALSE(UIObjectFactory::HasPackageItemExtension("ui://Glue/Btn")) << call;
    }
}

TEST_F(ScriptUIGlueTest, WindowHooksRunInOrderAndDefaultsFillTheGaps) {
    // The second Show on a visible window calls no hook, and OnInit runs on the first Show only,
    // hence "init,shown,hide,shown". In the second window a bound DoHideAnimation replaces the
    // default hide, so the window stays visible until HideImmediately, and only then does OnHide
    // run. Each hook also asserts luaTable, which proves the table is connected before any hook is
    // called. Connecting nil leaves all the defaults in place.
    Run(R"lua(
        local UI = Engine.UI
        calls = {}
        local function hook(name) return function(w) calls[#calls + 1] = name; assert(w.luaTable) end end
        plain = UI.LuaWindow.New()
        plain.contentPane = UI.UIComponent.New()
        plain:ConnectLua({ OnInit = hook("init"), OnShown = hook("shown"), OnHide = hook("hide") })
        plain:Show()
        assert(plain.isShowing)
        plain:Show()
        plain:Hide()
        assert(not plain.isShowing, "no hide animation bound: the default hide runs")
        plain:Show()
        assert(table.concat(calls, ",") == "init,shown,hide,shown", table.concat(calls, ","))

        calls = {}
        animated = UI.LuaWindow.New()
        animated:ConnectLua({ DoShowAnimation = hook("showAnim"), DoHideAnimation = hook("hideAnim"), OnHide = hook("hide") })
        animated:Show()
        animated:Hide()
        assert(animated.isShowing, "a bound hide animation finishes the hide itself")
        animated:HideImmediately()
        assert(not animated.isShowing)
        assert(table.concat(calls, ",") == "showAnim,hideAnim,hide", table.concat(calls, ","))

        bare = UI.LuaWindow.New()
        bare:ConnectLua(nil)
        bare:Show(); bare:Hide()
        assert(not bare.isShowing and bare.luaTable == nil)
    )lua");
}

TEST_F(ScriptUIGlueTest, AFailingHookIsLoggedAndTheWindowGoesOn) {
    Parlor::Testing::LogCapture log;
    // A failing OnInit does not keep OnShown from running. A failing DoHideAnimation still counts
    // as bound, so there is no fallback to the default hide and HideImmediately has to close the
    // window. The last Show is there to give OnInit a chance to run again, which the log count
    // then rules out.
    Run(R"lua(
        local UI = Engine.UI
        calls = {}
        w = UI.LuaWindow.New()
        w:ConnectLua({ OnInit = function() error("init broke") end,
                       OnShown = function() calls[#calls + 1] = "shown" end,
                       DoHideAnimation = function() error("hide broke") end })
        w:Show()
        assert(w.isShowing and calls[1] == "shown")
        w:Hide()
        assert(w.isShowing, "the failed animation leaves the window shown")
        w:HideImmediately()
        assert(not w.isShowing)
        w:Show()
    )lua");
    EXPECT_EQ(log.Count("init broke"), 1) << "init runs once, failed or not";
    // HideImmediately bypasses the animation hook, so only the one Hide call can log this error.
    EXPECT_EQ(log.Count("hide broke"), 1);
    for (auto& line : log.lines) {
        if (line.message.find("broke") != std::string::npos) {
            EXPECT_NE((line.message + line.stackTrace).find("traceback"), std::string::npos);
        }
    }
}

// Disposal releases the peer and the hooks after the UI's own disposal,
// so the Lua values can be collected; an unconnected window has nothing more.
TEST_F(ScriptUIGlueTest, DisposalReleasesPeersAfterTheObject) {
    // The weak table does not keep its values alive, so its entries turn nil only once every other
    // reference is gone. btn and w are still referenced during the collection, which shows that
    // Dispose itself lets go of the peer and hooks, not the collection of the objects. The local
    // hooks variable must be cleared first, or it would hold the table. Collecting twice allows
    // for values that are only freed after finalizers have run in the first pass.
    Run(R"lua(
        local UI = Engine.UI
        UI.UIPackage.AddPackageFromText(packageText, "test")
        weak = setmetatable({}, { __mode = "v" })
        UI.LuaUIHelper.SetExtension("ui://Glue/Btn", UI.GLuaButton, function(btn)
            local peer = {}
            weak.peer = peer
            return peer
        end)
        local btn = UI.UIPackage.CreateObject("Glue", "Btn")
        assert(btn.luaTable == weak.peer)
        w = UI.LuaWindow.New()
        local hooks = { OnHide = function() end }
        weak.hooks, weak.onHide = hooks, hooks.OnHide
        w:ConnectLua(hooks)
        w:Show()
        btn:Dispose()
        w:Dispose()
        assert(btn.isDisposed and btn.luaTable == nil and w.luaTable == nil and not w.isShowing)
        hooks = nil
        collectgarbage(); collectgarbage()
        assert(weak.peer == nil and weak.hooks == nil and weak.onHide == nil, "disposed values are released")
        local never = UI.LuaWindow.New()
        never:Dispose()
        assert(never.isDisposed and never.luaTable == nil)
    )lua");
}

} // namespace
} // namespace LuaTest
