// The Lua manager's frame tick against a bare protected call of the same
// script function: what the bound-function path costs per frame.
#include "assets/Versions.h"
#include "engine/base/Debug.h"
#include "lua/LuaManager.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using VFramework::Lua::LuaManager;

constexpr const char* kMain = R"(
local M = { frames = 0, t = 0 }
function M.Update(dt, realDt) M.frames = M.frames + 1; M.t = M.t + dt + realDt end
return M
)";

// A story of loose files in a temporary working folder, read by the development loader.
struct Story {
    Story() {
        Engine::Debug::SetConsoleOutput(false);
        std::string tmpl = (fs::temp_directory_path() / "parlor-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort(); // never fall back to a shared folder we would remove
        root = tmpl;
        previous = fs::current_path();
        fs::current_path(root);
        fs::create_directories("Assets/GameRes/MainModules/LuaSrc/Common");
        std::ofstream("Assets/GameRes/MainModules/LuaSrc/Common/Main.lua.txt") << "";
        std::ofstream("Assets/GameRes/MainModules/LuaSrc/LuaMain.lua.txt") << kMain;
        VEngine::Versions::SimulationMode = true;
        VEngine::Versions::StoryName = "Bench";
        VEngine::Versions::TargetPaths["Bench"] = {"MainModules/"};
    }
    ~Story() {
        fs::current_path(previous);
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root, previous;
};

void BM_ManagerFrameTick(benchmark::State& state) {
    Story story;
    LuaManager manager;
    manager.OnInit();
    for (auto _ : state) manager.OnUpdate();
    state.SetItemsProcessed(state.iterations());
    manager.Release();
}
BENCHMARK(BM_ManagerFrameTick);

void BM_RawProtectedCall(benchmark::State& state) {
    Story story;
    LuaManager manager;
    manager.OnInit();
    lua_State* L = manager.luaEnv()->L();
    manager.mainTable().Push(L);
    lua_getfield(L, -1, "Update");
    const int fn = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, fn);
        lua_pushnumber(L, 0.02);
        lua_pushnumber(L, 0.02);
        if (lua_pcall(L, 2, 0, 0) != LUA_OK) lua_pop(L, 1);
    }
    state.SetItemsProcessed(state.iterations());
    luaL_unref(L, LUA_REGISTRYINDEX, fn);
    manager.Release();
}
BENCHMARK(BM_RawProtectedCall);

} // namespace

BENCHMARK_MAIN();
