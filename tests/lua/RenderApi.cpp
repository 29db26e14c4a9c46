// Rendering from the scripts: cameras, renderers' own materials, shaders,
// render textures, image copies and screenshots.
#include "LuaTestSupport.h"
#include "engine/core/GameObject.h"
#include "engine/render/Camera.h"
#include "engine/render/Graphics.h"
#include "engine/render/Primitives.h"
#include "lua/Registration/Registration.h"

namespace LuaTest {
namespace {

using Engine::Lua::LuaEnv;
using Engine::Lua::LuaError;

class RenderApiTest : public LuaHostFixture {
protected:
    void SetUp() override {
        LuaHostFixture::SetUp();
        Engine::Render::Start({Engine::Render::DeviceMode::Headless, 32, 32});
        env = std::make_unique<LuaEnv>();
        VFramework::Lua::Registration::RegisterAll(*env);
    }
    void TearDown() override {
        env.reset();
        LuaHostFixture::TearDown();
    }
    void Run(const std::string& code) {
        try {
            env->DoString(code, "=test");
        } catch (const LuaError& e) {
            ADD_FAILURE() << e.what() << "\n" << e.traceback();
        }
    }
    std::unique_ptr<LuaEnv> env;
};

TEST_F(RenderApiTest, ScriptsDriveCamerasMaterialsAndTargets) {
    auto* cam = Engine::GameObject::Create("Main Camera");
    cam->transform()->SetPosition({0, 0, -5});
    cam->AddComponent<Engine::Render::Camera>();
    Engine::Render::Primitives::Create(Engine::Render::PrimitiveType::Cube, "Box", {1, 0, 0, 1});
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
    Run(R"lua(
        local t = Engine.Texture2D.New(1, 1)
        t:ReadPixels(16, 16, 1, 1)
        local png = t:EncodeToPNG()
        assert(#png > 8 and png:sub(2, 4) == "PNG")
    )lua");
    std::vector<uint8_t> px;
    int w, h;
    std::string error;
    ASSERT_TRUE(Engine::Render::Screenshot::ReadScreen(px, w, h, error)) << error;
    const uint8_t* centre = &px[(16 * 32 + 16) * 4];
    EXPECT_EQ(centre[0], centre[1]) << "greyed by the script's material";
    EXPECT_EQ(px[2], 255) << "the script's background";
}

} // namespace
} // namespace LuaTest
