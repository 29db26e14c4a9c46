// parlor play end to end: the real program on data folders made by our own
// pack library, its exit code and its one-line reasons.
#include "apps/parlor/PlayOptions.h"
#include "pack/Pack.h"
#include "support/EngineFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace fs = std::filesystem;
using Parlor::Testing::TempDir;

namespace {

// Packs small Lua stories into a temporary data folder, runs the real program on them for a fixed
// number of frames and checks its exit code and its combined output. A test packs the bundles it
// names first, then calls Parlor, which blocks until the program has ended and returns an Outcome;
// the code stays -1 when no normal exit was seen. Runs within one test share the data and
// persistent folders, so what one run leaves is there for the next. The option table test starts
// no program and parses arguments in memory.
struct Outcome {
    int code = -1;
    std::string output; // stdout and stderr
};

// Makes `s` one shell word. Inside single quotes only the quote itself is special, so each one
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. An empty
// string still gives a word, ''.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Holds the folders and the two helpers the tests are built from: PackStory to fill the data
// folder and Parlor to run the program on it.
class Play : public ::testing::Test {
protected:
    // Writes scenes and settings but no bundle, so each test decides which stories exist. home and
    // work are created empty, and one test requires them to stay so.
    void SetUp() override {
        fs::create_directories(data() / "scenes");
        fs::create_directories(data() / "resources");
        fs::create_directories(home());
        fs::create_directories(work());
        Write(data() / "scenes" / "list.json", R"({"scenes": ["Start", "Loading"]})");
        Write(data() / "scenes" / "Start.scene.json",
              R"({"objects": [{"name": "Launcher", "components": {"Launcher": {}}}]})");
        Write(data() / "scenes" / "Loading.scene.json", R"({"objects": []})");
        Write(data() / "resources" / "GameBundles.json", R"({"午夜来客": "demo"})");
        Write(data() / "resources" / "BuildSettings.json", R"({"enableLog": true, "firstStory": "demo"})");
    }
    // The stream closes at the end of the statement, so the file is complete before a run starts.
    // The folder must exist.
    static void Write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }
    fs::path data() const { return temp / "data"; }
    fs::path home() const { return temp / "home"; }
    fs::path work() const { return temp / "work"; }

    // Builds one bundle from a fixed common script and the given entry script. Bundles with
    // different names lie side by side in the data folder, so a test can pack several and choose
    // with --bundle.
    void PackStory(const std::string& name, const std::string& luaMain) {
        Parlor::Pack::Source src;
        src.Add("Assets/GameRes/MainModules/LuaSrc/Common/Main.lua.txt", "print('common main loaded')");
        src.Add("Assets/GameRes/MainModules/LuaSrc/LuaMain.lua.txt", luaMain);
        auto options = Parlor::Pack::Options::Packaged(name, data());
        options.binary = true;
        Parlor::Pack::Build(src, options);
    }

    // Runs `parlor play` in the work folder with HOME in the test's folder.
    Outcome Parlor(const std::vector<std::string>& args, bool folders = true) {
        // The assignments replace whatever values the test run inherited, so a developer's own
        // folders cannot change the result. Starting in the work folder makes any stray relative
        // write show up there.
        std::string cmd = "cd " + Quote(work().string()) + " && HOME=" + Quote(home().string()) +
                          " XDG_DATA_HOME= XDG_CACHE_HOME= PARLOR_DATA= " + Quote(PARLOR_PROGRAM) +
                          " play --headless --fixed-dt 0.02";
        // These come before `args`, so a test can pass its own --data later on the line; the
        // missing folder case does so and expects its folder to be the one reported.
        if (folders)
            cmd += " --data " + Quote(data().string()) + " --persistent " + Quote((temp / "persistent").string());
        for (const auto& a : args) cmd += " " + Quote(a);
        // Joins stderr to the pipe, because popen captures only stdout and some reasons may be
        // printed on the other stream.
        cmd += " 2>&1";
        Outcome r;
        FILE* p = popen(cmd.c_str(), "r");
        char buf[4096];
        // Reads to the end before pclose, so a program with much output cannot block on a full
        // pipe. The test of `p` skips the loop when popen failed.
        for (size_t n; p && (n = fread(buf, 1, sizeof buf, p)) > 0;) r.output.append(buf, n);
        int status = p ? pclose(p) : -1;
        // A status of -1, from a failed popen or pclose, does not count as a normal exit and gives
        // -1, which no test expects.
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return r;
    }

