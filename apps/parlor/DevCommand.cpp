// parlor dev STORY_DIR: the story developer's loop. The story folder is
// packed into a data folder laid over the packaged one and played in
// simulation mode; every saved edit repacks what changed and restarts the
// game in place, through the close and start sequences, with a fresh Lua
// environment. A build that does not compile never replaces the running
// game; one whose start fails is replaced by the last good build again.
#include "apps/parlor/Commands.h"
#include "apps/parlor/DevStory.h"
#include "apps/parlor/Player.h"
#include "apps/parlor/TreeWatcher.h"

#include "bridge/NativeBridge.h"
#include "engine/base/Debug.h"
#include "engine/core/Application.h"
#include "engine/core/Runtime.h"
#include "launcher/Launcher.h"

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>

namespace Parlor::App {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using VFramework::Launcher;

constexpr const char* kName = "parlor dev";
// Long enough to take an editor's write, rename and swap-file burst as one save.
constexpr std::chrono::milliseconds kDebounce{60};

volatile std::sig_atomic_t interrupted = 0;
extern "C" void OnInterrupt(int) { interrupted = 1; }

// Ctrl-C (and a polite kill) end the loop between frames, so the engine shuts
// down and the temporary data folder goes.
class InterruptScope {
public:
    InterruptScope() {
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &oldInt_);
        sigaction(SIGTERM, &action, &oldTerm_);
    }
    ~InterruptScope() {
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
    }

private:
    struct sigaction oldInt_ {
    }, oldTerm_{};
};

void Say(const std::string& line) {
    std::printf("%s: %s\n", kName, line.c_str());
    std::fflush(stdout);
}

long long MillisSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// The story's files among a batch: its assets, its grouping file, the
// folders above the assets (moved or made anew) and "." (events were lost).
std::set<std::string> StoryFiles(const std::set<std::string>& paths) {
    std::set<std::string> files;
    for (const auto& p : paths)
        if (p.starts_with(Parlor::Pack::kGameRes) || p == "bundles.json" || p == "Assets" || p == "Assets/GameRes" ||
            p == ".")
            files.insert(p);
    return files;
}

// Unless --verbose the terminal keeps what a story developer reads: the
// scripts' own lines, every warning and error, and the loop's lines. The
// whole engine log, the framework's information lines with it, goes to a
// file in the temporary data folder (removed with it).
class QuietConsole {
public:
    explicit QuietConsole(const fs::path& file) : file_(file), out_(std::fopen(file.c_str(), "w")) {
        if (!out_) return;
        Engine::Debug::SetConsoleRoute([this](Engine::LogType type, Engine::LogOrigin origin, std::string_view line) {
            const int n = int(line.size());
            if (type == Engine::LogType::Log)
                std::fprintf(out_, "%.*s\n", n, line.data());
            else
                std::fprintf(out_, "[%s] %.*s\n", Engine::LogTypeName(type), n, line.data());
            std::fflush(out_); // whole lines, so the file can be followed while the game runs
            return origin == Engine::LogOrigin::Script || type != Engine::LogType::Log;
        });
    }
    ~QuietConsole() {
        if (!out_) return;
        Engine::Debug::SetConsoleRoute({});
        std::fclose(out_);
    }
    QuietConsole(const QuietConsole&) = delete;
    QuietConsole& operator=(const QuietConsole&) = delete;

    // Where the framework's lines go, as the start line names it.
    std::string Where() const {
        return out_ ? "the engine's log in " + file_.string() + " (--verbose shows it here)"
                    : "the engine's log here (" + file_.string() + " cannot be written)";
    }

private:
    fs::path file_;
    std::FILE* out_;
};

