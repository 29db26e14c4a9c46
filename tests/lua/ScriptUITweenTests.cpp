// Tweens, transitions and the typing effect from the scripts.
#include "LuaTestSupport.h"
#include "engine/core/Screen.h"
#include "lua/Registration/Registration.h"

namespace LuaTest {
namespace {

class ScriptUITweenTest : public ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        Engine::Screen::SetSize(1280, 720);
    }
    void TearDown() override {
        Engine::Screen::Reset();
        ScriptFixture::TearDown();
    }
};

TEST_F(ScriptUITweenTest, ScriptsDriveTweensTransitionsAndTyping) {
    Run(R"lua(
        local UI = Engine.UI
        UI.UIPackage.AddPackageFromText([[{"name": "Fx", "items": [
          {"name": "Panel", "width": 400, "height": 300,
           "children": [
             {"name": "btn", "kind": "button", "width": 80, "height": 30},
             {"name": "line", "kind": "richtext", "width": 200, "height": 30, "text": "<b>你</b>好"}],
           "transitions": [{"name": "show", "items": [
             {"time": 0, "duration": 0.2, "target": "btn", "type": "xy", "to": [100, 20], "ease": "Linear"},
             {"time": 0.1, "duration": 0.1, "type": "alpha", "from": 0, "to": 1}]}]}]}]], "test")
        panel = UI.UIPackage.CreateObject("Fx", "Panel").asCom
        UI.UIRoot.inst:AddChild(panel)
        btn = panel:GetChild("btn").asButton

        -- A number with chained setters and callbacks.
        seen, finished = {}, nil
        tw = UI.GTween.To(0, 10, 0.2):SetEase(UI.EaseType.Linear):SetDelay(0.1):SetUserData("tag")
            :OnUpdate(function(t) seen[#seen + 1] = t.value.x end)
            :OnComplete(function(t) finished = t.userData end)
        assert(math.abs(tw.duration - 0.2) < 1e-6 and math.abs(tw.delay - 0.1) < 1e-6)
        -- Vector and colour tweens.
        v = UI.GTween.To(Engine.Vector2.New(0, 0), Engine.Vector2.New(4, 8), 0.2):SetEase(UI.EaseType.Linear)
        c = UI.GTween.To(Engine.Color.New(1, 0, 0, 1), Engine.Color.New(0, 0, 1, 1), 0.2):SetEase(UI.EaseType.Linear)
        -- Object shortcuts on a button (a kind registered before the shortcuts).
        btn:TweenFade(0.5, 0.2):SetEase(UI.EaseType.Linear):SetTarget(btn)
        assert(UI.GTween.IsTweening(btn))
        panel:TweenRotate(90, 0.2)

        show = panel:GetTransition("show")
        assert(show and not show.playing and math.abs(show.totalDuration - 0.2) < 1e-6)
        assert(panel:GetTransition("none") == nil)

        typing = UI.TypingEffect.New(panel:GetChild("line").asRichTextField)
        typing:Start()
        assert(typing.total == 2)
    )lua");
    Step(5); // 0.1 s
    Run(R"lua(
        assert(#seen <= 1 and (seen[1] or 0) == 0, "at the end of its delay")
        local UI = Engine.UI
        assert(math.abs(v.value.vec2.y - 4) < 1e-4)
        assert(math.abs(c.value.color.b - 0.5) < 1e-4)
        assert(math.abs(btn.alpha - 0.75) < 1e-4)
        done = 0
        show:Play(function() done = done + 1 end)
        assert(show.playing)
        typing:Print()
        assert(panel:GetChild("line").asRichTextField.text == "<b>你</b>")
        typing:PrintAll(0.02)
    )lua");
    Step(5);
    Run(R"lua(
        assert(math.abs(seen[#seen] - 5) < 1e-4, seen[#seen])
        assert(math.abs(btn.x - 50) < 1e-3 and math.abs(btn.y - 10) < 1e-3, btn.x)
        assert(done == 0)
        assert(panel:GetChild("line").asRichTextField.text == "<b>你</b>好")
        assert(not typing.typing)
    )lua");
    Step(6);
    Run(R"lua(
        assert(finished == "tag" and tw.completed)
        assert(done == 1 and not show.playing)
        assert(btn.x == 100 and btn.y == 20 and panel.alpha == 1)
        assert(panel.rotation == 90 and not Engine.UI.GTween.IsTweening(panel))
        -- Kill with and without completing.
        local UI = Engine.UI
        local k = btn:TweenMoveX(300, 1)
        assert(UI.GTween.GetTween(btn).duration == 1)
        UI.GTween.Kill(btn, true)
        assert(btn.x == 300 and k.completed)
        local s = UI.GTween.To(0, 1, 1):SetRepeat(-1, true)
        s:Kill()
        assert(s.killed and not s.completed)
        -- A throwing callback is reported and the tween still ends.
        bad = UI.GTween.To(0, 1, 0.02):OnComplete(function() error("boom") end)
    )lua");
    Step(2);
    EXPECT_TRUE(log.Contains("boom"));
    Run(R"lua(
        assert(bad.completed and Engine.UI.GTween.runningCount == 0)
    )lua");
}

} // namespace
} // namespace LuaTest
