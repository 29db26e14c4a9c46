// parlor dev end to end: the real program on a story folder the test writes,
// edited while it runs. Each edit waits for the program's own line about it,
// so the test follows the program instead of sleeping.
#include "support/ChildProcess.h"
#include "support/EngineFixture.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;
using Child = Parlor::Testing::ChildProcess;
using Parlor::Testing::TempDir;

namespace {

// Runs the real program as a child process on a data folder and a story folder made anew for each
// test, then edits the story's scripts while the game runs. Each edit is followed by a wait for
// the line the program prints about it, and only then are lines counted. The child's output is one
// growing text, so counts and the occurrence numbers given to WaitFor run from the start of the
// process, not from the last edit. The refusal test uses no edits: there the program must end by
// itself with an exit code and a reason.
const char* kCommonMain = "print('common main loaded')\n";

std::string Entry(const std::string& start) {
    return "local Room = require('MainModules.LuaSrc.Game.Room')\nlocal M = {}\nfunction M.Start()\n" + start +
           "\nend\nreturn M\n";
}

// Every test gets its own fixture object and so its own folders; nothing a test edits reaches
// another one.
class Dev : public ::testing::Test {
protected:
    // Lays out a minimal valid setup: a first scene that carries the Launcher, one title in the
    // story table, and a story with three scripts. home and tmp stay empty here, because the child
    // gets them as HOME and TMPDIR and tests check what is left in tmp.
    void SetUp() override {
        for (auto dir : {"data/scenes", "data/resources", "home", "tmp", "story/Assets/GameRes/MainModules/LuaSrc/Game",
                         "story/Assets/GameRes/MainModules/LuaSrc/Common"})
            fs::create_directories(temp / dir);
        Write("data/scenes/list.json", R"({"scenes": ["Start", "Loading"]})");
        Write("data/scenes/Start.scene.json", R"({"objects": [{"name": "Launcher", "components": {"Launcher": {}}}]})");
        Write("data/scenes/Loading.scene.json", R"({"objects": []})");
        // The only known title belongs to the bundle demo; the refusal test relies on any other
        // title being unknown.
        Write("data/resources/GameBundles.json", R"({"午夜来客": "demo"})");
        Write("data/resources/BuildSettings.json", R"({"enableLog": true, "firstStory": "demo"})");
        Script("Common/Main.lua.txt", kCommonMain);
        Script("Game/Room.lua.txt", "return { name = 'room one' }\n");
        // OLD is printed before it is set. A restart that kept the old Lua state would therefore
        // print OLD=1, while a fresh one prints OLD=nil.
        Script("LuaMain.lua.txt", Entry("print('v1 started, OLD=' .. tostring(OLD) .. ', ' .. Room.name); OLD = 1"));
    }
    // Replaces the whole file. The temporary stream closes at the end of the statement, so the
    // text is written when this returns. The parent folder must exist already, since a stream
    // creates no folders.
    void Write(const std::string& relative, const std::string& text) { std::ofstream(temp / relative) << text; }
    void Script(const std::string& name, const std::string& text) {
        Write("story/Assets/GameRes/MainModules/LuaSrc/" + name, text);
    }

    // `parlor dev` with its folders in the test's folder.
    std::unique_ptr<Child> Run(const std::string& command, const std::vector<std::string>& args) {
        // The caller's arguments come straight after the command and the shared switches last, so
        // an empty `args` still gives a valid command line that only lacks the story folder.
        std::vector<std::string> argv = {PARLOR_PROGRAM, command};
        argv.insert(argv.end(), args.begin(), args.end());
        for (const char* a : {"--headless", "--fixed-dt", "0.02", "--persistent"}) argv.push_back(a);
        argv.push_back((temp / "persistent").string());
        // TMPDIR points into the test's folder so that the temporary data folder the program makes
        // can be checked for removal.
        std::vector<std::string> env = {"HOME=" + (temp / "home").string(), "TMPDIR=" + (temp / "tmp").string(),
                                        "PATH=/usr/bin:/bin"};
        // The child works in the test's folder, which is why the tests can name the story as plain
        // "story" and expect messages with that short name.
        return std::make_unique<Child>(argv, env, temp.path());
    }
    // The normal start, with both folders valid; `extra` adds switches such as --verbose. Tests of
    // bad arguments call Run instead.
    std::unique_ptr<Child> Dev_(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"story", "--data", (temp / "data").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return Run("dev", args);
    }

