// The scripts' screen, device facts, geometry, ray casts, matrices, pointer
// input and click handlers.
#include "LuaTestSupport.h"
#include "engine/core/EventSystem.h"
#include "engine/core/GameObject.h"
#include "engine/core/Input.h"
#include "engine/core/Screen.h"
#include "engine/core/SystemInfo.h"
#include "lua/Registration/Registration.h"

namespace LuaTest {
namespace {

using Engine::Lua::LuaEnv;
using Engine::Lua::LuaError;

class ScriptDeviceTest : public ScriptFixture {
protected:
    void SetUp() override { ScriptFixture::SetUp(); }
    // The event system is reset while the base fixture is still set up, so that a pointer ray
    // provider installed by one test does not carry over to the next.
    void TearDown() override {
        Engine::EventSystem::Reset();
        ScriptFixture::TearDown();
    }
};

TEST_F(ScriptDeviceTest, ScreenAndSystemInfoReadTheDevice) {
    Engine::Screen::SetSize(1024, 600);
    // The safe area is deliberately smaller than the screen, 20 units off at either end of the 600
    // height, so a binding that returned the full screen would be noticed.
    Engine::Screen::SetSafeArea(Engine::Rect(0, 20, 1024, 560));
    Run(R"lua(
        local S, I = Engine.Screen, Engine.SystemInfo
        assert(S.width == 1024 and S.height == 600 and S.dpi > 0)
        assert(S.safeArea == Engine.Rect(0, 20, 1024, 560), tostring(S.safeArea))
        assert(S.currentResolution.width == 1024)
        assert(I.processorCount >= 1 and I.systemMemorySize > 0)
        assert(I.operatingSystem:find("Linux") and #I.processorType > 0)
        assert(#I.deviceUniqueIdentifier == 40 and I.deviceType == Engine.DeviceType.Desktop)
        assert(I.graphicsDeviceType == Engine.GraphicsDeviceType.Null and I.maxTextureSize == 0)
        assert(type(I.graphicsDeviceName) == "string" and type(I.supportsRenderTextures) == "boolean")
        assert(I.batteryStatus ~= nil and I.supportsAudio)
    )lua");
    // The property is read-only for scripts: assigning to it raises an error that names the
    // property.
    EXPECT_NE(ErrorOf("Engine.SystemInfo.processorCount = 3").find("processorCount"), std::string::npos);
    // The fixture's TearDown leaves the screen alone, so the test that changes it has to restore
    // it here.
    Engine::Screen::Reset();
}

TEST_F(ScriptDeviceTest, RectsBoundsAndMatrices) {
    // Contains takes in a rectangle's minimum corner but not its maximum. The bounds reach from -1
    // to 1 until (3, 0, 0) stretches x to 3, giving size 4; a ray from x = -5 meets the face at -1
    // after 4 units. In the TRS matrix (0, 0, 1) is scaled to (0, 0, 2), turned to (2, 0, 0) and
    // moved to (3, 2, 3); MultiplyVector leaves out the move.
    Run(R"lua(
        local V2, V3, V4 = Engine.Vector2, Engine.Vector3, Engine.Vector4
        local r = Engine.Rect(10, 20, 30, 40)
        assert(r.xMax == 40 and r.center == V2(25, 40) and r:Contains(V2(10, 20)) and not r:Contains(V2(40, 60)))
        assert(Engine.Rect.MinMaxRect(1, 2, 4, 6) == Engine.Rect(1, 2, 3, 4))
        r.width = 5
        assert(r.xMax == 15)

        local b = Engine.Bounds(V3.zero, V3(2, 2, 2))
        b:Encapsulate(V3(3, 0, 0))
        assert(b.max == V3(3, 1, 1) and b.size == V3(4, 2, 2) and b:Contains(V3(2, 0, 0)))
        local hit, d = b:IntersectRay(Engine.Ray(V3(-5, 0, 0), V3(1, 0, 0)))
        assert(hit and math.abs(d - 4) < 1e-5)
        assert(not b:IntersectRay(Engine.Ray(V3(-5, 0, 0), V3(-1, 0, 0))))

        local M = Engine.Matrix4x4
        local m = M.TRS(V3(1, 2, 3), Engine.Quaternion.Euler(0, 90, 0), V3(2, 2, 2))
        assert(m:MultiplyPoint(V3(0, 0, 1)) == V3(3, 2, 3), tostring(m:MultiplyPoint(V3(0, 0, 1))))
        assert(m:MultiplyVector(V3(0, 0, 1)) == V3(2, 0, 0))
        assert((m * m.inverse).isIdentity or (m * m.inverse):MultiplyPoint(V3(1, 1, 1)) == V3(1, 1, 1))
        assert(M.identity.isIdentity and M.identity.m00 == 1 and M.identity.m01 == 0)
        local t = M.Translate(V3(5, 6, 7))
        assert(t.m03 == 5 and t.m13 == 6 and t:GetColumn(3) == V4(5, 6, 7, 1) and t:GetRow(0) == V4(1, 0, 0, 5))
        t.m03 = 1
        assert(t:MultiplyPoint(V3.zero) == V3(1, 6, 7))
        assert(t * V4(0, 0, 0, 1) == V4(1, 6, 7, 1))
        assert(math.abs(M.Scale(V3(2, 3, 4)).determinant - 24) < 1e-5)
    )lua");
    // Columns are numbered from zero, so 3 is the last valid index and 4 must raise an error.
    EXPECT_NE(ErrorOf("return Engine.Matrix4x4.identity:GetColumn(4)").find("out of range"), std::string::npos);
}

TEST_F(ScriptDeviceTest, RaycastsFindTheNearestBox) {
    // The near box has size 2 around the origin, so its front face is at z = -1, 9 units from the
    // ray's start at -10. A length of 5 ends at z = -5 and misses, giving false and nil. Disabling
    // the collider takes it out of the query, so the same ray goes on to the far box. Ray
    // directions are normalised: (0, 0, 5) becomes forward, and GetPoint(2) lies 2 units away.
    Run(R"lua(
        local V3 = Engine.Vector3
        local near = Engine.GameObject.Create("near")
        local box = near:AddComponent("BoxCollider")
        box.size = V3(2, 2, 2)
        local far = Engine.GameObject.Create("far")
        far.transform.position = V3(0, 0, 10)
        far:AddComponent("BoxCollider")

        local ok, hit = Engine.Physics.Raycast(Engine.Ray(V3(0, 0, -10), V3(0, 0, 1)))
        assert(ok and hit.collider == box and hit.transform.gameObject == near)
        assert(math.abs(hit.distance - 9) < 1e-4 and hit.point == V3(0, 0, -1) and hit.normal == V3(0, 0, -1))
        ok, hit = Engine.Physics.Raycast(V3(0, 0, -10), V3(0, 0, 1), 5)   -- too short
        assert(not ok and hit == nil)
        box.enabled = false
        ok, hit = Engine.Physics.Raycast(V3(0, 0, -10), V3(0, 0, 1))
        assert(ok and hit.transform.gameObject.name == "far")
        local ray = Engine.Ray(V3.zero, V3(0, 0, 5))
        assert(ray.direction == V3.forward and ray:GetPoint(2) == V3(0, 0, 2))
    )lua");
    // An argument of the wrong type becomes a script error from the binding's argument check.
    EXPECT_NE(ErrorOf("Engine.Physics.Raycast('x')").find("bad argument"), std::string::npos);
}

TEST_F(ScriptDeviceTest, PointerInputAndClickTriggersReachTheScripts) {
    // The provider stands in for a camera: pointer coordinates are used directly as world x and y,
    // and the ray runs along z from -10. Positions near zero therefore hit a box at the origin.
    Engine::EventSystem::SetPointerRayProvider([](Engine::Vector2 p) {
        return std::optional<Engine::Ray>(Engine::Ray({p.x, p.y, -10}, {0, 0, 1}));
    });
    // The handler stores its entry before it raises an error, and does so on the first click only.
    // The test can then see that this click arrived and that the failure does not stop the second.
    Run(R"lua(
        local go = Engine.GameObject.Create("Role")
        go:AddComponent("BoxCollider")
        local trigger = go:AddComponent("PointerClickTrigger")
        Clicked = {}
        trigger.onClick = function(e)
            Clicked[#Clicked + 1] = e.pointerPress.name .. ":" .. e.button .. ":" .. e.clickCount
            HitZ = e.pointerCurrentRaycast.point.z
            if #Clicked == 1 then error("script handler failed") end
        end
    )lua");
    Engine::Input::InjectMouseScroll({0, 2}); // lasts until the end of the next frame
    Run("assert(Engine.Input.mouseScrollDelta == Engine.Vector2(0, 2))");
    // Press and release are both queued before a single Step, and that one frame has to make a
    // complete click out of them.
    Engine::Input::InjectMouseButton(0, true);
    Engine::Input::InjectMouseButton(0, false);
    Engine::Touch t;
    t.fingerId = 3;
    t.position = {0.2f, 0.1f};
    // This touch is put down but not lifted, so it produces no click yet; after the Step it is
    // still listed, with the phase Stationary.
    Engine::Input::InjectTouch(t);
    Step();
    // The first entry is the mouse click: button 0, click count 1. The collider kept its default
    // size, so the hit is on the front face at z = -0.5. The scroll delta is back to zero because
    // its frame has passed.
    Run(R"lua(
        assert(Clicked[1] == "Role:0:1", tostring(Clicked[1]))
        assert(math.abs(HitZ + 0.5) < 1e-4)
        assert(Engine.Input.mouseScrollDelta == Engine.Vector2.zero)
        local touches = Engine.Input.touches
        assert(#touches == 1 and touches[1].fingerId == 3 and touches[1].phase == Engine.TouchPhase.Stationary)
    )lua");
    EXPECT_TRUE(log.Contains("script handler failed")) << "a failing script handler is logged";
    // The same finger id is kept, so this ends the touch that is already down and completes the
    // second click.
    t.phase = Engine::TouchPhase::Ended;
    Engine::Input::InjectTouch(t);
    Step();
    Run(R"lua(assert(#Clicked == 2, "the next click still arrives"))lua");
}

} // namespace
} // namespace LuaTest
