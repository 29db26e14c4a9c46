// A story whose callbacks raise Lua errors: each kind of callback the scripts
// can register fails once, and the next well-behaved request of the same kind
// must still complete, with the engine's own bookkeeping intact.
#include "engine/web/Web.h"
#include "lua/LuaManager.h"
#include "parlor/host.h"
#include "tests/engine/web/peers/Peer.h"
#include "tests/launcher/LauncherFixture.h"

#include <thread>

using Parlor::Testing::LauncherFixture;
using Parlor::Testing::Peer;
using Parlor::Testing::PeerScript;

namespace {

// Once(kind, tag) fails when FAIL[kind] is set (clearing it) and logs
// "ok <kind> <tag>" otherwise; a second call with the same tag logs "again".
const char* kFaultyMain = R"lua(
FAIL, CALLED = {}, {}
function Once(kind, tag)
    tag = tag or ""
    if CALLED[kind .. tag] then print("again " .. kind .. " " .. tag) end
    CALLED[kind .. tag] = true
    if FAIL[kind] then
        FAIL[kind] = nil
        error("boom " .. kind)
    end
    print("ok " .. kind .. " " .. tag)
end
local M = {}
function M.Start() print("story started") end
function M.OnOpen() Once("open") end
local count = {}
local function Next(kind)
    count[kind] = (count[kind] or 0) + 1
    return tostring(count[kind])
end
function M.OnMessage(name, bytes) Once("message", Next("message")) end
function M.OnApiGameInfo(info) Once("host", Next("host")) end
function OnPosted(code) Once("http", Next("http")) end
return M
)lua";

const char* kScene =
    R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [{"name": "Box"}]})";

class ScriptFaults : public LauncherFixture {
protected:
    void SetUp() override {
        LauncherFixture::SetUp();
        Parlor::Pack::Source src;
        src.Add("Assets/GameRes/MainModules/LuaSrc/Common/Main.lua.txt", Parlor::Testing::kCommonMain);
        src.Add("Assets/GameRes/MainModules/LuaSrc/LuaMain.lua.txt", kFaultyMain);
        for (const char* name : {"a", "b"}) src.Add(std::string("Assets/GameRes/Data/") + name + ".txt", name);
        for (const char* name : {"Attic", "Cellar"})
            src.Add(std::string("Assets/GameRes/Scenes/") + name + ".gltf", kScene);
        // Over the fixture's story, before any game starts (the engine is not restarted:
        // a second launcher in one process is not what a player does).
        auto options = Parlor::Pack::Options::Packaged("demo", data());
        options.binary = true; // as the fixture's, so it replaces it
        Parlor::Pack::Build(src, options);
        Step();
        launcher()->GetGameInfo("");
        ASSERT_TRUE(StepUntil([&] { return log.Contains("story started"); }, 300));
    }
    void TearDown() override {
        Engine::Web::Shutdown();
        LauncherFixture::TearDown();
    }
    void Script(const std::string& code) { VFramework::Lua::LuaManager::Instance()->SafeDoString(code); }
    // Steps on the virtual clock while real time passes for the network peers.
    template <class F>
    bool StepWhile(F done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        auto end = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
};

TEST_F(ScriptFaults, AThrowingCallbackOfEachKindLeavesTheNextRequestWorking) {
    Peer ws{{PeerScript("engine/web", "ws_peer.py"), "echo"}};
    Peer http{{PeerScript("engine/web", "http_peer.py")}};
    ASSERT_GT(ws.port(), 0);
    ASSERT_GT(http.port(), 0);
    const std::string connect =
        "VFramework.Network.NetworkManager.Instance:ConnectServer('127.0.0.1', '" + std::to_string(ws.port()) + "')";
    // A framed binary message "m" with body "x": the echo peer sends it back.
    const std::string send = "VFramework.Network.NetworkManager.Instance:SendMessage('\\0\\1mx')";
    const std::string post =
        "VFramework.Network.HttpClient.Instance:Post('http://" + http.base() + "/status/200', '{}', OnPosted)";
    const std::string reply = "{\"code\":1}";
    struct Case {
        const char* kind;
        std::string faulty;   // registers the callback that fails
        std::string next;     // the next, well-behaved request
        std::string expected; // logged once the next request completed
    } cases[] = {
        {"asset", "R:LoadAssetAsync('TextAsset', 'Assets/GameRes/Data/a.txt', function() Once('asset', 'a') end)",
         "R:LoadAssetAsync('TextAsset', 'Assets/GameRes/Data/b.txt', function() Once('asset', 'b') end)", "ok asset b"},
        {"scene",
         "S:LoadAdditionScene('Assets/GameRes/Scenes/Attic.gltf', true, function() Once('scene', 'attic') end)",
         "S:LoadAdditionScene('Assets/GameRes/Scenes/Cellar.gltf', true, function() Once('scene', 'cellar') end)",
         "ok scene cellar"},
        // The connection whose open event failed must still read.
        {"open", connect, send, "ok message"},
        {"message", send, send, "ok message"},
        {"http", post, post, "ok http"},
        {"host", "", "", "ok host"},
    };
    const std::string prelude =
        "local R, S = VFramework.Resource.ResourceManager.Instance, VFramework.Scene.SceneManager.Instance\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string boom = std::string("boom ") + c.kind;
        const int before = log.Count(c.expected);
        Script(std::string("FAIL['") + c.kind + "'] = true\n" + prelude + c.faulty);
        if (std::string(c.kind) == "host") parlor_send_message("nativeBridge", "apiGameInfo", reply.c_str());
        ASSERT_TRUE(StepWhile([&] { return log.Contains(boom); })) << "the faulty callback never ran";
        Script(prelude + c.next);
        if (std::string(c.kind) == "host") parlor_send_message("nativeBridge", "apiGameInfo", reply.c_str());
        EXPECT_TRUE(StepWhile([&] { return log.Count(c.expected) > before; })) << "the next request never completed";
        Step(3);
        EXPECT_EQ(log.Count(boom), 1);
        for (auto& line : log.lines) EXPECT_EQ(line.message.find("again"), std::string::npos) << line.message;
    }
    // The launcher's own handler of the reply ran after the scripts' one failed.
    EXPECT_EQ(log.Count("GetGameInfo: the reply's data is not a JSON object"), 2);
    // Each failure was logged with the script's traceback.
    for (const char* kind : {"asset", "scene", "open", "message", "http", "host"}) {
        bool traced = false;
        for (auto& line : log.lines)
            if (line.message.find(std::string("boom ") + kind) != std::string::npos &&
                line.message.find("stack traceback") != std::string::npos)
                traced = true;
        EXPECT_TRUE(traced) << kind;
    }
}

} // namespace