// The files a reload names: what differs from the running game, not the
// passing files an editor's save makes; a save that changed nothing names
// the story's files it wrote to.
std::set<std::string> Named(const DevStory& story, const std::set<std::string>& changed,
                            const std::set<std::string>& batch) {
    if (!changed.empty()) return changed;
    std::set<std::string> held;
    for (const auto& path : batch)
        if (story.Holds(path)) held.insert(path);
    return held.empty() ? batch : held;
}

std::string Listed(const std::set<std::string>& files) {
    std::string text;
    int shown = 0;
    for (const auto& f : files) {
        if (shown == 4) return text + " and " + std::to_string(files.size() - 4) + " more";
        text += (shown++ ? ", " : "") + (f == "." ? std::string("the whole story folder") : ScriptName(f));
    }
    return text;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& n : names) text += (text.empty() ? "" : ", ") + n;
    return text.empty() ? "nothing" : text;
}

// The state of the loop between frames: which game runs and what is under way.
class DevLoop {
public:
    DevLoop(PlayOptions& options, DevStory& story, TreeWatcher& watcher, std::string storyDir)
        : o_(options), story_(story), watcher_(watcher), storyDir_(std::move(storyDir)) {}

    void FirstBuild(Clock::time_point since);
    void AfterFrame(long long frame);
    int reloads() const { return reloads_; }

private:
    enum class Phase { NoGame, Closing, Starting, Running };

    void Reload(const TreeWatcher::Batch& batch);
    void CloseThenEnter();
    void Enter();
    void Started();
    void Failed();

    PlayOptions& o_;
    DevStory& story_;
    TreeWatcher& watcher_;
    std::string storyDir_;
    Phase phase_ = Phase::NoGame;
    bool built_ = false;     // a build is in the data folder
    bool first_ = true;      // the next start is the first of the run
    bool goingBack_ = false; // the start under way is the last good build's
    bool closed_ = false;
    Clock::time_point since_;
    std::set<std::string> files_;
    std::vector<std::string> rebuilt_;
    std::optional<TreeWatcher::Batch> pending_;
    int reloads_ = 0;
};

void DevLoop::FirstBuild(Clock::time_point since) {
    since_ = since;
    const DevStory::Packed packed = story_.Pack({});
    if (!packed.error.empty()) {
        Say("not started: " + packed.error + "; waiting for a fix");
        return;
    }
    built_ = true;
}

void DevLoop::AfterFrame(long long frame) {
    // The launcher listens for the game information after its first frame.
    if (frame == 1 && built_) Enter();
    if (phase_ == Phase::Closing && closed_) Enter();
    if (phase_ == Phase::Starting && Launcher::startState == Launcher::StartState::Started) Started();
    if (phase_ == Phase::Starting && Launcher::startState == Launcher::StartState::Failed) Failed();
    if (auto batch = watcher_.Poll()) {
        if (!pending_)
            pending_ = std::move(batch);
        else
            pending_->paths.insert(batch->paths.begin(), batch->paths.end());
    }
    // Edits made while a game closes or starts wait for it.
    if (pending_ && (phase_ == Phase::NoGame || phase_ == Phase::Running)) {
        TreeWatcher::Batch batch = std::move(*pending_);
        pending_.reset();
        Reload(batch);
    }
}

void DevLoop::Reload(const TreeWatcher::Batch& batch) {
    const std::set<std::string> files = StoryFiles(batch.paths);
    if (files.empty()) return;
    const DevStory::Packed packed = story_.Pack(files);
    if (!packed.error.empty()) {
        Say("not reloaded: " + packed.error + (phase_ == Phase::Running ? " (the game goes on unchanged)" : ""));
        return;
    }
    built_ = true;
    files_ = Named(story_, packed.changed, files);
    rebuilt_ = packed.rebuilt;
    since_ = batch.first;
    goingBack_ = false;
    CloseThenEnter();
}

// A game that started (or failed to) is closed first: the launcher starts
// the next one only after its release.
void DevLoop::CloseThenEnter() {
    auto* bridge = VFramework::Bridge::NativeBridge::Instance();
    if (!Launcher::_isGameStart || !bridge) return Enter();
    phase_ = Phase::Closing;
    closed_ = false;
    bridge->CloseGameInProcess([this] { closed_ = true; });
}

