#pragma once
// The host of the story's Lua game: the last module the launcher creates.
//
//   OnInit()     a fresh environment: script loader, "rapidjson" and "pb",
//                the connection's events, the common main chunk, the entry
//                chunk, whose table is bound to the bridge and to this module
//   StartGame()  the entry table's "Start"
//   OnUpdate()   "Update"(game delta, real delta) every frame; the Lua
//                housekeeping once per second of real time
//   Release()    undoes all of it; OnInit may run again for the next game
//
// Script modules are text assets at "Assets/GameRes/" + the module name with
// "." turned into "/" + ".lua.txt". Main thread only.
#include "engine/lua/Lua.h"
#include "framework/core/IModule.h"
#include "framework/core/ModuleSingleton.h"
#include "framework/utility/Timer.h"

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace VFramework::Lua {

using NetMessageDelegate = std::function<void(const std::string& msgName, const std::vector<uint8_t>& bytes)>;
using NetOnOpenDelegate = std::function<void()>;
using NetOnErrorDelegate = std::function<void()>;
using NetOnCloseDelegate = std::function<void()>;
using NetSendMessageDelegate = std::function<void(const std::string& msgName, const std::string& dataJsonStr)>;

class LuaManager : public Core::ModuleSingleton<LuaManager>, public Core::IModule {
public:
    static std::string_view FullName() { return "VFramework.Lua.LuaManager"; }

    static constexpr const char* kCommonMain = "MainModules.LuaSrc.Common.Main";
    static constexpr const char* kLuaMain = "MainModules.LuaSrc.LuaMain";
    static constexpr const char* kScriptSuffix = ".lua.txt";

    LuaManager();
    ~LuaManager() override;

    // The entry table's "OnSendMessage"; kept for the scripts, never called here.
    NetSendMessageDelegate funNetSendMessage;
    // Root folder of the script assets.
    std::string dataPath = "Assets/GameRes";
    // Heap limit of the next environment OnInit makes, in bytes (0: none).
    // The build setting PARLOR_LUA_MEMORY_LIMIT_MIB gives the default.
    size_t memoryLimit = kDefaultMemoryLimit;
    static const size_t kDefaultMemoryLimit;

    void OnCreate(const std::any& createParam) override;
    void OnUpdate() override;
    void OnGUI() override;
    void OnDispose() override;

    // Builds the environment and binds the game. An error of the entry chunk,
    // or an entry chunk that gives no table, throws (the game cannot start).
    void OnInit();
    void StartGame();

    // Runs Lua text under the chunk name "chunk"; an error is logged, not raised.
    void SafeDoString(const std::string& scriptContent);
    // require(scriptName) through SafeDoString.
    void LoadScript(const std::string& scriptName);
    void InitLuaScript();
    // The chunk's values: one value is the result, several the list, none none.
    // Errors are not caught.
    Engine::Lua::LuaResults ExecuteScript(const std::vector<uint8_t>& scriptCode, const std::string& chunkName);

    // Script loaders: rewrite `filepath` to "A/B/C.lua.txt" and return its bytes.
    std::optional<std::vector<uint8_t>> RuntimeLoader(std::string& filepath);
    std::optional<std::vector<uint8_t>> SimulationLoader(std::string& filepath);

    // The connection module's events.
    void OnHandleOnOpen();
    void OnHanldeReciveMessage(const std::string& msgName, const std::vector<uint8_t>& bytes);
    void OnHandleOnError();
    void OnHandleOnClose();

    void Release();

    // Inspection (tests, console).
    Engine::Lua::LuaEnv* luaEnv() const { return _luaEnv.get(); }
    const Engine::Lua::LuaTable& mainTable() const { return _mainTable; }
    bool HasBoundFunctions() const;
    const Utility::Timer& tickTimer() const { return _tickTimer; }
    // How many times the housekeeping ran since the module was made.
    int64_t housekeepingCount() const { return _housekeepingCount; }

private:
    // The rewrite both loaders share: "." → "/", then the suffix.
    static void RewriteModuleName(std::string& filepath);
    std::optional<std::vector<uint8_t>> LoadWithCurrentLoader(std::string& filepath);
    void BindEntryTable();
    void BindBridge();
    void DisposeRetiredEnvs();

    std::unique_ptr<Engine::Lua::LuaEnv> _luaEnv;
    std::vector<std::unique_ptr<Engine::Lua::LuaEnv>> _retiredEnvs; // released while still running
    Utility::Timer _tickTimer;
    Engine::Lua::LuaTable _mainTable;
    std::function<void()> _funStart;
    std::function<void(float, float)> _funUpdate;
    NetMessageDelegate _funNetMessage;
    NetOnOpenDelegate _funNetOnOpen;
    NetOnErrorDelegate _funNetOnError;
    NetOnCloseDelegate _funNetOnClose;
    double _lastRealtime = 0; // real time of the last tick, for the timer's delta
    int64_t _housekeepingCount = 0;
};

} // namespace VFramework::Lua
