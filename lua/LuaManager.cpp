/*
 * Runs a story's Lua game inside one interpreter environment at a time. OnInit builds the
 * environment, restricts its libraries, installs the script loader for the current mode and runs
 * the entry chunk; the table that chunk returns supplies the functions for frames, network events
 * and the native bridge. Release drops those functions and the table before the environment they
 * point into, after which OnInit may build the next one. An environment that is still executing a
 * script at that moment is parked in a list and disposed on a later tick.
 */
#include "lua/LuaManager.h"

#include "assets/Versions.h"
#include "assets/modules/ResourceManager.h"
#include "bridge/NativeBridge.h"
#include "engine/base/Debug.h"
#include "engine/base/Format.h"
#include "engine/core/Resources.h"
#include "engine/core/Time.h"
#include "engine/lua/modules/LuaModules.h"
#include "framework/core/Logger.h"
#include "framework/utility/FileUtility.h"
#include "lua/Registration/Registration.h"
#include "net/NetworkManager.h"

namespace VFramework::Lua {

using Engine::Lua::LuaEnv;
using Engine::Lua::LuaError;
using Engine::Lua::LuaResults;
using Engine::Lua::LuaTable;
using Engine::Lua::LuaValue;

namespace {
// Shown in front of every script error SafeDoString logs.
constexpr const char* kBindingName = "LuaEnv";

std::vector<uint8_t> ToBytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Lua source is UTF-8 text without NUL bytes; a compiled chunk starts with ESC "Lua".
bool LooksLikeScript(const std::string& bytes) {
    // A compiled chunk is let through here so that it is not reported as enciphered.
    if (bytes.rfind("\x1bLua", 0) == 0) return true;
    for (size_t i = 0; i < bytes.size();) {
        const auto c = uint8_t(bytes[i]);
        // The lead byte gives the length of the UTF-8 sequence: 0x41 gives 1, 0xC3 gives 2 (0xC3
        // >> 5 is 6), 0xE4 gives 3 and 0xF0 gives 4. NUL and a stray continuation byte such as
        // 0x80 give 0, which ends the check as "not text".
        const size_t n = c == 0 ? 0 : c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > bytes.size()) return false;
        // Continuation bytes have the form 10xxxxxx, so their top two bits read as 2.
        for (size_t k = 1; k < n; ++k)
            if ((uint8_t(bytes[i + k]) >> 6) != 2) return false;
        i += n;
    }
    // Empty input also ends here and counts as a script.
    return true;
}

// Bytes that are not text would fail with a puzzling syntax error: say why first.
std::vector<uint8_t> CheckedScript(const std::string& location, const std::string& bytes) {
    // This only logs. The bytes are returned either way, so the interpreter's own error still
    // follows.
    if (!LooksLikeScript(bytes))
        Core::Logger::LogError("The script " + location +
                               " is not text: its bytes look enciphered. Scripts are read as they are stored; pack "
                               "them without enciphering (parlor pack --encipher-scripts leaves .lua.txt plain)");
    return ToBytes(bytes);
}

// Story scripts come with downloaded content. They keep the interpreter's
// libraries but not a shell, native libraries from disk or binary chunks
// (Lua does not verify those, and a crafted one corrupts the interpreter);
// the script loaders read text only for the same reason.
constexpr const char* kScriptLimits = R"lua(
local textLoad, textLoadfile, select = load, loadfile, select
os.execute, io.popen, package.loadlib = nil, nil, nil
-- An explicit nil environment differs from none: keep the caller's arity.
function load(chunk, chunkname, _, ...)
    if select('#', ...) > 0 then return textLoad(chunk, chunkname, 't', (...)) end
    return textLoad(chunk, chunkname, 't')
end
function loadfile(filename, _, ...)
    if select('#', ...) > 0 then return textLoadfile(filename, 't', (...)) end
    return textLoadfile(filename, 't')
end
function dofile(filename)
    return assert(textLoadfile(filename, 't'))()
end
)lua";
} // namespace

#ifndef PARLOR_LUA_MEMORY_LIMIT_MIB
// In MiB; the shift by 20 below turns 512 into 536870912 bytes.
#define PARLOR_LUA_MEMORY_LIMIT_MIB 512
#endif
// A runaway script fails with "not enough memory" instead of exhausting the process.
const size_t LuaManager::kDefaultMemoryLimit = size_t(PARLOR_LUA_MEMORY_LIMIT_MIB) << 20;

// The timer is made once for the module's lifetime; Release kills it and OnInit resets it for the
// next game.
LuaManager::LuaManager() : _tickTimer(Utility::Timer::CreatePepeatTimer(0.0f, 1.0f)) {}