void DevLoop::Enter() {
    Launcher::startState = Launcher::StartState::Waiting; // this start's outcome, not the last one's
    std::string error;
    try {
        error = EnterStory(o_);
    } catch (const std::exception& e) {
        error = e.what(); // the loop goes on: the next edit tries again
    }
    if (!error.empty()) {
        Say("not started: " + error);
        phase_ = Phase::NoGame;
        return;
    }
    phase_ = Phase::Starting;
}

void DevLoop::Started() {
    const long long ms = MillisSince(since_);
    phase_ = Phase::Running;
    story_.Keep();
    if (first_)
        Say("started in " + std::to_string(ms) + " ms; watching " + storyDir_ + " (Ctrl-C quits)");
    else if (goingBack_)
        Say("the last good build runs again (" + std::to_string(ms) + " ms)");
    else
        Say("reloaded in " + std::to_string(ms) + " ms: " + Listed(files_) + " (repacked " + Joined(rebuilt_) + ")");
    if (!first_ && !goingBack_) ++reloads_;
    first_ = false;
    goingBack_ = false;
}

void DevLoop::Failed() {
    const std::string error = WithScriptFiles(Launcher::startFailure);
    phase_ = Phase::NoGame;
    if (goingBack_ || !story_.HasGoodBuild()) {
        Say((goingBack_ ? "the last good build did not start either: " : "the game did not start: ") + error +
            "; waiting for a fix");
        goingBack_ = false;
        return;
    }
    Say("not reloaded: " + error + "; going back to the last good build");
    std::string restoreError;
    if (!story_.Restore(&restoreError)) {
        Say("cannot write the last good build again: " + restoreError);
        return;
    }
    goingBack_ = true;
    CloseThenEnter();
}

Engine::CommandLine::Command DevCommandLine(PlayOptions& o, std::string& storyDir, bool& verbose) {
    Engine::CommandLine::Command c = PlayCommandLine(o);
    c.name = kName;
    c.synopsis = "STORY_DIR [options]";
    c.about = "Packs the story folder STORY_DIR (Assets/GameRes/..., optionally bundles.json) into a\n"
              "temporary data folder laid over the packaged one and plays it in simulation mode.\n"
              "Each saved edit repacks what changed and restarts the game in place with a fresh\n"
              "Lua environment. A script that does not compile, or a start that fails, keeps\n"
              "the last good game. The story's bundle name is --bundle, the one --story names,\n"
              "or the folder's name. Without a display it runs headless. Quit with Ctrl-C, the\n"
              "window, or --frames N. The terminal shows the scripts' own lines, warnings,\n"
              "errors and the loop's lines; the whole engine log goes to a file in the\n"
              "temporary data folder.";
    c.options.insert(c.options.begin(), {"--verbose", "",
                                         "show every engine log line here, not only the scripts' "
                                         "lines, warnings and errors",
                                         Engine::CommandLine::Switch(verbose)});
    // The story always starts here; its heading says how, not whether.
    for (auto& option : c.options)
        if (option.name.empty() && option.help.starts_with("starting a story"))
            option.help = "the story's start, as the test panel makes it:";
    c.positional = [&storyDir](const std::string& word) -> std::string {
        if (!storyDir.empty()) return "more than one story folder: " + storyDir + ", " + word;
        storyDir = word;
        return {};
    };
    return c;
}

