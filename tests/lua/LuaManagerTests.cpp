// The Lua manager over a story packed by pack/: loading, the entry table's
// bindings to the bridge and the connection, the frame tick, release and a
// second game in the same process.
#include "LuaTestSupport.h"
#include "engine/core/Time.h"
#include "lua/XXTEA.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

namespace LuaTest {
namespace {

namespace fs = std::filesystem;
using Engine::Lua::LuaError;
using ::testing::HasSubstr;
using VFramework::Lua::XXTEA;

// Drives a Lua manager through packed stories. PackStory comes first because OnInit loads the
// scripts from it, then usually StartGame and a run of GameFrame calls. Results come back as log
// lines printed by the scripts or as fields left in the entry table. SetUp makes new managers for
// each test, so housekeeping counts start from zero.
class LuaManagerTest : public LuaHostFixture {};

// The value travels through three scripts: Util returns the name 'util', the common main stores it
// in the global CommonValue, and Start prints that global. "common says util" can therefore appear
// only if the common chunk ran before Start.
TEST_F(LuaManagerTest, StoryRunsThroughTheStartSequence) {
    PackStory({{kCommonPath, "CommonValue = require('MainModules.LuaSrc.Shared.Util').name\n"
                             "print('modules: ' .. require('rapidjson').encode({1, 2}) .. ' ' .. "
                             "type(require('pb').decode) .. ' ' .. type(require('protoc')))"},
               {"Assets/GameRes/MainModules/LuaSrc/Shared/Util.lua.txt", "return { name = 'util' }"},
               {kMainPath, RecordingMain()}});
    lua->OnInit();
    ASSERT_NE(lua->luaEnv(), nullptr);
    ASSERT_FALSE(lua->mainTable().empty());

    // The start sequence hands over the game information, then starts the game.
    ASSERT_TRUE(bridge->ScirptsOnApiGameInfo);
    bridge->ScirptsOnApiGameInfo(R"({"bundlePath":"/a/Story.bundle"})");
    lua->StartGame();
    EXPECT_TRUE(log.Contains(R"(OnApiGameInfo:{"bundlePath":"/a/Story.bundle"})"));
    EXPECT_TRUE(log.Contains("Start; common says util")) << "the common main chunk ran first, with its own require";
    EXPECT_TRUE(log.Contains("modules: [1,2] function table")) << "the native modules are there";

    // Update gets the game delta and the real delta every frame.
    Engine::Time::SetTimeScale(0.5f);
    // A step is 0.02 s of real time. At time scale 0.5 the scripts must see dt = 0.01 next to
    // realDt = 0.02, so swapped arguments would show.
    GameFrame(3);
    EXPECT_EQ(MainNumber("frames"), 3);
    EXPECT_NEAR(MainNumber("dt"), 0.01, 1e-6);
    EXPECT_NEAR(MainNumber("realDt"), 0.02, 1e-6);
    Engine::Time::SetTimeScale(1);

    // Every script asset the loader read was given back at once.
    for (auto& [location, asset] : resources->cache) EXPECT_EQ(asset->reference.count, 0) << location;
}

// Fires each event from the native side and looks for the line RecordingMain prints for it.
// Counting exactly one line per event catches a handler bound twice as well as one bound to the
// wrong entry function.
TEST_F(LuaManagerTest, BridgeRepliesAndConnectionEventsReachTheEntryTable) {
    PackStory({{kCommonPath, ""}, {kMainPath, RecordingMain()}});
    lua->OnInit();
    bridge->apiGroupMsgListener("g");
    bridge->apiHttpRequest("h");
    bridge->apiSendGroupTextMsg("s");
    bridge->apiUserVoiceListener("v");
    bridge->apiChooseImage("c");
    bridge->apiSharePic("p");
    bridge->apiGetIp("i");
    bridge->ScriptOnAppPause(true);
    for (const char* line :
         {"OnApiGroupMsgListener:g", "OnApiHttpRequest:h", "OnApiSendGroupTextMsg:s", "OnApiUserVoiceListener:v",
          "OnApiChooseImage:c", "OnApiSharePic:p", "OnApiGetIp:i", "OnAppPause:true"})
        EXPECT_EQ(log.Count(line), 1) << line;

    net->ScirptsOnOpenCallback.Invoke();
    // The script prints the body's length and its second byte, so {0, 7, 0} gives "3:7". A body
    // cut at its first zero byte would have length 0, and byte(2) would yield no value to print.
    net->ScirptsMessageReceivedCallback.Invoke("Login", std::vector<uint8_t>{0, 7, 0});
    net->ScirptsOnErrorCallback.Invoke();
    net->ScirptsOnCloseCallback.Invoke();
    EXPECT_EQ(log.Count("OnOpen"), 1);
    EXPECT_EQ(log.Count("OnMessage:Login:3:7"), 1) << "the body arrives whole, zero bytes included";
    EXPECT_EQ(log.Count("OnError"), 1);
    EXPECT_EQ(log.Count("OnClose"), 1);
}

// With 0.02 s frames, a second is 50 frames: 49 frames (0.98 s) must give no run, and two more
// (1.02 s) the first.
TEST_F(LuaManagerTest, HousekeepingRunsOncePerSecondOfRealTimeWithOrWithoutUpdate) {
    PackStory({{kCommonPath, ""}, {kMainPath, "return {}"}});
    lua->OnInit();
    lua->StartGame(); // no Start: nothing to call
    GameFrame(49);
    EXPECT_EQ(lua->housekeepingCount(), 0);
    GameFrame(2);
    EXPECT_EQ(lua->housekeepingCount(), 1);
    GameFrame(200); // about 5 s in all
    // The 251 frames so far make 5.02 s. A range is accepted because the period may come out as 50
    // or 51 frames, depending on rounding and on where the timer restarts: 251 / 50 gives 5 runs,
    // 251 / 51 gives 4.
    EXPECT_GE(lua->housekeepingCount(), 4);
    EXPECT_LE(lua->housekeepingCount(), 5);
    // Real time, not game time: a stopped game clock does not stop it.
    Engine::Time::SetTimeScale(0);
    const int64_t before = lua->housekeepingCount();
    // 102 frames are two periods of 51, so two runs must fall in this stretch even if each period
    // takes the extra frame.
    GameFrame(102);
    EXPECT_GE(lua->housekeepingCount(), before + 2);
    Engine::Time::SetTimeScale(1);
}

TEST_F(LuaManagerTest, AFailingUpdateIsLoggedWithItsTracebackAndHousekeepingGoesOn) {
    PackStory({{kCommonPath, ""},
               {kMainPath, "local M = {}\nlocal function deeper() error('update broke') end\n"
                           "function M.Update() deeper() end\nreturn M"}});
    lua->OnInit();
    GameFrame(110); // 2.2 s of failing Update
    EXPECT_EQ(lua->housekeepingCount(), 2);
    // Update fails on every one of the 110 frames, so the log must hold more than 100 reports: a
    // failure does not unbind Update.
    ASSERT_GT(log.Count("update broke"), 100);
    for (auto& line : log.lines) {
        if (line.message.find("update broke") == std::string::npos) continue;
        EXPECT_EQ(line.type, Engine::LogType::Exception);
        EXPECT_THAT(line.message, HasSubstr("Engine::Lua::LuaError: MainModules.LuaSrc.LuaMain:2: update broke"));
        EXPECT_THAT(line.message, HasSubstr("stack traceback:"));
        EXPECT_THAT(line.message, HasSubstr("in upvalue 'deeper'"));
        // The reports repeat, so checking the first one is enough.
        break;
    }
}

// On its second frame Update builds a table of distinct strings, each at least 65 bytes long and
// kept reachable, so collection cannot help. The 8 MiB limit is hit before about 130,000 entries,
// far short of the loop's 1e9.
TEST_F(LuaManagerTest, ARunawayScriptHitsTheHeapLimitAndTheGameGoesOn) {
    EXPECT_EQ(LuaManager::kDefaultMemoryLimit, size_t(512) << 20) << "the build setting's default";
    // Set before OnInit, because the environment is made there.
    lua->memoryLimit = 8 << 20;
    PackStory({{kCommonPath, ""},
               {kMainPath, "local M = { frames = 0 }\n"
                           "function M.Update() M.frames = M.frames + 1\n"
                           "  if M.frames == 2 then local t = {} for i = 1, 1e9 do t[i] = ('x'):rep(64) .. i end end\n"
                           "end\nreturn M"}});
    lua->OnInit();
    GameFrame(5);
    EXPECT_EQ(log.Count("not enough memory"), 1);
    // The script raises its counter before it allocates, so the failing frame counts too. The
    // later frames skip the loop, which is why the error is logged only once.
    EXPECT_EQ(MainNumber("frames"), 5) << "Update runs on after the failure";
    EXPECT_LE(lua->luaEnv()->MemoryUsed(), size_t(8) << 20);
}

// Plays two games on the same manager. The first leaves counts and handlers behind, so the second
// can show that its entry table is new and that no handler of the first still answers.
TEST_F(LuaManagerTest, ReleaseEmptiesEveryBindingAndASecondGameWorks) {
    PackStory({{kCommonPath, "print('common ran')"}, {kMainPath, RecordingMain()}});
    bool launcherCalled = false;
    // The launcher's callback is a separate field from the scripts' ScirptsOnApiGameInfo. Release
    // must empty the scripts' field and leave this one alone.
    bridge->OnApiGameInfo = [&](const std::string&) { launcherCalled = true; };
    lua->OnInit();
    lua->StartGame();
    GameFrame(60);
    const int64_t firstGame = lua->housekeepingCount();
    EXPECT_GE(firstGame, 1);

    // The launcher's tear-down: the connection module first, then the Lua manager.
    net->Release();
    lua->Release();
    EXPECT_EQ(lua->luaEnv(), nullptr);
    EXPECT_FALSE(lua->HasBoundFunctions());
    EXPECT_FALSE(lua->funNetSendMessage);
    // Walks the bridge's own table of script callbacks through member pointers, so a callback
    // added to that table is checked here without a change to the test.
    for (const auto& c : VFramework::Bridge::kBridgeScriptCallbacks) EXPECT_FALSE(bridge->*c.field) << c.fieldName;
    EXPECT_FALSE(bridge->ScriptOnAppPause);
    EXPECT_TRUE(bridge->OnApiGameInfo) << "the launcher's callback stays";
    // One reply goes out to both fields. After the release it must reach the launcher's callback
    // and print nothing from the old script.
    bridge->apiGameInfo("late reply");
    EXPECT_TRUE(launcherCalled);
    EXPECT_FALSE(log.Contains("OnApiGameInfo:late reply"));
    GameFrame(60);
    EXPECT_EQ(lua->housekeepingCount(), firstGame) << "no environment, no housekeeping";
    lua->Release(); // twice is harmless

    // The next game: a fresh environment, each event once, and the housekeeping again.
    lua->OnInit();
    EXPECT_EQ(log.Count("common ran"), 2);
    lua->StartGame();
    net->ScirptsOnOpenCallback.Invoke();
    // No open event was fired during the first game, so a handler left over from it would make
    // this count 2.
    EXPECT_EQ(log.Count("OnOpen"), 1);
    GameFrame(60);
    // The first game also ran 60 frames. A reused entry table would show 120 here.
    EXPECT_EQ(MainNumber("frames"), 60) << "the second game's own state";
    EXPECT_GE(lua->housekeepingCount(), firstGame + 1);
}

// The script stores a Lua function in a static C++ field that the manager's Release does not
// clear. The wrapper outlives its environment, and calling it must raise a LuaError that mentions
// "disposed" instead of entering a closed Lua state.
TEST_F(LuaManagerTest, ScriptFunctionsKeptElsewhereFailClearlyAfterRelease) {
    PackStory({{kCommonPath, ""},
               {kMainPath, "VEngine.Versions.customLoadPath = function(p) return 'alias:' .. p end\nreturn {}"}});
    lua->OnInit();
    ASSERT_TRUE(VEngine::Versions::customLoadPath);
    EXPECT_EQ(VEngine::Versions::customLoadPath("a"), "alias:a");
    lua->Release();
    try {
        VEngine::Versions::customLoadPath("a");
        ADD_FAILURE() << "a released function ran";
    } catch (const LuaError& e) {
        EXPECT_NE(std::string(e.what()).find("disposed"), std::string::npos) << e.what();
    }
    // The field is static and would carry the dead function into later tests.
    VEngine::Versions::customLoadPath = nullptr;
}

// Start calls OnCloseGame, which calls Release while Start is still on the Lua stack. The manager
// must drop its pointer and bindings at once but keep the state alive until the call has returned,
// or the print after it would run in freed memory.
TEST_F(LuaManagerTest, ReleaseFromInsideAScriptCallWaitsForTheCallToReturn) {
    PackStory(
        {{kCommonPath, ""},
         {kMainPath, "return { Start = function() NativeBridge.Instance.OnCloseGame(); print('after close') end }"}});
    bridge->OnCloseGame = [&] { lua->Release(); }; // the launcher's release, reached from a script
    lua->OnInit();
    lua->StartGame();
    EXPECT_TRUE(log.Contains("after close")) << "the script ran on after the release";
    EXPECT_EQ(lua->luaEnv(), nullptr);
    EXPECT_FALSE(lua->HasBoundFunctions());
    GameFrame();   // disposes the released environment
    lua->OnInit(); // and the next game starts cleanly
    EXPECT_NE(lua->luaEnv(), nullptr);
    // The lambda captures this fixture, while the bridge is a shared instance the fixture does not
    // own.
    bridge->OnCloseGame = nullptr;
}

// Connection handlers are added to the events, not assigned, so a second OnInit stacks another set
// and one open event prints twice. Callers must put a Release between two games to get each event
// once.
TEST_F(LuaManagerTest, OnInitTwiceWithoutReleaseAddsTheNetworkHandlersTwice) {
    PackStory({{kCommonPath, ""}, {kMainPath, RecordingMain()}});
    lua->OnInit();
    lua->OnInit();
    net->ScirptsOnOpenCallback.Invoke();
    EXPECT_EQ(log.Count("OnOpen"), 2);
}

// A failing common main does not stop OnInit, unlike a failing entry chunk. It is logged as an
// Error behind a fixed prefix, where a failing Update is logged as an Exception. CommonValue was
// not yet set when the chunk broke, so Start prints nil.
TEST_F(LuaManagerTest, CommonMainErrorsAreLoggedAndTheGameGoesOn) {
    PackStory({{kCommonPath, "print('before'); error('common broke')"}, {kMainPath, RecordingMain()}});
    lua->OnInit();
    lua->StartGame();
    ASSERT_EQ(log.Count("LuaEnv exception : "), 1);
    for (const auto& l : log.lines) {
        if (l.message.find("LuaEnv exception : ") != 0) continue;
        EXPECT_EQ(l.type, Engine::LogType::Error);
        EXPECT_NE(l.message.find("common broke"), std::string::npos) << l.message;
        EXPECT_NE(l.message.find("\n stack traceback:"), std::string::npos) << l.message;
    }
    EXPECT_TRUE(log.Contains("Start; common says nil"));
}

// A missing common main takes the same path as a broken one: logged, then the entry chunk still
// loads and starts.
TEST_F(LuaManagerTest, MissingCommonMainIsLoggedAsAMissingModule) {
    PackStory({{kMainPath, RecordingMain()}});
    lua->OnInit();
    EXPECT_TRUE(log.Contains("LuaEnv exception : "));
    EXPECT_TRUE(log.Contains("module 'MainModules.LuaSrc.Common.Main' not found"));
    lua->StartGame();
    EXPECT_TRUE(log.Contains("Start; common says nil"));
}

// One way for the entry chunk to fail: the scripts to pack and a fragment that the LuaError's text
// must contain. The name becomes part of the test's name, so it must be unique and made of
// letters, digits or underscores.
struct EntryFailure {
    const char* name;
    std::map<std::string, std::string> scripts;
    const char* message;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of the struct's raw bytes.
void PrintTo(const EntryFailure& f, std::ostream* os) { *os << f.name; }

class EntryChunkFailureTest : public LuaHostFixture, public ::testing::WithParamInterface<EntryFailure> {};

// An entry chunk that cannot be used makes OnInit throw. The manager must still be usable
// afterwards: the entry table is empty, StartGame does nothing, and Release clears the
// environment.
TEST_P(EntryChunkFailureTest, EndsOnInitWithAnError) {
    PackStory(GetParam().scripts);
    try {
        lua->OnInit();
        ADD_FAILURE() << "OnInit went through";
    } catch (const LuaError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
    EXPECT_TRUE(lua->mainTable().empty());
    lua->StartGame(); // nothing bound, nothing happens
    lua->Release();
    EXPECT_EQ(lua->luaEnv(), nullptr);
}

// Most cases pack no common main. That is only logged, so the error that leaves OnInit is still
// the entry chunk's own.
INSTANTIATE_TEST_SUITE_P(
    Cases, EntryChunkFailureTest,
    ::testing::Values(
        EntryFailure{"NoEntryChunk", {{kCommonPath, ""}}, "no script for the entry chunk MainModules.LuaSrc.LuaMain"},
        EntryFailure{"NotATable", {{kMainPath, "return 42"}}, "must return one table"},
        EntryFailure{"TwoValues", {{kMainPath, "return {}, {}"}}, "must return one table"},
        EntryFailure{"Raises", {{kMainPath, "error('entry broke')"}}, "entry broke"},
        EntryFailure{"RequiresAMissingModule",
                     {{kMainPath, "require('MainModules.Nope'); return {}"}},
                     "module 'MainModules.Nope' not found"}),
    [](const auto& info) { return std::string(info.param.name); });

// The loader takes the name by reference and rewrites it into the path it looked for, even when it
// finds nothing. Both a/b and a.b are packed, and getting 'b' back shows that the dotted file is
// not chosen.
TEST_F(LuaManagerTest, LoadersTurnEveryDotIntoAFolder) {
    PackStory({{kCommonPath, ""},
               {"Assets/GameRes/Lua/a/b.lua.txt", "return 'b'"},
               {"Assets/GameRes/Lua/a.b.lua.txt", "return 'dotted'"},
               {kMainPath, "return {}"}});
    std::string name = "Lua.a.b";
    auto bytes = lua->RuntimeLoader(name);
    EXPECT_EQ(name, "Lua/a/b.lua.txt");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "return 'b'");

    name = "Lua.Missing";
    EXPECT_FALSE(lua->RuntimeLoader(name));
    EXPECT_EQ(name, "Lua/Missing.lua.txt");
}

// Development mode reads loose files below the working folder.
class SimulationLoaderTest : public LuaHostFixture {
protected:
    // The script paths are relative, so moving the working folder to the test's temporary one
    // decides where Write puts files and where the loader finds them. The old folder has to be
    // saved before the move.
    void SetUp() override {
        LuaHostFixture::SetUp();
        previous = fs::current_path();
        fs::current_path(temp.path());
        VEngine::Versions::SimulationMode = true;
        VEngine::Versions::StoryName = "Story";
    }
    // The working folder belongs to the whole process; left in place, it would change how later
    // tests resolve relative paths.
    void TearDown() override {
        fs::current_path(previous);
        LuaHostFixture::TearDown();
    }
    void Write(const std::string& path, const std::string& text) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << text;
    }
    fs::path previous;
};

// Loads without PackStory, from loose files alone. "Other/" matches nothing and "MainModules/" is
// part of both locations, so one matching fragment in the list is enough.
TEST_F(SimulationLoaderTest, ReadsFilesWhoseLocationHasATargetPathFragment) {
    VEngine::Versions::TargetPaths["Story"] = {"Other/", "MainModules/"};
    Write(kCommonPath, "CommonValue = 'loose'");
    // The extra line is placed inside the entry chunk, so level 1 of getinfo is that chunk and its
    // source is the name it was loaded under. Lua marks a file name with a leading "@".
    Write(kMainPath, RecordingMain("M.source = debug.getinfo(1, 'S').source"));
    lua->OnInit();
    lua->StartGame();
    EXPECT_TRUE(log.Contains("Start; common says loose"));
    EXPECT_EQ(lua->mainTable().Get<std::string>("source"), "@MainModules/LuaSrc/LuaMain.lua.txt")
        << "the entry chunk runs under its rewritten path";
}

// The files exist, yet they are refused because no fragment admits their location. The common
// main's failure is only logged, and the entry chunk's then ends OnInit.
TEST_F(SimulationLoaderTest, WithoutATargetPathsEntryEveryRequireFails) {
    Write(kCommonPath, "CommonValue = 'loose'");
    Write(kMainPath, RecordingMain());
    EXPECT_THROW(lua->OnInit(), LuaError);
    EXPECT_TRUE(log.Contains("not found filepath: MainModules/LuaSrc/Common/Main.lua.txt"));
    EXPECT_TRUE(log.Contains("not found filepath: MainModules/LuaSrc/LuaMain.lua.txt"));

    // A list without a matching fragment must fail just like a missing list. The count of 2 below
    // is one line from OnInit and one from this direct call.
    VEngine::Versions::TargetPaths["Story"] = {"Elsewhere/"};
    std::string name = "MainModules.LuaSrc.LuaMain";
    EXPECT_FALSE(lua->SimulationLoader(name));
    EXPECT_EQ(log.Count("not found filepath: MainModules/LuaSrc/LuaMain.lua.txt"), 2);
}

// Scripts of downloaded stories get no shell, no native libraries and no
// binary chunks; text chunks load as before, with or without an environment.
TEST_F(LuaManagerTest, ScriptsCannotRunCommandsNativeLibrariesOrBinaryChunks) {
    const fs::path chunkFile = temp.path() / "dumped.bin";
    // The path goes into a quoted Lua string, where backslashes would start escapes;
    // generic_string writes forward slashes on every platform.
    const std::string main = "local path = '" + chunkFile.generic_string() + "'\n" + R"lua(
local M = {}
M.reach = tostring(os.execute) .. " " .. tostring(io.popen) .. " " .. tostring(package.loadlib)
local dumped = string.dump(function() return 1 end)
local f, err = load(dumped, "dumped", "b")
M.binary = tostring(f) .. " " .. tostring(err)
local out = assert(io.open(path, "wb"))
out:write(dumped); out:close()
f, err = loadfile(path, "b")
M.binaryFile = tostring(f) .. " " .. tostring(err)
M.dofile = select(2, pcall(dofile, path))
M.text = load("return 40")() + load("return x", "t", "t", { x = 2 })()
M.nilEnv = tostring(pcall(load("return print", "n", "t", nil)))
return M
)lua";
    PackStory({{kCommonPath, ""}, {kMainPath, main}});
    lua->OnInit();
    const auto& t = lua->mainTable();
    EXPECT_EQ(t.Get<std::string>("reach"), "nil nil nil");
    // The script asks for mode "b" explicitly, so the refusal must hold whatever mode the caller
    // passes.
    EXPECT_THAT(t.Get<std::string>("binary"), HasSubstr("attempt to load a binary chunk"));
    EXPECT_THAT(t.Get<std::string>("binaryFile"), HasSubstr("attempt to load a binary chunk"));
    // pcall returns false and then the error, and select(2, ...) keeps the error. dofile takes no
    // mode, so it needs its own check.
    EXPECT_THAT(t.Get<std::string>("dofile"), HasSubstr("attempt to load a binary chunk"));
    // 40 comes from a chunk with the default environment and 2 from one that reads x in the table
    // it was given.
    EXPECT_EQ(MainNumber("text"), 42);
    // An explicit nil environment differs from an omitted one: looking up print then indexes nil
    // and raises, so pcall gives false. A loader that mixed up the two would give true.
    EXPECT_EQ(t.Get<std::string>("nilEnv"), "false") << "a chunk given a nil environment sees no globals";
}

// Packs an enciphered entry script, which the loader hands on as it is: OnInit fails, and the log
// must name the file and the likely reason. The second half guards against false alarms from bytes
// outside ASCII.
TEST_F(LuaManagerTest, ScriptBytesThatAreNotTextAreSaidToLookEnciphered) {
    PackStory({{kCommonPath, ""}, {kMainPath, XXTEA::Encrypt(std::string("return {}"), "story-key-12")}});
    EXPECT_THROW(lua->OnInit(), LuaError);
    EXPECT_TRUE(log.Contains("MainModules/LuaSrc/LuaMain.lua.txt is not text: its bytes look enciphered"));
    EXPECT_FALSE(log.Contains("Common/Main.lua.txt is not text")) << "an empty script is text";

    // Plain UTF-8 (Chinese included) and compiled chunks are scripts.
    lua->Release();
    // Without this, the message from the first story would still be in the log and fail the last
    // check.
    log.lines.clear();
    PackStory({{kCommonPath, "print('午夜来客')"}, {kMainPath, "return {}"}});
    lua->OnInit();
    EXPECT_FALSE(log.Contains("is not text"));
}

} // namespace
} // namespace LuaTest
