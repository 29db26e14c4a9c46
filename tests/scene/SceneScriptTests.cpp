// The scene driven from Lua through the registered API, as a story's scripts do.
#include "SceneTestSupport.h"

#include "engine/core/Input.h"
#include "engine/lua/Lua.h"
#include "lua/Registration/Registration.h"
#include "scene/detail/EngineAccess.h"

namespace SceneTest {
namespace {

using Engine::Lua::LuaEnv;
using Engine::Lua::LuaError;

// Gives each test its own Lua environment on top of the scene modules. Globals set by one Run call
// stay for the next, while a script's locals do not, so each script fetches the manager again.
class SceneScript : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        env = std::make_unique<LuaEnv>();
        VFramework::Lua::Registration::RegisterAll(*env);
    }
    void TearDown() override {
        // The pointer is still null if the base SetUp stopped early at a failed assertion, and
        // TearDown runs even then.
        if (scene) scene->Release(); // drops the script callbacks before their environment goes
        env.reset();
        SceneFixture::TearDown();
    }
    // Turns a Lua error into a test failure with its message and traceback, and lets the test go
    // on. The "=" in the chunk name makes Lua show "test" as it is in messages.
    void Run(const std::string& code) {
        try {
            env->DoString(code, "=test");
        } catch (const LuaError& e) {
            ADD_FAILURE() << e.what() << "\n" << e.traceback();
        }
    }
    // Evaluates the global as an expression and reads the first result as a number.
    double Number(const char* global) { return env->DoString(std::string("return ") + global)[0].AsNumber(); }
    std::unique_ptr<LuaEnv> env;
};

TEST_F(SceneScript, ScriptsStageRolesMoveTheCameraAndHearBack) {
    cameras->PlayEnterAnim(0);
    ASSERT_TRUE(StepUntil([&] { return cameras->camfollow->follow().idle(); }, 400));
    Run(R"lua(
        local SA = VFramework.SceneAnim
        local S = SA.SceneAnimManager.Instance
        clicks, ended, deleted, entered, tasks = 0, "", 0, 0, 0
        local role = S:CreateRoles("101", "girl", 0, 0, 3, function(id) clicks = clicks + 1; lastClick = id end)
        assert(role.RoleId == "101" and role.ModelName == "girl" and S:HasRole("101"))
        assert(role.gameObj.name == "girl(Clone)", role.gameObj.name)
        assert(role.focusTF.gameObject.name == "Dummy")
        assert(role:AddRoleName("101", 1).name == "RoleName_101")
        role:SetNameAlphaFun(function(v) if v == 1 then entered = entered + 1 end end)
        S:CreateRoles("102", "boy", 2, 0, 3, nil)
        S:SetOffLine("102", true)
        S:SetRoleState("102", 2)
        S:AddTipsVoice("102", true)
        S:PlayAllRoleEnter(function() allIn = true end)
        S:FocusOnRoleWithCallBack("101", function(v) ended = ended .. tostring(v) end)
        assert(SA.CameraManager.FocusTG == role.focusTF)
        assert(SA.FollowRole.RoleModelPath == "Roles/Character")
        S:StartCoroutine(S:AminCallback(0.1, function() tasks = tasks + 1 end))
        S:StartCoroutine(S:AminCallback(0.1, function() error("a story bug, on purpose") end))
    )lua");
    // Comparing with true in Lua turns a global that is still nil into a plain false, so AsBool
    // gets a boolean on each frame.
    ASSERT_TRUE(StepUntil([&] { return env->DoString("return allIn == true")[0].AsBool(); }, 300));
    // The failing task started beside this one must not keep it from finishing or make it run
    // twice.
    EXPECT_EQ(Number("tasks"), 1);
    EXPECT_TRUE(log.Contains("a story bug, on purpose")) << "logged by the stepped-task runner";
    // The focus path is over by now: the kinds take at most 1.81 s, while the entrance shows its
    // first role only after 2 s.
    EXPECT_EQ(env->DoString("return ended")[0].AsString(), "101");
    EXPECT_EQ(Number("entered"), 1) << "the name comes in after the entrance clip";
    EXPECT_EQ(scene->Find("102")->OffLineGO()->name(), "OffLineGO");

    Run(R"lua(
        local S = VFramework.SceneAnim.SceneAnimManager.Instance
        S:ResetCamera(function(v) ended = ended .. "/" .. tostring(v) end)
        S:DeleteRoles("102", function() deleted = deleted + 1 end)
        S:OnClickBg()
        VFramework.SceneAnim.CameraManager.Instance:StartBreath(false)
    )lua");
    // 40 frames are 0.8 s, which covers both the 0.25 s camera reset and the 0.5 s fade of "102".
    Step(40);
    // The reset names no role, so its callback receives the id of the last focus again.
    EXPECT_EQ(env->DoString("return ended")[0].AsString(), "101/101");
    EXPECT_EQ(Number("deleted"), 1);
    EXPECT_FALSE(scene->HasRole("102"));
    EXPECT_TRUE(Near(camera->position(), Vector3(0, 2, -4)));

    // A click callback that raises is logged and the scene goes on.
    Run(R"lua(
        local S = VFramework.SceneAnim.SceneAnimManager.Instance
        S:CreateRoles("103", "boy", -3, 0, 3, function(id) error("click failed for " .. id) end)
        S:SetAllRoleActive(true)
    )lua");
    Step();
    // The middle of the collider box of "103", 1 above its position (-3, 0, 3). The role never
    // entered, so SetAllRoleActive(true) in the script is what makes it clickable.
    auto centre = VFramework::SceneAnim::detail::WorldToScreenPoint({-3, 1, 3});
    ASSERT_TRUE(centre);
    Engine::Input::InjectMouseMove(*centre);
    // Run reports any Lua error that reaches it, so this also checks that the callback's error
    // does not travel back through OnClickBg into the calling script.
    Run("VFramework.SceneAnim.SceneAnimManager.Instance:OnClickBg()");
    EXPECT_TRUE(log.Contains("click failed for 103"));
    Step(5);
    EXPECT_TRUE(scene->HasRole("103"));
}

} // namespace
} // namespace SceneTest
