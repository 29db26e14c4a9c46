// Engine kinds from the Lua side: curves and keyframes, events on clips and
// a script table receiving them, colour utilities.
#include "LuaTestSupport.h"
#include "engine/anim/Animation.h"
#include "engine/content/AssetKinds.h"
#include "engine/content/detail/Gltf.h"
#include "engine/core/GameObject.h"

namespace LuaTest {
namespace {

// Checks engine kinds as scripts see them, mostly in single Lua chunks whose asserts raise an
// error when a value is off. C++ steps in where Lua alone is not enough: it builds an animation
// clip by hand, registers component types, advances time and inspects the log. Several chunks wrap
// a failing call in pcall and look for part of its message, so those texts are part of what is
// tested.
class ScriptKindsTest : public ScriptFixture {};

TEST_F(ScriptKindsTest, CurvesAndKeyframes) {
    // AddKey returns the index where the key landed in time order, or -1 when that time is taken:
    // the key at 0 goes in front of the one at 1, and a second key at 1 is refused. Methods count
    // keys from 0, the keys table from 1. The ease at 0.25 is 3 * 0.0625 - 2 * 0.015625 = 0.15625.
    // Looped over 0 to 2, time 2.5 falls on 0.5. Moving the first key to time 3 makes it the last,
    // index 2.
    Run(R"lua(
        local C = Engine.AnimationCurve
        local line = C.Linear(0, 0, 2, 10)
        assert(line.length == 2 and line:Evaluate(0.5) == 2.5 and line:Evaluate(5) == 10)
        assert(math.abs(C.EaseInOut(0, 0, 1, 1):Evaluate(0.25) - 0.15625) < 1e-6)
        assert(C.Constant(0, 1, 3):Evaluate(0.7) == 3)
        local c = C()
        assert(c:AddKey(1, 1) == 0 and c:AddKey(0, 0) == 0 and c:AddKey(1, 5) == -1)
        assert(c:AddKey(Engine.Keyframe(2, 4, 0, 0)) == 2)
        c.postWrapMode = Engine.WrapMode.Loop
        assert(math.abs(c:Evaluate(2.5) - c:Evaluate(0.5)) < 1e-6)
        local keys = c.keys
        assert(#keys == 3 and keys[2].time == 1 and keys[3].value == 4)
        assert(c:MoveKey(0, Engine.Keyframe(3, 9)) == 2)
        c:RemoveKey(0)
        assert(c.length == 2)
        c.keys = { Engine.Keyframe(5, 1), Engine.Keyframe(4, 2) }
        assert(c.keys[1].time == 4 and C({ Engine.Keyframe(0, 7) }):Evaluate(9) == 7)
        local ok, err = pcall(function() c:RemoveKey(7) end)
        assert(not ok and tostring(err):find("out of range"), tostring(err))
    )lua");
}

TEST_F(ScriptKindsTest, EventsOnAClipCallTheNamedFunctionOfTheTarget) {
    using namespace Engine;
    // Adopt takes over the unique_ptr and returns a plain pointer, which is used from here on.
    auto* walk = ObjectTable::Adopt(std::make_unique<ModelAnimation>("walk"));
    // Two key times and six values: the position goes from (0, 0, 0) to (4, 0, 0) within a second.
    walk->channels.push_back({"", "translation", "LINEAR", {0, 1}, {0, 0, 0, 4, 0, 0}});
    // Set by hand to match the last key time; the loop and the event counts below rest on this
    // length.
    walk->length = 1;
    GameObject::Create("Rig")->AddComponent<ModelAnimations>()->clips.emplace_back(walk);
    // The same event object is changed and added three times, yet the clip keeps three different
    // events, so AddEvent stores its own copy. They are ordered by time, not by insertion:
    // "Broken" at 0.25 comes first although it was added second. The third names a function the
    // target does not have, which must not stop the animation.
    Run(R"lua(
        local rig = Engine.GameObject.Find("Rig")
        local anim = rig:AddComponent("Animation")
        local clip = anim:GetClip("walk")
        clip.wrapMode = Engine.WrapMode.Loop
        local e = Engine.AnimationEvent()
        e.time = 0.5; e.functionName = "OnStep"; e.stringParameter = "left"; e.intParameter = 3
        clip:AddEvent(e)
        e.time = 0.25; e.functionName = "Broken"
        clip:AddEvent(e)
        e.time = 0.75; e.functionName = "NobodyHasThis"
        clip:AddEvent(e)
        assert(#clip.events == 3 and clip.events[1].functionName == "Broken" and clip.events[2].floatParameter == 0)
        Steps = {}
        local behaviour = { name = "legs" }
        function behaviour:OnStep(evt) Steps[#Steps + 1] = self.name .. ":" .. evt.stringParameter .. evt.intParameter end
        function behaviour:Broken() error("broken on purpose") end
        rig:AddComponent("AnimationEventReceiver").target = behaviour
        assert(rig:GetComponent("AnimationEventReceiver").target == behaviour)
        anim:Play("walk")
    )lua");
    Step(80); // 1.6 s at 0.02: 0.5 and 1.5 passed
    Run(R"lua(
        assert(#Steps == 2 and Steps[1] == "legs:left3", table.concat(Steps, ","))
        assert(Engine.GameObject.Find("Rig"):GetComponent("Animation").isPlaying)
    )lua");
    // The clip lasts one second and loops, so within 1.6 s the event at 0.25 comes at 0.25 and
    // 1.25.
    EXPECT_EQ(log.Count("broken on purpose"), 2) << "logged each time, and the animation went on";
}

TEST_F(ScriptKindsTest, ColourUtilities) {
    // Hex pairs are divided by 255: 66 is 102 / 255 = 0.4 and 80 is 128 / 255. A failed parse
    // returns a single false without a colour, which select("#") counts. For (0.4, 0.8, 0.8) the
    // value is 0.8, the saturation 0.4 / 0.8 = 0.5 and the hue 0.5, cyan. Conversion to linear
    // leaves alpha as it is, and only the unclamped Lerp goes past 1.
    Run(R"lua(
        local ok, c = Engine.ColorUtility.TryParseHtmlString("#3366CC80")
        assert(ok and math.abs(c.g - 0.4) < 1e-6 and math.abs(c.a - 128 / 255) < 1e-6)
        assert(Engine.ColorUtility.ToHtmlStringRGBA(c) == "3366CC80")
        assert(Engine.ColorUtility.ToHtmlStringRGB(c) == "3366CC")
        local named, red = Engine.ColorUtility.TryParseHtmlString("Red")
        assert(named and red.r == 1 and red.g == 0)
        assert(Engine.ColorUtility.TryParseHtmlString("#12") == false)
        assert(select("#", Engine.ColorUtility.TryParseHtmlString("nope")) == 1)
        local h, s, v = Engine.Color.RGBToHSV(Engine.Color(0.4, 0.8, 0.8, 1))
        assert(math.abs(h - 0.5) < 1e-5 and math.abs(s - 0.5) < 1e-5 and math.abs(v - 0.8) < 1e-5)
        local back = Engine.Color.HSVToRGB(h, s, v)
        assert(math.abs(back.r - 0.4) < 1e-5 and back.a == 1)
        assert(math.abs(Engine.Color(0, 1, 0, 1).grayscale - 0.587) < 1e-5)
        local lin = Engine.Color(0.5, 0.5, 0.5, 0.25).linear
        assert(math.abs(lin.r - 0.214) < 1e-3 and lin.a == 0.25 and math.abs(lin.gamma.r - 0.5) < 1e-4)
        local far = Engine.Color.LerpUnclamped(Engine.Color.black, Engine.Color.white, 2)
        assert(far.r == 2 and Engine.Color.Lerp(Engine.Color.black, Engine.Color.white, 2).r == 1)
    )lua");
}

TEST_F(ScriptKindsTest, RayCastsAndPointTestsIn2D) {
    // The box spans x from 4 to 6, so a ray from the origin meets it at 4, which is 0.4 of its
    // length of 10. The disc reaches from y = 3 to 5, and its edge point (0, 3) counts as inside.
    // No step runs in between, so the queries have to notice a moved, disabled or relayered
    // collider at once. The mask ~(1 << 5) leaves out just the box's layer, while 1 << 5 admits
    // only that one.
    Run(R"lua(
        local V2 = Engine.Vector2
        local box = Engine.GameObject.New("Box")
        box.transform.position = Engine.Vector3(5, 0, 0)
        local shape = box:AddComponent("BoxCollider2D")
        shape.size = V2(2, 2)
        local disc = Engine.GameObject.New("Disc"):AddComponent("CircleCollider2D")
        disc.radius = 1
        disc.offset = V2(0, 4)
        local hit = Engine.Physics2D.Raycast(V2(0, 0), V2(1, 0), 10)
        assert(hit.collider == shape and hit.distance == 4 and math.abs(hit.fraction - 0.4) < 1e-6, tostring(hit.distance))
        assert(hit.point.x == 4 and hit.normal.x == -1 and hit.transform == box.transform)
        assert(Engine.Physics2D.Raycast(V2(0, 0), V2(0, 1)).collider == disc)
        assert(Engine.Physics2D.Raycast(V2(0, 0), V2(-1, 0)).collider == nil)
        shape.enabled = false
        assert(Engine.Physics2D.Raycast(V2(0, 0), V2(1, 0)).collider == nil)
        shape.enabled = true
        box.layer = 5
        assert(Engine.Physics2D.Raycast(V2(0, 0), V2(1, 0), 100, ~(1 << 5)).collider == nil)
        assert(Engine.Physics2D.OverlapPoint(V2(0, 4.5)) == disc and disc:OverlapPoint(V2(0, 3)))
        assert(Engine.Physics2D.OverlapPoint(V2(5, 0), 1 << 5) == shape)
        assert(Engine.Physics2D.OverlapPoint(V2(2, 2)) == nil)
    )lua");
}

TEST_F(ScriptKindsTest, SortingLayersAndRendererOrders) {
    // Without this, AddComponent in the chunk would not know "MeshRenderer" by name.
    Engine::Content::RegisterTypes(); // renderers by name, as loading content does
    // A layer's id and its value differ in meaning: the value is its place in the order, 1 for the
    // first layer after "Default". Adding an existing name returns the same id and adds no layer.
    // Setting an unknown name raises no error; the renderer falls back to "Default" and a message
    // is logged.
    Run(R"lua(
        local S = Engine.SortingLayer
        assert(#S.layers == 1 and S.layers[1].name == "Default" and S.layers[1].id == 0)
        local id = S.Add("Front")
        assert(S.NameToID("Front") == id and S.IDToName(id) == "Front" and S.GetLayerValueFromName("Front") == 1)
        assert(S.GetLayerValueFromID(id) == 1 and S.IsValid(id) and not S.IsValid(id + 1))
        assert(S.Add("Front") == id and #S.layers == 2)
        local ok, err = pcall(S.Add, "")
        assert(not ok and tostring(err):find("name is empty"), tostring(err))
        local go = Engine.GameObject.New("Glass")
        local r = go:AddComponent("MeshRenderer")
        assert(r.sortingLayerName == "Default" and r.sortingLayerID == 0 and r.sortingOrder == 0)
        r.sortingLayerName = "Front"
        r.sortingOrder = -4
        assert(r.sortingLayerID == id and r.sortingOrder == -4)
        r.sortingLayerName = "Nowhere"
        assert(r.sortingLayerName == "Default")
    )lua");
    EXPECT_TRUE(log.Contains("there is no sorting layer 'Nowhere'"));
}

TEST_F(ScriptKindsTest, TexturesInAFormat) {
    // Without a mipmap argument the full chain is made: 8 by 2 halves to 4 by 1, 2 by 1 and 1 by
    // 1, four levels in all. Passing false leaves one. An unsupported format or a zero width
    // raises an error instead of returning a texture.
    Run(R"lua(
        local F = Engine.TextureFormat
        local r8 = Engine.Texture2D(4, 4, F.R8, false)
        assert(r8.format == F.R8 and r8.mipmapCount == 1 and r8.width == 4)
        local plain = Engine.Texture2D(8, 2)
        assert(plain.format == F.RGBA32 and plain.mipmapCount == 4)
        assert(Engine.Texture2D(3, 3, F.RGBAFloat).format == F.RGBAFloat)
        local ok, err = pcall(Engine.Texture2D, 4, 4, 12)
        assert(not ok and tostring(err):find("format 12 is not one this device can make"), tostring(err))
        ok, err = pcall(Engine.Texture2D, 0, 4)
        assert(not ok and tostring(err):find("width and height"), tostring(err))
    )lua");
}

} // namespace
} // namespace LuaTest