LuaManager::~LuaManager() {
    // Bound functions hold references into the environment: drop them first.
    try {
        Release();
        // Needed after Release, which may just have parked an environment in the retired list.
        DisposeRetiredEnvs();
    } catch (const std::exception& e) {
        Engine::Debug::LogException(e); // a destructor must not throw
    }
}

// Creating the module makes no environment. OnInit does, so memoryLimit can still be set in
// between.
void LuaManager::OnCreate(const std::any&) {}
void LuaManager::OnGUI() {}
void LuaManager::OnDispose() { Release(); }

// ---- start ------------------------------------------------------------------

void LuaManager::OnInit() {
    // Expects Release to have run since an earlier OnInit: the next line replaces the environment,
    // and functions bound from the old one would still refer to it.
    DisposeRetiredEnvs();
    _luaEnv = std::make_unique<LuaEnv>(LuaEnv::Options{memoryLimit});
    _luaEnv->SetReleaseDiagnostics(true);
    // Must run before the first story script, since a script could otherwise keep its own
    // reference to a function removed or replaced here.
    _luaEnv->DoString(kScriptLimits, "=LuaManager");
    // A second game starts its housekeeping afresh (Release killed the timer).
    _tickTimer.Reset();
    // Starts the real-time clock now, so the first tick's delta does not include the time before
    // this game.
    _lastRealtime = Engine::Time::realtimeSinceStartup();

    // This choice holds for every require in this environment, while LoadWithCurrentLoader reads
    // the flag again for the entry chunk. The flag must therefore not change while a game is being
    // set up.
    if (VEngine::Versions::SimulationMode)
        _luaEnv->AddLoader([this](std::string& filepath) { return SimulationLoader(filepath); });
    else
        _luaEnv->AddLoader([this](std::string& filepath) { return RuntimeLoader(filepath); });
    _luaEnv->AddBuildin("rapidjson", &luaopen_rapidjson);
    _luaEnv->AddBuildin("pb", &luaopen_pb);
    _luaEnv->AddBuildin("protoc", &luaopen_protoc);
    Registration::RegisterAll(*_luaEnv);

    // The handlers can be attached before the entry table is bound because they go through the
    // _funNet members: an event that comes earlier finds an empty function and is dropped.
    if (auto* net = Network::NetworkManager::Instance()) {
        // Appended, not replacing: the connection module empties the lists in its own release.
        net->ScirptsOnOpenCallback.Add([this] { OnHandleOnOpen(); }, &_funNetOnOpen);
        net->ScirptsMessageReceivedCallback.Add(
            [this](const std::string& name, const std::vector<uint8_t>& bytes) { OnHanldeReciveMessage(name, bytes); },
            &_funNetMessage);
        net->ScirptsOnErrorCallback.Add([this] { OnHandleOnError(); }, &_funNetOnError);
        net->ScirptsOnCloseCallback.Add([this] { OnHandleOnClose(); }, &_funNetOnClose);
    }

    // An error in the common chunk is only logged, because LoadScript goes through SafeDoString.
    // InitLuaScript throws instead, so the entry chunk decides whether the start fails.
    LoadScript(kCommonMain);
    InitLuaScript();
}

// Does nothing when no "Start" is bound. Nothing is caught here, so an error thrown by the bound
// function reaches the caller.
void LuaManager::StartGame() {
    if (_funStart) _funStart();
}

void LuaManager::SafeDoString(const std::string& scriptContent) {
    // Without a live environment the text is dropped silently, unlike ExecuteScript, which throws.
    if (!_luaEnv || _luaEnv->IsDisposed()) return;
    try {
        _luaEnv->DoString(scriptContent, "chunk");
    } catch (const LuaError& e) {
        Engine::Debug::LogError(std::string(kBindingName) + " exception : " + e.what() + "\n " + e.traceback());
    } catch (const std::exception& e) {
        Engine::Debug::LogError(std::string(kBindingName) + " exception : " + e.what() + "\n ");
    }
}

// The name is pasted between single quotes as it stands, so it must contain no quote or backslash.
// As require caches modules, a second call in the same environment does not run a successfully
// loaded script again.
void LuaManager::LoadScript(const std::string& scriptName) {
    SafeDoString(Engine::Format("require('{0}')", scriptName));
}

