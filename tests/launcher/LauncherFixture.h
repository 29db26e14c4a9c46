#pragma once
// A packaged data folder with the start scene (the launcher), the "Loading"
// scene, the story table and a story packed by our own pack library; the
// engine started on it with the game's services, as the player does.
#include "assets/Versions.h"
#include "bridge/NativeBridge.h"
#include "engine/core/BuildSettings.h"
#include "framework/core/VGEngine.h"
#include "launcher/Launcher.h"
#include "launcher/Services.h"
#include "pack/Pack.h"
#include "support/EngineFixture.h"

#include <fstream>

namespace Parlor::Testing {

inline const char* kCommonMain = R"lua(
print("common main loaded")
)lua";

// The entry table records what the system calls into the global TRACE.
inline const char* kLuaMain = R"lua(
TRACE = {}
local M = {}
function M.OnApiGameInfo(info) TRACE[#TRACE + 1] = "OnApiGameInfo:" .. info end
function M.Start() TRACE[#TRACE + 1] = "Start"; print("story started") end
function M.Update(dt, rdt) UPDATES = (UPDATES or 0) + 1 end
return M
)lua";

class LauncherFixture : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        Engine::Runtime::Shutdown();
        std::ofstream(data() / "scenes" / "list.json") << R"({"scenes": ["Start", "Loading"]})";
        std::ofstream(data() / "scenes" / "Start.scene.json")
            << R"({"objects": [{"name": "Launcher", "components": {"Launcher": {}}}]})";
        std::ofstream(data() / "scenes" / "Loading.scene.json") << R"({"objects": []})";
        std::ofstream(data() / "resources" / "GameBundles.json") << R"({"午夜来客": "demo", "雾港疑云": "harbor"})";
        PackStory("demo", kLuaMain);
        // The story played when the game information names none.
        Engine::BuildSettings::Set("firstStory", "demo");
        VFramework::RegisterGameServices();
        Restart(true);
    }
    void TearDown() override {
        Engine::Runtime::Shutdown();
        Engine::Runtime::ClearStartupHooks();
    }
    void PackStory(const std::string& name, const std::string& luaMain, bool binary = true) {
        Pack::Source src;
        src.Add("Assets/GameRes/MainModules/LuaSrc/Common/Main.lua.txt", kCommonMain);
        src.Add("Assets/GameRes/MainModules/LuaSrc/LuaMain.lua.txt", luaMain);
        auto options = Pack::Options::Packaged(name, data());
        options.binary = binary;
        Pack::Build(src, options);
    }
    VFramework::Launcher* launcher() { return VFramework::Launcher::Current(); }
    VFramework::Bridge::NativeBridge* bridge() { return VFramework::Bridge::NativeBridge::Instance(); }
};

} // namespace Parlor::Testing