    // A child held in a test body is destroyed before this member, so the folder outlives the
    // process that uses it.
    TempDir temp;
};

} // namespace

// Follows one process through three reloads: a replaced script, a new asset together with a
// script, and a removed folder. The reload numbers passed to WaitFor depend on this order.
TEST_F(Dev, AnEditRestartsTheGameInPlaceWithAFreshEnvironment) {
    // These settings differ on purpose from what a dev run needs: they name another manifest, yet
    // the story must start. The text is kept to compare the file with it at the end.
    const std::string settings = R"({"assets": [], "manifests": ["other"], "offlineMode": false, "binaryMode": true})";
    Write("data/resources/PlayerSettings.json", settings);
    auto dev = Dev_();
    // The story prints its line before the program reports the start, so once this wait returns
    // the count below is final and needs no wait of its own.
    ASSERT_TRUE(dev->WaitFor("parlor dev: started in ")) << dev->output();
    EXPECT_EQ(dev->Count("v1 started, OLD=nil, room one"), 1) << dev->output();

    // The old game's global is gone: a fresh Lua environment. The save goes
    // through a passing file renamed over the script, as stream editors save.
    Script("sedX1b2Qz", Entry("print('v2 started, OLD=' .. tostring(OLD))"));
    fs::rename(temp / "story/Assets/GameRes/MainModules/LuaSrc/sedX1b2Qz",
               temp / "story/Assets/GameRes/MainModules/LuaSrc/LuaMain.lua.txt");
    ASSERT_TRUE(dev->WaitFor("parlor dev: reloaded in ")) << dev->output();
    EXPECT_EQ(dev->Count("v2 started, OLD=nil"), 1) << dev->output();
    // The text from " ms: " to the line end must match, so the renamed script is the only file
    // listed; the passing name must not show up in the report.
    EXPECT_NE(dev->output().find(" ms: MainModules/LuaSrc/LuaMain.lua.txt (repacked mainmodules)\n"), std::string::npos)
        << dev->output();

    // A new asset in a new folder, and a script that loads it: one save burst, one reload.
    fs::create_directories(temp / "story/Assets/GameRes/Data/Deep");
    // The asset is written before the script that loads it, and nothing is awaited in between, so
    // both changes have to land in the same reload.
    Write("story/Assets/GameRes/Data/Deep/extra.json", R"({"n": 7})");
    // The and/or chain prints 'missing' when the load gives nil or has no asset, instead of
    // failing. That lets the same script, unedited, show later that the asset is gone.
    Script("LuaMain.lua.txt", Entry("local R = VFramework.Resource.ResourceManager.Instance\n"
                                    "local a = R:LoadAssetSync('TextAsset', 'Assets/GameRes/Data/Deep/extra.json')\n"
                                    "print('extra: ' .. (a and a.asset and a.asset.text or 'missing'))"));
    // The 2 asks for the second reload line; without it the wait would be met at once by the line
    // of the first reload.
    ASSERT_TRUE(dev->WaitFor("parlor dev: reloaded in ", 2)) << dev->output();
    EXPECT_EQ(dev->Count("extra: {\"n\": 7}"), 1) << dev->output();
    EXPECT_NE(
        dev->output().find("Data/Deep/extra.json, MainModules/LuaSrc/LuaMain.lua.txt (repacked data, mainmodules)"),
        std::string::npos)
        << dev->output();

    // A removed folder takes its assets out of the build.
    fs::remove_all(temp / "story/Assets/GameRes/Data");
    // No script changed this time: the deletion alone must cause the reload, and only the data
    // that the script finds differs.
    ASSERT_TRUE(dev->WaitFor("parlor dev: reloaded in ", 3)) << dev->output();
    EXPECT_EQ(dev->Count("extra: missing"), 1) << dev->output();

    EXPECT_EQ(dev->Interrupt(), 0) << dev->output();
    EXPECT_NE(dev->output().find("parlor dev: interrupted after "), std::string::npos) << dev->output();
    // The three reloads are the rename, the burst and the removal. A burst split into two reloads
    // would make this 4.
    EXPECT_NE(dev->output().find(" frames, 3 reloads"), std::string::npos) << dev->output();
    EXPECT_TRUE(fs::is_empty(temp / "tmp")) << "the temporary data folder is removed";
    std::ifstream in(temp / "data/resources/PlayerSettings.json");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), settings) << "the packaged data is untouched";
    // The packed bundles must not be put into the data folder the user passed.
    EXPECT_FALSE(fs::exists(temp / "data/bundles"));
    EXPECT_EQ(dev->Count("v1 started"), 1) << "the first game started once";
}