    TempDir temp;
};

// The smallest story that starts. Its line is printed by Start, so finding it proves that the game
// got that far and not merely that the script was loaded.
const char* kStory = R"lua(
local M = {}
function M.Start() print("story started") end
return M
)lua";

} // namespace

TEST_F(Play, ExitCodesTellWhetherTheGameRan) {
    PackStory("demo", kStory);
    // This one fails while its entry script is being loaded; the next one loads well and fails
    // when Start is called. Both must end in the same kind of report.
    PackStory("broken", "error('entry exploded')");
    PackStory("startfails", "return { Start = function() error('start exploded') end }");
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string line; // in the output
    };
    // Code 0 means the run was fine, 1 that the requested game did not start, and 2 that the
    // command line was wrong. Three frames without a story pass, but one frame with --bundle
    // fails, because a story was asked for and had not started yet. At 0.02 s per frame, 30 frames
    // are 0.6 s of game time.
    const std::vector<Case> cases = {
        {{"--frames", "30", "--bundle", "demo"}, 0, "story started"},
        {{"--frames", "3"}, 0, "parlor play: 3 frames"}, // waiting for the host is running
        {{"--frames", "30", "--bundle", "nosuch"},
         1,
         "parlor play: the game could not start: the story 'nosuch' could not be registered"},
        {{"--frames", "30", "--story", "nosuch"}, 1, "parlor play: simulated start: no story titled 'nosuch'"},
        {{"--frames", "30", "--bundle", "broken"}, 1, "parlor play: the game could not start: "},
        {{"--frames", "30", "--bundle", "startfails"},
         1,
         "parlor play: the game could not start: MainModules.LuaSrc.LuaMain:1: start exploded"},
        {{"--frames", "1", "--bundle", "demo"}, 1, "parlor play: the game had not started after 1 frames"},
        {{"--frames", "3", "--set", "enableLog=maybe"},
         2,
         "parlor play: --set enableLog: 'maybe' is not true or false"},
        {{"--frames", "x"}, 2, "parlor play: --frames takes a whole number >= 0"},
    };
    for (const Case& k : cases) {
        const Outcome r = Parlor(k.args);
        EXPECT_EQ(r.code, k.code) << testing::PrintToString(k.args) << "\n" << r.output;
        EXPECT_NE(r.output.find(k.line), std::string::npos) << testing::PrintToString(k.args) << "\n" << r.output;
    }
    // The table only checks the opening words for this bundle; this run checks that the script's
    // own message reaches the user too.
    EXPECT_NE(Parlor({"--frames", "30", "--bundle", "broken"}).output.find("entry exploded"), std::string::npos);
}

TEST_F(Play, ADataFolderWithoutAStartSceneIsRefused) {
    PackStory("demo", kStory);
    const std::string folder = data().string();
    struct Case {
        const char* list; // scenes/list.json, or null for none
        std::vector<std::string> args;
        int code;
        std::string line;
    };
    // The cases go from no list, through an empty list and a list naming a scene that has no file,
    // to a scene that exists but has no Launcher. The last scene is used twice: it is fine to run
    // without a story and refused with one.
    const std::vector<Case> cases = {
        {nullptr, {"--frames", "3"}, 1, "the data folder " + folder + " has no start scene (scenes/list.json)"},
        {R"({"scenes": []})", {"--frames", "3"}, 1, "the data folder " + folder + " has no start scene"},
        {R"({"scenes": ["Missing"]})", {"--frames", "3"}, 1, "the data folder " + folder + " has no start scene"},
        // A scene without the launcher can be looked at, but no story starts from it.
        {R"({"scenes": ["Loading"]})", {"--frames", "3"}, 0, "parlor play: 3 frames"},
        {R"({"scenes": ["Loading"]})",
         {"--frames", "30", "--bundle", "demo"},
         1,
         "the data folder " + folder +
             " has no start scene for a story: its first scene 'Loading' carries no Launcher"},
    };
    for (const Case& c : cases) {
        // Removed on every pass so that a null `list` really means no file; removing a file that
        // is already gone is not an error.
        fs::remove(data() / "scenes" / "list.json");
        if (c.list) Write(data() / "scenes" / "list.json", c.list);
        const Outcome r = Parlor(c.args);
        EXPECT_EQ(r.code, c.code) << (c.list ? c.list : "no list") << "\n" << r.output;
        EXPECT_NE(r.output.find(c.line), std::string::npos) << (c.list ? c.list : "no list") << "\n" << r.output;
    }
    const std::string none = (temp / "none").string();
    const Outcome missing = Parlor({"--frames", "3", "--data", none});
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.output.find("parlor play: the data folder " + none + " does not exist"), std::string::npos)
        << missing.output;
}