void LuaManager::InitLuaScript() {
    if (!_luaEnv || _luaEnv->IsDisposed()) throw LuaError("LuaManager.InitLuaScript: call OnInit first");
    // The loader rewrites this string in place: "MainModules.LuaSrc.LuaMain" becomes
    // "MainModules/LuaSrc/LuaMain.lua.txt". The error text and the simulation chunk name below
    // rely on the rewritten form.
    std::string filepath = kLuaMain;
    std::optional<std::vector<uint8_t>> bytes = LoadWithCurrentLoader(filepath);
    if (!bytes)
        throw LuaError(std::string("LuaManager.InitLuaScript: no script for the entry chunk ") + kLuaMain + " (" +
                       dataPath + "/" + filepath + ")");
    const std::string chunkName = VEngine::Versions::SimulationMode ? filepath : std::string(kLuaMain);
    // Executed directly rather than through require and SafeDoString, so the returned table and
    // any error come back to this method.
    LuaResults result = ExecuteScript(*bytes, chunkName);
    // Exactly one returned value is accepted; a chunk that returns a table and a second value is
    // rejected like one that returns nothing.
    _mainTable = result.size() == 1 ? result[0].AsTable() : LuaTable();
    if (_mainTable.empty())
        throw LuaError(std::string("LuaManager.InitLuaScript: the entry chunk ") + kLuaMain +
                       " must return one table (the entry table)");
    BindEntryTable();
    BindBridge();
}

LuaResults LuaManager::ExecuteScript(const std::vector<uint8_t>& scriptCode, const std::string& chunkName) {
    if (!_luaEnv || _luaEnv->IsDisposed()) throw LuaError("LuaManager.ExecuteScript: there is no Lua environment");
    // "@" makes Lua show the name as a file in messages and tracebacks.
    return _luaEnv->DoBytes(scriptCode, "@" + chunkName);
}

// Copies the entry functions into members so that frames and events need no table lookup. The
// callers here test a member before calling it, so an empty one is skipped.
void LuaManager::BindEntryTable() {
    const LuaTable& t = _mainTable;
    _funStart = t.Get<std::function<void()>>("Start");
    _funUpdate = t.Get<std::function<void(float, float)>>("Update");
    _funNetMessage = t.Get<NetMessageDelegate>("OnMessage");
    _funNetOnOpen = t.Get<NetOnOpenDelegate>("OnOpen");
    _funNetOnError = t.Get<NetOnErrorDelegate>("OnError");
    _funNetOnClose = t.Get<NetOnCloseDelegate>("OnClose");
    funNetSendMessage = t.Get<NetSendMessageDelegate>("OnSendMessage");
}

void LuaManager::BindBridge() {
    Bridge::NativeBridge* bridge = Bridge::NativeBridge::Instance();
    // A missing bridge is no reason to stop: the game runs on, only without host replies.
    if (!bridge) {
        Engine::Debug::LogWarning("LuaManager.InitLuaScript: there is no NativeBridge; host replies will not reach "
                                  "the scripts");
        return;
    }
    using Str = Bridge::NativeBridge::StringCallback;
    const LuaTable& t = _mainTable;
    // Each row pairs a bridge member with an entry name, so another string callback needs only a
    // new row. The pause callback takes a bool and is therefore bound separately.
    for (const Bridge::BridgeScriptCallback& c : Bridge::kBridgeScriptCallbacks)
        bridge->*c.field = t.Get<Str>(c.entryName);
    bridge->ScriptOnAppPause = t.Get<std::function<void(bool)>>(Bridge::kBridgePauseEntryName);
}

// ---- loaders ------------------------------------------------------------------

void LuaManager::RewriteModuleName(std::string& filepath) {
    // The dots must be replaced before the suffix is added, or the suffix's own dots would turn
    // into slashes. Names come without an extension: "A.B.lua" would become "A/B/lua.lua.txt".
    for (char& c : filepath)
        if (c == '.') c = '/';
    filepath += kScriptSuffix;
}

std::optional<std::vector<uint8_t>> LuaManager::LoadWithCurrentLoader(std::string& filepath) {
    return VEngine::Versions::SimulationMode ? SimulationLoader(filepath) : RuntimeLoader(filepath);
}

std::optional<std::vector<uint8_t>> LuaManager::RuntimeLoader(std::string& filepath) {
    // The caller's string is rewritten even when the load then fails.
    RewriteModuleName(filepath);
    auto* resources = Resource::ResourceManager::Instance();
    if (!resources) return std::nullopt;
    auto asset = resources->LoadAssetSync<Engine::TextAsset>(dataPath + "/" + filepath);
    if (!asset) return std::nullopt;
    std::optional<std::vector<uint8_t>> bytes;
    if (auto* text = asset->Get<Engine::TextAsset>()) bytes = CheckedScript(dataPath + "/" + filepath, text->bytes());
    // CheckedScript has already copied the bytes, so they outlive the release of the asset.
    if (asset->error.empty()) asset->Release();
    return bytes;
}

