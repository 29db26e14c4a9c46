#pragma once
// The Lua host's fixture: the version-system fixture (engine on a virtual
// clock, content pump, stories packed by pack/ into the packaged data folder)
// plus the modules the Lua manager works with, made directly, and the bridge
// made by its start-up hook.
#include "assets/modules/ResourceManager.h"
#include "assets/versions/VersionsSupport.h"
#include "bridge/NativeBridge.h"
#include "engine/ui/UI.h"
#include "lua/LuaManager.h"
#include "lua/Registration/Registration.h"
#include "net/NetworkManager.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace LuaTest {

using VFramework::Bridge::NativeBridge;
using VFramework::Lua::LuaManager;
using VFramework::Network::NetworkManager;
using VFramework::Resource::ResourceManager;

constexpr const char* kMainPath = "Assets/GameRes/MainModules/LuaSrc/LuaMain.lua.txt";
constexpr const char* kCommonPath = "Assets/GameRes/MainModules/LuaSrc/Common/Main.lua.txt";

class LuaHostFixture : public VersionsTest::VersionsFixture {
protected:
    void SetUp() override {
        VersionsFixture::SetUp();
        Engine::UI::Install();
        NativeBridge::InitializeOnLoad();
        bridge = NativeBridge::Instance();
        resources = std::make_unique<ResourceManager>();
        net = std::make_unique<NetworkManager>();
        lua = std::make_unique<LuaManager>();
    }
    void TearDown() override {
        lua.reset();
        net.reset();
        if (resources) resources->UnloadUnusedAssets();
        resources.reset();
        Engine::UI::Reset();
        VersionsFixture::TearDown();
    }

    // Packs the scripts (module path -> source) as the built-in story "Story" and registers it.
    void PackStory(const std::map<std::string, std::string>& scripts) {
        Parlor::Pack::Source src;
        for (const auto& [path, text] : scripts) src.Add(path, text);
        PackBuiltin(src, "Story", false);
        Configure("Story", false);
        ASSERT_TRUE(Initialize());
    }

    // One frame of the game: the engine's step, then the Lua manager's tick (the module host's part).
    void GameFrame(int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            Step();
            lua->OnUpdate();
        }
    }

    // A number the scripts left in the entry table.
    double MainNumber(const char* key) const { return lua->mainTable().Get<double>(key); }

    NativeBridge* bridge = nullptr;
    std::unique_ptr<ResourceManager> resources;
    std::unique_ptr<NetworkManager> net;
    std::unique_ptr<LuaManager> lua;
};

// A Lua environment with every class the scripts can reach registered, and
// chunks run in it: Run fails the test with the error and its traceback.
class ScriptFixture : public LuaHostFixture {
protected:
    void SetUp() override {
        LuaHostFixture::SetUp();
        env = std::make_unique<Engine::Lua::LuaEnv>();
        VFramework::Lua::Registration::RegisterAll(*env);
    }
    void TearDown() override {
        env.reset();
        LuaHostFixture::TearDown();
    }
    // Runs a chunk whose asserts state the expectations.
    void Run(const std::string& code) {
        try {
            env->DoString(code, "=test");
        } catch (const Engine::Lua::LuaError& e) {
            ADD_FAILURE() << e.what() << "\n" << e.traceback();
        }
    }
    // The error a chunk raises, or "" when it runs.
    std::string ErrorOf(const std::string& code) {
        try {
            env->DoString(code, "=test");
        } catch (const Engine::Lua::LuaError& e) {
            return e.what();
        }
        return "";
    }
    std::unique_ptr<Engine::Lua::LuaEnv> env;
};

// Entry table functions that print what they receive, so the log shows every call.
inline std::string RecordingMain(const std::string& extra = "") {
    return R"(
local M = { frames = 0 }
local function show(name) return function(text) print(name .. ":" .. tostring(text)) end end
M.OnApiGameInfo = show("OnApiGameInfo")
M.OnApiGroupMsgListener = show("OnApiGroupMsgListener")
M.OnApiHttpRequest = show("OnApiHttpRequest")
M.OnApiSendGroupTextMsg = show("OnApiSendGroupTextMsg")
M.OnApiUserVoiceListener = show("OnApiUserVoiceListener")
M.OnApiChooseImage = show("OnApiChooseImage")
M.OnApiSharePic = show("OnApiSharePic")
M.OnApiGetIp = show("OnApiGetIp")
M.OnAppPause = show("OnAppPause")
function M.Start() print("Start; common says " .. tostring(CommonValue)) end
function M.Update(dt, realDt) M.frames = M.frames + 1; M.dt = dt; M.realDt = realDt end
function M.OnOpen() print("OnOpen") end
function M.OnClose() print("OnClose") end
function M.OnError() print("OnError") end
function M.OnMessage(name, body) print("OnMessage:" .. name .. ":" .. #body .. ":" .. body:byte(2)) end
function M.OnSendMessage(name, json) end
)" + extra +
           "\nreturn M\n";
}

} // namespace LuaTest