// --stats: one wall time per frame, and when the scripts' Start had run
// (-1 while the player still waits for the game information).
TEST_F(Play, StatsGiveEveryFramesWallTimeAndTheScriptsStart) {
    PackStory("demo", kStory);
    const fs::path file = temp / "stats.json";
    // Both passes write the same file, so the second also shows that the old statistics, with
    // their positive start time, are replaced.
    for (bool story : {true, false}) {
        std::vector<std::string> args{"--frames", "20", "--stats", file.string()};
        if (story) args.insert(args.end(), {"--bundle", "demo"});
        const Outcome r = Parlor(args);
        ASSERT_EQ(r.code, 0) << r.output;
        std::ifstream in(file);
        const nlohmann::json stats = nlohmann::json::parse(in, nullptr, false);
        ASSERT_EQ(stats.value("frames", 0), 20) << stats.dump();
        ASSERT_EQ(stats["frameMs"].size(), 20u);
        for (const auto& ms : stats["frameMs"]) EXPECT_GE(ms.get<double>(), 0);
        // The default -2 is neither positive nor -1, so a missing startMs fails both branches
        // instead of passing for "not started".
        const double start = stats.value("startMs", -2.0);
        if (story)
            EXPECT_GT(start, 0) << stats.dump();
        else
            EXPECT_EQ(start, -1) << stats.dump();
    }
    // The parent folders do not exist. The program must report this as a failure rather than
    // create them or drop the statistics silently.
    const Outcome bad = Parlor({"--frames", "2", "--stats", (temp / "no" / "such" / "s.json").string()});
    EXPECT_EQ(bad.code, 1);
    EXPECT_NE(bad.output.find("--stats: cannot write"), std::string::npos) << bad.output;
}

TEST_F(Play, BooleanSettingsReadInAnyCase) {
    PackStory("demo", kStory);
    // enableLog=False silences the application log, "story started" included.
    const Outcome quiet = Parlor({"--frames", "30", "--bundle", "demo", "--set", "enableLog=False"});
    EXPECT_EQ(quiet.code, 0) << quiet.output;
    // The text looked for is a log line of the application. The second run must contain it, which
    // shows that its absence here comes from the setting and not from a changed message.
    EXPECT_EQ(quiet.output.find("_CreateGameModules"), std::string::npos) << quiet.output;
    const Outcome loud = Parlor({"--frames", "30", "--bundle", "demo", "--set", "enableLog=TRUE"});
    EXPECT_NE(loud.output.find("_CreateGameModules"), std::string::npos) << loud.output;
}

TEST_F(Play, ConsoleSwitchStartsAndDrawsTheDeveloperConsole) {
    PackStory("demo", kStory);
    const Outcome on = Parlor({"--frames", "30", "--bundle", "demo", "--console"});
    EXPECT_EQ(on.code, 0) << on.output;
    // The console starts (no background texture is packaged) and its GUI pass runs.
    EXPECT_NE(on.output.find("Not found console_background texture in Resources folder."), std::string::npos)
        << on.output;
    // The same run without the switch, to show that the message above is caused by --console
    // alone.
    const Outcome off = Parlor({"--frames", "30", "--bundle", "demo"});
    EXPECT_EQ(off.output.find("console_background"), std::string::npos) << off.output;
}

