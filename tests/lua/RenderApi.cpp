// Rendering from the scripts: cameras, renderers' own materials, shaders,
// render textures, image copies and screenshots.
#include "LuaTestSupport.h"
#include "engine/core/GameObject.h"
#include "engine/render/Camera.h"
#include "engine/render/Graphics.h"
#include "engine/render/Primitives.h"
#include "engine/render/Shader.h"
#include "lua/Registration/Registration.h"
#include "support/Pictures.h"

namespace LuaTest {
namespace {

using Engine::Lua::LuaEnv;
using Engine::Lua::LuaError;

// Runs Lua chunks against a headless renderer of 32 by 32 pixels and checks them from both sides:
// asserts inside the chunks test what the script API returns, and pixels read back in C++ test
// what was drawn. Scene objects and shaders are set up first, a chunk then changes them, and Step
// must run before any pixel is read, since that is when the frame is drawn. Chunks share state
// with later ones through Lua globals.
class RenderApiTest : public ScriptFixture {
protected:
    // The script fixture comes up first, then the renderer. A failed ASSERT here keeps the test
    // body from running without a screen. The size fixes the numbers below: the centre pixel is
    // (16, 16).
    void SetUp() override {
        ScriptFixture::SetUp();
        ASSERT_TRUE(Parlor::Testing::StartHeadless(32, 32));
    }
};

TEST_F(RenderApiTest, ScriptsDriveCamerasMaterialsAndTargets) {
    auto* cam = Engine::GameObject::Create("Main Camera");
    // Five units in front of the origin along z, so the origin projects to the middle of the
    // screen at depth 5.
    cam->transform()->SetPosition({0, 0, -5});
    cam->AddComponent<Engine::Render::Camera>();
    // Red, so that its channels differ until the script's material greys them.
    Engine::Render::Primitives::Create(Engine::Render::PrimitiveType::Cube, "Box", {1, 0, 0, 1});
    // The shared material is read before the first access to r.material, which gives the renderer
    // its own copy; the write to that copy must not reach the shared one. A released temporary
    // target is handed out again for the same size, so the second GetTemporary(8, 8) returns rt.
    Run(R"lua(
        local cam = Engine.Camera.main
        assert(cam ~= nil and cam.fieldOfView == 60)
        cam.backgroundColor = Engine.Color(0, 0, 1, 1)
        local r = Engine.GameObject.Find("Box"):GetComponent("MeshRenderer")
        local shared = r.sharedMaterial
        local own = r.material
        assert(own ~= shared and r.material == own, "the renderer's own copy, made once")
        own:SetFloat("_Desaturate", 1)
        assert(own:GetFloat("_Desaturate") == 1 and shared:GetFloat("_Desaturate") == 0)
        local copy = Engine.Material.New(own)
        assert(copy ~= own and copy:GetFloat("_Desaturate") == 1)
        r.material = copy
        assert(r.sharedMaterial == copy)
        assert(Engine.Shader.Find("Standard").isSupported)
        assert(Engine.Shader.Find("No/Such") == nil)
        local rt = Engine.RenderTexture.GetTemporary(8, 8)
        copy:SetTexture("_Bloom", rt)                 -- a render target as a texture property
        copy:SetTexture("_MainTex", Engine.Texture2D.New(1, 1))
        assert(copy:GetTexture("_MainTex") ~= nil and copy:GetTexture("_Bloom") == nil)
        Engine.RenderTexture.ReleaseTemporary(rt)
        assert(Engine.RenderTexture.GetTemporary(8, 8) == rt)
        local p = cam:WorldToScreenPoint(Engine.Vector3(0, 0, 0))
        assert(math.abs(p.x - 16) < 1e-3 and math.abs(p.y - 16) < 1e-3 and math.abs(p.z - 5) < 1e-3)
        local ray = cam:ScreenPointToRay(Engine.Vector3(16, 16, 0))
        assert(math.abs(ray.direction.z - 1) < 1e-4, tostring(ray.direction))
    )lua");
    Step();
    // A PNG begins with an eight-byte signature whose bytes 2 to 4 spell "PNG"; Lua's sub counts
    // from 1.
    Run(R"lua(
        local t = Engine.Texture2D.New(1, 1)
        t:ReadPixels(16, 16, 1, 1)
        local png = t:EncodeToPNG()
        assert(#png > 8 and png:sub(2, 4) == "PNG")
    )lua");
    Parlor::Testing::Picture screen = Parlor::Testing::ReadScreen();
    // Stops the test before At would index an empty picture.
    ASSERT_FALSE(screen.rgba.empty());
    EXPECT_EQ(screen.At(16, 16).r, screen.At(16, 16).g) << "greyed by the script's material";
    EXPECT_EQ(screen.At(0, 0).b, 255) << "the script's background";
}

// A Lua function as a camera's image effect: the picture goes through a
// story shader's pass that inverts it; an effect that throws is logged and
// the frames go on.
TEST_F(RenderApiTest, ALuaImageEffectInvertsThePictureThroughAStoryShader) {
    std::string error;
    // The \n sequences stand in a raw string, so the JSON parser turns them into line breaks, not
    // the C++ compiler.
    auto* invert = Engine::Render::Shader::FromJson(R"({"name": "Story/Invert", "passes": [{
        "vertex": "in vec3 _Vertex; in vec2 _UV; uniform mat4 _ObjectToWorld; uniform mat4 _MatrixVP; out vec2 uv;\nvoid main() { uv = _UV; gl_Position = _MatrixVP * _ObjectToWorld * vec4(_Vertex, 1.0); }",
        "fragment": "in vec2 uv; uniform sampler2D _MainTex; out vec4 fragColor;\nvoid main() { fragColor = vec4(1.0 - texture(_MainTex, uv).rgb, 1.0); }",
        "blend": "off", "zwrite": false, "ztest": "Always", "cull": "Off"}]})",
                                                    "Invert.shader.json", error);
    ASSERT_TRUE(invert) << error;
    // The chunk below makes its material by this name, so the shader has to be registered before
    // it runs.
    Engine::Render::Shader::Register(invert);
    auto* go = Engine::GameObject::Create("Main Camera");
    // With nothing else in the scene this colour fills the picture. Inverted, it gives 0.8 * 255 =
    // 204, 0.4 * 255 = 102 and 0; untouched, red is 0.2 * 255 = 51.
    go->AddComponent<Engine::Render::Camera>()->backgroundColor = {0.2f, 0.6f, 1, 1};
    // calls and effect are globals because later chunks use them, while mat lives on as an upvalue
    // of the function. The error on the second call comes after the Blit.
    Run(R"lua(
        local mat = Engine.Material.New("Story/Invert")
        calls = 0
        effect = Engine.ImageEffect.Add(Engine.Camera.main, function(source, destination)
            calls = calls + 1
            assert(source ~= nil and destination == nil, "the last effect draws to the screen")
            Engine.Graphics.Blit(source, destination, mat)
            if calls == 2 then error("an effect that fails") end
        end)
    )lua");
    // Reads the screen anew on each call. Without a picture it returns three times -1, so indexing
    // stays valid and the comparisons fail instead.
    auto centre = [&] {
        Parlor::Testing::Picture screen = Parlor::Testing::ReadScreen();
        if (screen.rgba.empty()) return std::vector<int>(3, -1);
        auto c = screen.At(16, 16);
        return std::vector<int>{c.r, c.g, c.b};
    };
    Step();
    std::vector<int> c = centre();
    EXPECT_NEAR(c[0], 204, 2);
    EXPECT_NEAR(c[1], 102, 2);
    EXPECT_NEAR(c[2], 0, 2);
    Step(); // throws after drawing: logged, and the next frame is drawn as usual
    Step();
    // Three steps, three calls: the throw in the second did not remove the effect.
    Run("assert(calls == 3, calls)");
    EXPECT_NEAR(centre()[0], 204, 2);
    Run("effect.enabled = false");
    Step();
    EXPECT_NEAR(centre()[0], 51, 2) << "disabled: the picture as the camera drew it";
}

} // namespace
} // namespace LuaTest