// The bundle name of a story title in the packaged table (resources/GameBundles.json).
std::string BundleOfTitle(const fs::path& data, const std::string& title) {
    std::ifstream in(data / "resources" / "GameBundles.json");
    nlohmann::json table = in ? nlohmann::json::parse(in, nullptr, false) : nlohmann::json();
    auto it = table.is_object() ? table.find(title) : table.end();
    return it != table.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The folder's name in lower case, kept to letters, digits, '-' and '_'.
std::string NameOfFolder(const fs::path& folder) {
    std::string name;
    for (unsigned char c : fs::absolute(folder).lexically_normal().filename().string())
        if (std::isalnum(c) || c == '-' || c == '_') name += char(std::tolower(c));
    return name.empty() ? "story" : name;
}

} // namespace

int DevCommand(const Args& args) {
    const Clock::time_point since = Clock::now();
    PlayOptions o;
    std::string storyDir;
    bool verbose = false;
    const auto cmd = DevCommandLine(o, storyDir, verbose);
    if (int code = Engine::CommandLine::Parse(cmd, args, std::cout, std::cerr); code >= 0) return code;
    if (storyDir.empty()) return Engine::CommandLine::UsageError(cmd, "no story folder given", std::cerr);
    if (!fs::is_directory(fs::path(storyDir) / "Assets" / "GameRes")) {
        std::fprintf(stderr, "%s: %s has no Assets/GameRes folder: not a story folder\n", kName, storyDir.c_str());
        return 1;
    }
    const fs::path packaged = fs::absolute(Engine::Runtime::DataFolder(o.config)).lexically_normal();
    if (std::error_code ec; !fs::is_directory(packaged, ec)) {
        std::fprintf(stderr, "%s: the data folder %s does not exist\n", kName, packaged.c_str());
        return 1;
    }
    if (o.story.bundle.empty() && !o.story.story.empty()) {
        o.story.bundle = BundleOfTitle(packaged, o.story.story);
        if (o.story.bundle.empty()) {
            std::fprintf(stderr, "%s: no story titled '%s' in %s/resources/GameBundles.json\n", kName,
                         o.story.story.c_str(), packaged.c_str());
            return 1;
        }
    }
    if (o.story.bundle.empty()) o.story.bundle = NameOfFolder(storyDir);
    o.startStory = true;
    // A window where there is a display to show it, off screen elsewhere.
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!o.headless && !(display && *display) && !(wayland && *wayland)) o.headless = true;
    if (!ApplySettings(o, kName)) return 2;

    DevStory story(storyDir, packaged, o.story.bundle);
    if (std::string error = story.Prepare(); !error.empty())
        return std::fprintf(stderr, "%s: %s\n", kName, error.c_str()), 1;
    std::optional<QuietConsole> quiet; // before the first build: the engine logs from then on
    if (!verbose) quiet.emplace(story.dataFolder() / "parlor-dev.log");
    TreeWatcher watcher(storyDir, kDebounce);
    if (!watcher.error().empty()) return std::fprintf(stderr, "%s: %s\n", kName, watcher.error().c_str()), 1;
    DevLoop loop(o, story, watcher, storyDir);
    loop.FirstBuild(since);

    o.config.dataPath = story.dataFolder().string();
    StartPlayer(o);
    if (std::string refused = StartSceneRefusal(packaged.string(), true); !refused.empty()) return Fail(kName, refused);
    Say("playing '" + o.story.bundle + "' on " + packaged.string() + " (platform " +
        Engine::PlatformName(Engine::Application::platform()) + ")" + (quiet ? "; " + quiet->Where() : ""));

    InterruptScope interrupts;
    long long frames = 0;
    while (!interrupted && !Engine::Application::isQuitting() && (o.frames == 0 || frames < o.frames)) {
        QueueScreenshots(o.render, frames + 1);
        Engine::Runtime::Run(1);
        loop.AfterFrame(++frames);
    }
    Say(std::string(interrupted ? "interrupted" : "done") + " after " + std::to_string(frames) + " frames, " +
        std::to_string(loop.reloads()) + " reloads");
    Engine::Runtime::Shutdown();
    return MissingScreenshots(o.render, kName);
}

} // namespace Parlor::App