// Breaks one script at a time, checks the program's answer, then repairs the script so that the
// next case starts from a good build again.
TEST_F(Dev, AScriptErrorKeepsTheLastGoodGame) {
    auto dev = Dev_();
    ASSERT_TRUE(dev->WaitFor("parlor dev: started in ")) << dev->output();
    struct Case {
        std::string file, text;
        std::string line; // what dev says about it
        bool restarts;    // the bad build reached the start (and the last good one came back)
    };
    // The first two cases do not compile, so they are refused while the old game runs on. The last
    // two compile but fail when run, one inside Start and one while Room is being required, so the
    // old game has already been stopped and must be started again.
    const std::vector<Case> cases = {
        {"LuaMain.lua.txt", "local M = {}\nfunction M.Start(\nreturn M\n",
         "not reloaded: MainModules/LuaSrc/LuaMain.lua.txt:3: <name> or '...' expected near 'return' (the game goes "
         "on unchanged)",
         false},
        {"Game/Room.lua.txt", "return {\n name = \n", "not reloaded: MainModules/LuaSrc/Game/Room.lua.txt:3:", false},
        {"LuaMain.lua.txt", Entry("error('boom')"),
         "not reloaded: MainModules/LuaSrc/LuaMain.lua.txt:4: boom; going back to the last good build", true},
        {"Game/Room.lua.txt", "local x = nil\nreturn { name = x.name }\n",
         "not reloaded: MainModules/LuaSrc/Game/Room.lua.txt:2: attempt to index a nil value", true},
    };
    // `starts` is the number of "v1 started" lines expected so far. A case that does not compile
    // adds one, for the repair; a case that restarts adds two, for the return to the good build
    // and for the repair. Over the four cases it goes 1, 2, 3, 5, 7, and goingBack ends at 2.
    int starts = 1, goingBack = 0;
    for (const Case& c : cases) {
        // Must print the same line as the script from SetUp, because the counts treat the first
        // game and every repaired one alike.
        const std::string good = c.file == "LuaMain.lua.txt" ? Entry("print('v1 started, OLD=' .. tostring(OLD) .. "
                                                                     "', ' .. Room.name); OLD = 1")
                                                             : "return { name = 'room one' }\n";
        Script(c.file, c.text);
        ASSERT_TRUE(dev->WaitFor(c.line)) << c.line << "\n" << dev->output();
        if (c.restarts) {
            ASSERT_TRUE(dev->WaitFor("parlor dev: the last good build runs again (", ++goingBack)) << dev->output();
            EXPECT_EQ(dev->Count("v1 started, OLD=nil, room one"), ++starts) << "the last good game, started anew";
        } else {
            // An unchanged count shows that the refused build did not restart anything.
            EXPECT_EQ(dev->Count("v1 started"), starts) << "the running game was not touched";
        }
        Script(c.file, good);
        // Waiting for this start keeps the repair and the next case's edit from merging into one
        // reload, which would upset the counts.
        ASSERT_TRUE(dev->WaitFor("v1 started, OLD=nil, room one", ++starts)) << dev->output();
    }
    EXPECT_EQ(dev->Interrupt(), 0) << dev->output();
}

