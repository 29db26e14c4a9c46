#pragma once
// A Lua environment: one lua_State with the standard libraries, our script
// loaders and native modules, and the classes registered into it.
//
//   LuaEnv env;
//   env.AddLoader([](std::string& name) -> std::optional<std::vector<uint8_t>> { ... });
//   env.DoString("require('Game.Main')", "chunk");
//   LuaTable main = env.DoString("return {}")[0].AsTable();
//   env.Tick();      // once a second or so: an incremental GC step
//   env.Dispose();   // every reference into it now reads as gone
#include "engine/lua/Stack.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Engine::Lua {

class LuaEnv {
public:
    struct Options {
        size_t memoryLimit = 0; // bytes; 0 is unlimited. Past it allocations fail ("not enough memory").
    };
    // Throws LuaError when the state cannot be made (out of memory).
    LuaEnv();
    explicit LuaEnv(Options options);
    ~LuaEnv();
    LuaEnv(const LuaEnv&) = delete;
    LuaEnv& operator=(const LuaEnv&) = delete;

    // Closes the state. Idempotent; refused (LuaError) from inside a Lua call. References and callbacks into it then
    // throw LuaError ("... its LuaEnv was disposed") instead of touching it.
    void Dispose();
    bool IsDisposed() const { return !state_->L; }
    // True while Lua code of this environment is running (Dispose is refused then).
    bool IsRunning() const { return state_->L && InLuaCall(state_->L); }
    // The live state; throws LuaError after Dispose.
    lua_State* L() const;
    const std::shared_ptr<EnvState>& state() const { return state_; }

    // A script loader gets the required module name by reference (it may
    // rewrite it; the rewritten name becomes the chunk name) and returns the
    // script text, or nothing to pass. Loaders are asked in the order added,
    // after native modules. An exception from a loader fails that require.
    using Loader = std::function<std::optional<std::vector<uint8_t>>(std::string& name)>;
    void AddLoader(Loader loader);
    // A native module: require(name) calls `open` once and keeps its result.
    void AddBuildin(const std::string& name, lua_CFunction open);

    // Runs Lua text under `chunkName`, with `env` as its _ENV when given; the
    // chunk's results. Errors throw LuaError with the traceback.
    LuaResults DoString(std::string_view text, std::string_view chunkName = "chunk", const LuaTable* env = nullptr);
    LuaResults DoBytes(std::span<const uint8_t> bytes, std::string_view chunkName, const LuaTable* env = nullptr);

    LuaTable Global() const;
    LuaTable NewTable() const;

    // Periodic housekeeping: one incremental collection step.
    void Tick();
    void FullGc();
    size_t MemoryUsed() const { return state_->memoryUsed; }

    // Diagnostics for released function references: when on, a call through
    // a disposed LuaFunction names where the function was defined.
    void SetReleaseDiagnostics(bool on) { state_->releaseDiagnostics = on; }

private:
    static bool InLuaCall(lua_State* L);
    std::shared_ptr<EnvState> state_;
    std::unique_ptr<std::string> warnings_; // a warning being assembled
};

// print() writes one information line to the engine log (arguments separated
// by tabs); Engine.Debug.Log, LogWarning and LogError reach the engine log.
void RegisterEngineBasics(LuaEnv& env);

// True for nil, a released pointer and a destroyed engine object.
bool IsNull(lua_State* L, int index);
// IsNull(obj) as a Lua C function, for the script-facing registration.
int IsNullFunction(lua_State* L);

} // namespace Engine::Lua