std::optional<std::vector<uint8_t>> LuaManager::SimulationLoader(std::string& filepath) {
    RewriteModuleName(filepath);
    // Every "." became "/", so the location cannot climb out of the folder.
    const std::string location = dataPath + "/" + filepath;
    // Only scripts belonging to the current story are readable: the location must contain one of
    // the path fragments listed under StoryName.
    auto entry = VEngine::Versions::TargetPaths.find(VEngine::Versions::StoryName);
    if (entry != VEngine::Versions::TargetPaths.end()) {
        for (const std::string& fragment : entry->second) {
            if (location.find(fragment) == std::string::npos) continue;
            std::optional<std::string> bytes = Utility::FileUtility::SafeReadAllBytes(location);
            // The first matching fragment settles the result; a failed read is not retried with
            // the others, since the location would be the same.
            if (!bytes) return std::nullopt;
            return CheckedScript(location, *bytes);
        }
    }
    // Reached when the story has no entry or none of its fragments occurs in the location.
    Core::Logger::LogError("not found filepath: " + filepath);
    return std::nullopt;
}

// ---- frame tick and network forwarding ----------------------------------------------

void LuaManager::OnUpdate() {
    // Environments parked by Release are disposed here, once the script call that was running in
    // them has returned.
    if (!_retiredEnvs.empty()) DisposeRetiredEnvs();
    // A failing Update is logged; the housekeeping below still runs.
    if (_funUpdate)
        Engine::CallLogged([&] { _funUpdate(Engine::Time::deltaTime(), Engine::Time::unscaledDeltaTime()); });
    const double now = Engine::Time::realtimeSinceStartup();
    const float realDelta = float(now - _lastRealtime);
    _lastRealtime = now;
    // The environment is tested again because the script's Update may have led to Release just
    // above. The timer comes first in the condition, so it advances even when there is no
    // environment.
    if (_tickTimer.Update(realDelta) && _luaEnv && !_luaEnv->IsDisposed()) {
        _luaEnv->Tick();
        ++_housekeepingCount;
    }
}

// This and the three forwarders below stay callable after Release, which empties the functions but
// does not detach the handlers itself.
void LuaManager::OnHandleOnOpen() {
    if (_funNetOnOpen) _funNetOnOpen();
}

void LuaManager::OnHanldeReciveMessage(const std::string& msgName, const std::vector<uint8_t>& bytes) {
    if (_funNetMessage) _funNetMessage(msgName, bytes);
}

void LuaManager::OnHandleOnError() {
    if (_funNetOnError) _funNetOnError();
}

void LuaManager::OnHandleOnClose() {
    if (_funNetOnClose) _funNetOnClose();
}

// ---- release ---------------------------------------------------------------------

bool LuaManager::HasBoundFunctions() const {
    // Covers this module's own references only; the callbacks stored in the bridge are not looked
    // at.
    return _funStart || _funUpdate || _funNetMessage || _funNetOnOpen || _funNetOnError || _funNetOnClose ||
           funNetSendMessage || !_mainTable.empty();
}

void LuaManager::Release() {
    // Everything that refers into the environment is let go before the environment itself. A
    // repeated call is harmless, as when OnDispose is followed by the destructor: the functions
    // are already empty and there is no environment left.
    _tickTimer.Kill();
    _funStart = nullptr;
    _funUpdate = nullptr;
    _funNetMessage = nullptr;
    _funNetOnOpen = nullptr;
    _funNetOnError = nullptr;
    _funNetOnClose = nullptr;
    funNetSendMessage = nullptr;
    // The bridge holds functions that BindBridge took from the entry table, so it has to be told
    // while the environment still exists.
    if (auto* bridge = Bridge::NativeBridge::Instance()) bridge->OnRelease();
    if (!_mainTable.empty()) _mainTable.Dispose();
    _mainTable = LuaTable();
    if (_luaEnv) {
        _luaEnv->Tick();
        _luaEnv->FullGc();
        // Released from inside a script call (a script ran the launcher's
        // release): the state is still running under us, so it stays alive
        // until that call has returned and the next tick disposes it.
        if (_luaEnv->IsRunning())
            _retiredEnvs.push_back(std::move(_luaEnv));
        else
            _luaEnv->Dispose();
        // Leaves the pointer empty on both paths; after the move it already is, after Dispose it
        // is not.
        _luaEnv.reset();
    }
}

void LuaManager::DisposeRetiredEnvs() {
    // Walks backwards so that erasing an element does not shift those still to be visited. With
    // three environments and the middle one running, index 2 is disposed, 1 is kept and 0 is
    // disposed.
    for (size_t i = _retiredEnvs.size(); i-- > 0;) {
        if (_retiredEnvs[i]->IsRunning()) continue; // still inside its call
        _retiredEnvs[i]->Dispose();
        _retiredEnvs.erase(_retiredEnvs.begin() + long(i));
    }
}

} // namespace VFramework::Lua
