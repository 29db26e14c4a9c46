// parlor play: the desktop player.
#include "apps/parlor/Commands.h"

#include "engine/base/Debug.h"
#include "engine/core/Application.h"
#include "engine/core/BuildSettings.h"
#include "engine/core/Resources.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"
#include "launcher/Services.h"
#include "launcher/SimulatedStart.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdio>
#include <string>

namespace Parlor::App {
namespace {

constexpr const char* kUsage = R"(usage: parlor play [options]

Runs the player on the packaged data folder: loads the start scene and runs
the frame loop until the application quits.

options:
  --headless        no window (the only mode until the window layer lands)
  --frames N        stop after N frames
  --fixed-dt S      virtual clock: every frame lasts S seconds, run as fast as possible
  --data DIR        packaged data folder (default: PARLOR_DATA, or ../data beside the program)
  --persistent DIR  persistent data folder (default: $XDG_DATA_HOME/parlor)
  --platform NAME   claim a platform (Android, IPhonePlayer, WindowsEditor, LinuxPlayer, ...)
  --set KEY=VALUE   override a build setting (enableLog, ScriptKey, DefaultStoryBundle, ...)

starting a story in simulation mode, as the test panel does (without these
the player waits for the game information, as in a host app):
  --story TITLE     the story's display title (resources/GameBundles.json)
  --bundle NAME     the story's bundle name, instead of a title
  --players N       player seats to keep (default 1)
  --role ID         the player's role id (default 1)
  --room ID         the room id (default 1)
  --game-addr H:P   the game server's address (default: the story's test row)
  --local           the panel's Local flow: one role, no server address
  -h, --help        show this help
)";

struct PlayOptions {
    bool headless = false;
    long long frames = 0;
    Engine::RuntimeConfig config;
    bool startStory = false;
    bool addrGiven = false;
    VFramework::SimulatedStart story;
};

template <class T>
bool ParseNumber(const std::string& text, T& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// Returns -1 when parsing succeeded, else the exit code.
int Parse(const Args& args, PlayOptions& o) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](const char* flag) -> const std::string* {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "parlor play: %s needs a value\n", flag);
                return nullptr;
            }
            return &args[++i];
        };
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--headless") {
            o.headless = true;
        } else if (a == "--frames") {
            auto v = value("--frames");
            if (!v || !ParseNumber(*v, o.frames) || o.frames < 0) {
                std::fprintf(stderr, "parlor play: --frames takes a whole number >= 0\n");
                return 2;
            }
        } else if (a == "--fixed-dt") {
            auto v = value("--fixed-dt");
            if (!v || !ParseNumber(*v, o.config.fixedDelta) || !(o.config.fixedDelta > 0)) {
                std::fprintf(stderr, "parlor play: --fixed-dt takes a number of seconds > 0\n");
                return 2;
            }
        } else if (a == "--story" || a == "--bundle" || a == "--role" || a == "--room" || a == "--game-addr") {
            auto v = value(a.c_str());
            if (!v) return 2;
            if (a == "--story") o.story.story = *v, o.startStory = true;
            if (a == "--bundle") o.story.bundle = *v, o.startStory = true;
            if (a == "--role") o.story.role = *v;
            if (a == "--room") o.story.room = *v;
            if (a == "--game-addr") o.story.gameAddr = *v, o.addrGiven = true;
        } else if (a == "--players") {
            auto v = value("--players");
            if (!v || !ParseNumber(*v, o.story.players) || o.story.players < 0) {
                std::fprintf(stderr, "parlor play: --players takes a whole number >= 0\n");
                return 2;
            }
        } else if (a == "--local") {
            o.story.local = true;
        } else if (a == "--set") {
            auto v = value("--set");
            auto eq = v ? v->find('=') : std::string::npos;
            if (!v || eq == std::string::npos || eq == 0) {
                std::fprintf(stderr, "parlor play: --set takes KEY=VALUE\n");
                return 2;
            }
            Engine::BuildSettings::Set(v->substr(0, eq), v->substr(eq + 1));
        } else if (a == "--data" || a == "--persistent" || a == "--platform") {
            auto v = value(a.c_str());
            if (!v) return 2;
            (a == "--data"         ? o.config.dataPath
             : a == "--persistent" ? o.config.persistentPath
                                   : o.config.platform) = *v;
        } else {
            std::fprintf(stderr, "parlor play: unknown option '%s'\n\n%s", a.c_str(), kUsage);
            return 2;
        }
    }
    return -1;
}

// The test row of a story title (resources/TestStories.json): its server
// address and whether it has a game-master seat.
void ApplyTestRow(PlayOptions& o) {
    nlohmann::json rows;
    if (o.story.story.empty() || !Engine::Resources::Exists("TestStories") ||
        !Engine::Resources::LoadJson("TestStories", rows) || !rows.is_array())
        return;
    for (auto& row : rows) {
        if (!row.is_object() || row.value("name", std::string()) != o.story.story) continue;
        o.story.hasMaster = row.value("isSetDM", false);
        if (!o.addrGiven) o.story.gameAddr = row.value("addr", std::string());
    }
}

} // namespace

int PlayCommand(const Args& args) {
    PlayOptions o;
    if (int code = Parse(args, o); code >= 0) return code;
    if (!o.headless) std::fprintf(stderr, "parlor play: no window layer yet; running headless\n");

    VFramework::RegisterGameServices();
    Engine::Runtime::Start(o.config);
    std::printf("parlor play: platform %s, data %s\n", Engine::PlatformName(Engine::Application::platform()),
                Engine::Application::dataPath().c_str());
    // One progress line per 60 frames at most.
    long long frames = 0;
    while (!Engine::Application::isQuitting() && (o.frames == 0 || frames < o.frames)) {
        Engine::Runtime::Run(1);
        ++frames;
        // After the first frame the launcher listens for the game information.
        if (frames == 1 && o.startStory) {
            ApplyTestRow(o);
            std::string error;
            if (!o.story.Enter(&error)) {
                std::fprintf(stderr, "parlor play: %s\n", error.c_str());
                Engine::Runtime::Shutdown();
                return 1;
            }
        }
        if (frames % 60 == 0) std::printf("frame %lld, %.2f s real\n", frames, Engine::Time::realtimeSinceStartup());
    }
    std::printf("parlor play: %lld frames, %.2f s game time, %.2f s real time\n", frames, Engine::Time::time(),
                Engine::Time::realtimeSinceStartup());
    Engine::Runtime::Shutdown();
    return 0;
}

} // namespace Parlor::App