TEST_F(Play, BundleStartsThatBundleOnEveryPlatform) {
    PackStory("other", kStory); // not the default story, not in the title table
    // The bundle is packed once and used for editor and player platforms alike, so the choice of
    // story must not depend on the platform.
    for (const char* platform : {"LinuxEditor", "WindowsEditor", "WindowsPlayer", "OSXEditor"}) {
        const Outcome r = Parlor({"--frames", "30", "--bundle", "other", "--platform", platform});
        EXPECT_EQ(r.code, 0) << platform << "\n" << r.output;
        EXPECT_NE(r.output.find("story started"), std::string::npos) << platform << "\n" << r.output;
    }
}

TEST_F(Play, WritesOnlyInsideItsFolders) {
    PackStory("demo", kStory);
    // The cache is placed outside the persistent folder here, so the later check for a cache
    // inside it can only be met by the second run.
    const Outcome r = Parlor({"--frames", "30", "--bundle", "demo", "--cache", (temp / "cache").string()});
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_TRUE(fs::is_empty(home())) << "nothing under $HOME";
    EXPECT_TRUE(fs::is_empty(work())) << "nothing in the working folder";
    EXPECT_TRUE(fs::is_directory(temp / "cache"));

    // Without --cache the cache goes with the persistent folder.
    const Outcome again = Parlor({"--frames", "3"});
    EXPECT_EQ(again.code, 0) << again.output;
    EXPECT_TRUE(fs::is_empty(home()));
    EXPECT_TRUE(fs::is_directory(temp / "persistent" / "cache"));
}

TEST(PlayOptions, TheTableFillsTheOptions) {
    Parlor::App::PlayOptions o;
    std::ostringstream out, err;
    // A result of -1 means that parsing succeeded and the command should go on; a refused value
    // gives 2, the exit code a user would see.
    const int code = Engine::CommandLine::Parse(
        Parlor::App::PlayCommandLine(o),
        {"--frames", "5", "--cache", "/c", "--set", "a=1", "--set", "b=x=y", "--bundle", "demo", "--local"}, out, err);
    EXPECT_EQ(code, -1) << err.str();
    EXPECT_EQ(o.frames, 5);
    EXPECT_EQ(o.config.cachePath, "/c");
    // Settings keep their order, and each is split at its first '=' only: "b=x=y" gives the key b
    // and the value x=y.
    EXPECT_EQ(o.settings, (std::vector<std::pair<std::string, std::string>>{{"a", "1"}, {"b", "x=y"}}));
    EXPECT_TRUE(o.startStory && o.story.local);
    EXPECT_EQ(o.story.bundle, "demo");
    // A frame step must be a finite number above zero. "nan" and "inf" are listed because number
    // parsers commonly accept them, so they need a check of their own.
    for (const char* bad : {"0", "-1", "nan", "inf", "x"}) {
        Parlor::App::PlayOptions p;
        std::ostringstream out2, err2;
        EXPECT_EQ(Engine::CommandLine::Parse(Parlor::App::PlayCommandLine(p), {"--fixed-dt", bad}, out2, err2), 2)
            << bad;
    }
}

TEST_F(Play, TheLogFileGoesToThePersistentLogsFolderUnlessCaptureIsOff) {
    PackStory("demo", kStory);
    const fs::path logs = temp / "persistent" / "Logs";
    // The run without capture has to come first: the persistent folder is shared, and a Logs
    // folder left by the other run would make the check below fail.
    const Outcome off = Parlor({"--frames", "5", "--bundle", "demo", "--no-log-catch"});
    EXPECT_EQ(off.code, 0) << off.output;
    EXPECT_FALSE(fs::exists(logs));

    // A log server is named as well; the run must still end with 0 and write its local file.
    const Outcome on = Parlor({"--frames", "5", "--bundle", "demo", "--log-server", "127.0.0.1:1"});
    EXPECT_EQ(on.code, 0) << on.output;
    std::vector<fs::path> files;
    for (auto& e : fs::directory_iterator(logs)) files.push_back(e.path());
    // Exactly one file, since the first run made none and a run writes a single log.
    ASSERT_EQ(files.size(), 1u);
    std::ifstream in(files[0]);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The colon after "Log" is the full-width character, so an ASCII colon in the log format would
    // not match.
    EXPECT_NE(text.find("Log：story started\n"), std::string::npos) << text;
}
