// What the scripts reach: captures with Lua callbacks and any parameter, and
// ShareUtility's errors as Lua errors.
#include "CaptureSupport.h"
#include "capture/ScreenCaptureTool.h"
#include "engine/lua/Lua.h"
#include "lua/Registration/Registration.h"

using namespace Parlor::Testing;
using Engine::Lua::LuaEnv;

namespace {

class CaptureScripts : public CaptureFixture {
protected:
    void SetUp() override {
        CaptureFixture::SetUp();
        env = std::make_unique<LuaEnv>();
        VFramework::Lua::Registration::RegisterAll(*env);
    }
    void TearDown() override {
        // The Lua state goes first, while the engine that its callbacks and bound objects refer to
        // is still up.
        env.reset();
        CaptureFixture::TearDown();
    }
    // Turns a Lua error into a test failure with empty results, so callers have to check the size
    // before they index.
    Engine::Lua::LuaResults Run(const std::string& code) {
        try {
            return env->DoString(code, "=test");
        } catch (const Engine::Lua::LuaError& e) {
            ADD_FAILURE() << e.what();
            return {};
        }
    }
    std::unique_ptr<LuaEnv> env;
};

TEST_F(CaptureScripts, ScriptsCaptureShareAndDissolve) {
    // Placed outside the camera's view, so it gives ChangeCloud its target without appearing in
    // the captures.
    MakeQuad(MakeMaterial("Unlit", {1, 1, 1, 1}), {5, 5, 0})->SetName("Effect_Scene_PuTongBen_ZhuanChang(Clone)");
    SimulationBridge();
    auto results = Run(R"lua(
        local tool = ScreenCaptureTool.Instance
        assert(tool == ScreenCaptureTool.Instance)
        got = nil
        -- A callback that errors is logged; the capture still completes.
        local path = tool:ScreenCapture(function(p) got = p.n; error("script callback broke") end, {n = 7})
        local shared = tool:ScreenCaptureAndNativeShare("t", "d", nil, nil)
        local ok, err = pcall(ShareUtility.CaptureScreen2, 1)
        assert(not ok and err:find("mode 1 is neither 2"), tostring(err))
        ShareUtility.ChangeCloud(50)
        ShareUtility.CaptureScreen2(2)
        return path, shared
    )lua");
    ASSERT_EQ(results.size(), 2u);
    const std::string path = results[0].AsString();
    EXPECT_TRUE(path.ends_with(".png"));
    Step();
    // The callback stores p.n before it raises its error, so 7 shows that the table passed through
    // the capture intact. The variable is global in the script because a local could not be read
    // from here.
    EXPECT_EQ(env->Global().Get<int>("got"), 7);
    EXPECT_TRUE(log.Contains("script callback broke"));
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(VFramework::Capture::ScreenCaptureTool::Instance().lastTask().status(), Engine::TaskStatus::Done);
    EXPECT_TRUE(log.Contains("apiSharePic: ")) << "the share's simulated reply";
    EXPECT_TRUE(std::filesystem::exists(persistent() / "ScreenShot2.png"));
    // Mode 1 was refused inside pcall, so only the mode 2 file may exist.
    EXPECT_FALSE(std::filesystem::exists(persistent() / "ScreenShot1.png"));
    auto* effect = Engine::GameObject::Find("Effect_Scene_PuTongBen_ZhuanChang(Clone)");
    // ChangeCloud takes a percentage: 50 becomes 0.5.
    EXPECT_FLOAT_EQ(effect->GetComponent<Engine::MeshRenderer>()->GetMaterial()->GetFloat("_DissThreshold"), 0.5f);
}

} // namespace