TEST_F(Dev, BadStoryFoldersAndDataFoldersAreRefused) {
    fs::create_directories(temp / "nolauncher/scenes");
    Write("nolauncher/scenes/list.json", R"({"scenes": ["Look"]})");
    Write("nolauncher/scenes/Look.scene.json", R"({"objects": []})");
    // Serves two cases: as a story folder without Assets/GameRes and as a data folder without
    // scenes/list.json.
    fs::create_directories(temp / "empty");
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string line;
    };
    const std::string data = (temp / "data").string();
    // Exit code 2 stands for a command line that lacks its story folder; 1 stands for arguments
    // that are complete but name something unusable.
    const std::vector<Case> cases = {
        {{}, 2, "parlor dev: no story folder given"},
        {{"empty", "--data", data}, 1, "parlor dev: empty has no Assets/GameRes folder: not a story folder"},
        {{"story", "--data", (temp / "nolauncher").string()},
         1,
         "parlor dev: the data folder " + (temp / "nolauncher").string() +
             " has no start scene for a story: its first scene 'Look' carries no Launcher"},
        {{"story", "--data", (temp / "empty").string()},
         1,
         "parlor dev: the data folder " + (temp / "empty").string() + " has no start scene (scenes/list.json)"},
        {{"story", "--data", (temp / "none").string()},
         1,
         "parlor dev: the data folder " + (temp / "none").string() + " does not exist"},
        {{"story", "--data", data, "--story", "无名"}, 1, "parlor dev: no story titled '无名'"},
    };
    for (const Case& c : cases) {
        auto dev = Run("dev", c.args);
        // Wait gives the exit code of a program that ends on its own; nothing interrupts it here.
        EXPECT_EQ(dev->Wait(), c.code) << testing::PrintToString(c.args) << "\n" << dev->output();
        EXPECT_NE(dev->output().find(c.line), std::string::npos) << testing::PrintToString(c.args) << "\n"
                                                                 << dev->output();
    }
    // Checked after all cases, so a refusal at any stage, even the late one for an unknown title,
    // has to clean up.
    EXPECT_TRUE(fs::is_empty(temp / "tmp")) << "no temporary data folder is left behind";
}

// The terminal keeps the story's own lines, warnings and errors from anywhere
// and the loop's lines; the framework's information lines go to the log file
// the start line names (with everything else), or stay on the terminal with --verbose.
TEST_F(Dev, TheTerminalKeepsTheStorysLinesAndTheFileTakesTheRest) {
    // One line of each kind, so the filter is tested for prints, warnings and errors in a single
    // start.
    Script("LuaMain.lua.txt", Entry("print('story line')\nEngine.Debug.LogWarning('story warning')\n"
                                    "Engine.Debug.LogError('story error')"));
    const std::string framework =
        "Create game module : VFramework.Lua.LuaManager"; // an information line of the framework
    // Each pass starts a new child on the same folders, so the counts begin at zero again.
    for (bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "--verbose" : "quiet");
        auto dev = Dev_(verbose ? std::vector<std::string>{"--verbose"} : std::vector<std::string>{});
        ASSERT_TRUE(dev->WaitFor("parlor dev: started in ")) << dev->output();
        EXPECT_EQ(dev->Count("story line\n"), 1) << dev->output();
        EXPECT_EQ(dev->Count("[Warning] story warning\n"), 1) << dev->output();
        EXPECT_EQ(dev->Count("[Error] story error\n"), 1) << dev->output();
        EXPECT_EQ(dev->Count(framework), verbose ? 1 : 0) << dev->output();
        const std::string named = "; the engine's log in ";
        const size_t at = dev->output().find(named);
        // The start line must name a log file exactly when --verbose is absent.
        ASSERT_EQ(at != std::string::npos, !verbose) << dev->output();
        if (!verbose) {
            const size_t from = at + named.size();
            // The path is whatever stands between "log in " and " (--verbose"; the end is searched
            // from `from` on, and its position minus `from` is the length.
            const fs::path file = dev->output().substr(from, dev->output().find(" (--verbose", from) - from);
            // Read while the game is still running, so the lines must already have reached the
            // file and not wait for the exit.
            std::ifstream in(file);
            const std::string log((std::istreambuf_iterator<char>(in)), {});
            for (const std::string& line :
                 {framework, std::string("story line\n"), std::string("[Error] story error\n")})
                EXPECT_NE(log.find(line), std::string::npos) << line << " in " << file << ":\n" << log;
        }
        EXPECT_EQ(dev->Interrupt(), 0) << dev->output();
    }
}
