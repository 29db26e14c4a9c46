// parlor play: the desktop player.
#include "apps/parlor/Commands.h"

#include "engine/base/Debug.h"
#include "engine/core/Application.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"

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
  -h, --help        show this help
)";

struct PlayOptions {
    bool headless = false;
    long long frames = 0;
    Engine::RuntimeConfig config;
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
        } else if (a == "--data" || a == "--persistent" || a == "--platform") {
            auto v = value(a.c_str());
            if (!v) return 2;
            (a == "--data" ? o.config.dataPath : a == "--persistent" ? o.config.persistentPath : o.config.platform) =
                *v;
        } else {
            std::fprintf(stderr, "parlor play: unknown option '%s'\n\n%s", a.c_str(), kUsage);
            return 2;
        }
    }
    return -1;
}

} // namespace

int PlayCommand(const Args& args) {
    PlayOptions o;
    if (int code = Parse(args, o); code >= 0) return code;
    if (!o.headless) std::fprintf(stderr, "parlor play: no window layer yet; running headless\n");

    Engine::Runtime::Start(o.config);
    std::printf("parlor play: platform %s, data %s\n", Engine::PlatformName(Engine::Application::platform()),
                Engine::Application::dataPath().c_str());
    // One progress line per 60 frames at most.
    long long frames = 0;
    while (!Engine::Application::isQuitting() && (o.frames == 0 || frames < o.frames)) {
        Engine::Runtime::Run(1);
        ++frames;
        if (frames % 60 == 0)
            std::printf("frame %lld, %.2f s real\n", frames, Engine::Time::realtimeSinceStartup());
    }
    std::printf("parlor play: %lld frames, %.2f s game time, %.2f s real time\n", frames, Engine::Time::time(),
                Engine::Time::realtimeSinceStartup());
    Engine::Runtime::Shutdown();
    return 0;
}

} // namespace Parlor::App
