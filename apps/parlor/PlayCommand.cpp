// parlor play: the desktop player.
#include "apps/parlor/Commands.h"
#include "apps/parlor/Player.h"

#include "engine/core/Application.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"
#include "launcher/Launcher.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace Parlor::App {
namespace {

// ---- measuring ----------------------------------------------------------------
// Wall-clock figures of one run (--stats), whatever the game clock does.
class RunStats {
public:
    using Clock = std::chrono::steady_clock;
    // After each frame: its work (the pacing sleep left out).
    void FrameEnds() {
        auto now = Clock::now();
        frameMs_.push_back(Engine::Runtime::LastFrameWorkSeconds() * 1000);
        // The negative value doubles as "not seen yet", so the time is taken once, at the end of
        // the first frame that finds the game started.
        if (startMs_ < 0 && VFramework::Launcher::startState == VFramework::Launcher::StartState::Started)
            startMs_ = Ms(begin_, now);
    }
    // False (with a message) when the file cannot be written.
    bool Write(const std::string& path) const {
        // startMs stays -1 in the file when the game never started.
        nlohmann::json out{{"frames", frameMs_.size()}, {"frameMs", frameMs_}, {"startMs", startMs_}};
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << out.dump() << '\n';
        // A failed open leaves the stream in a failed state, so this one test covers opening as
        // well as writing.
        if (file.flush()) return true;
        std::fprintf(stderr, "parlor play: --stats: cannot write %s\n", path.c_str());
        return false;
    }

private:
    static double Ms(Clock::time_point a, Clock::time_point b) {
        // A floating-point duration keeps fractions: 1500 microseconds give 1.5.
        return std::chrono::duration<double, std::milli>(b - a).count();
    }
    Clock::time_point begin_ = Clock::now();
    std::vector<double> frameMs_;
    double startMs_ = -1; // the scripts' Start has not run
};
// ---- end of measuring -----------------------------------------------------------

} // namespace

// Runs the player frame by frame until it quits or reaches the frame limit, polling the launcher's
// start state after each frame. The early failure returns skip the stats file and the screenshot
// check.
int PlayCommand(const Args& args) {
    using VFramework::Launcher;
    constexpr const char* kName = "parlor play";
    // Made first, since its clock starts on construction: startMs therefore includes option
    // parsing and engine start.
    RunStats stats;
    PlayOptions o;
    // A negative code means go on; any other is the exit code to return.
    if (int code = Engine::CommandLine::Parse(PlayCommandLine(o), args, std::cout, std::cerr); code >= 0) return code;
    if (!ApplySettings(o, kName)) return 2;
    StartPlayer(o);
    std::printf("parlor play: platform %s, data %s\n", Engine::PlatformName(Engine::Application::platform()),
                Engine::Application::dataPath().c_str());
    if (std::string refused = StartSceneRefusal(Engine::Application::dataPath(), o.startStory); !refused.empty())
        return Fail(kName, refused);
    // One progress line per 60 frames at most.
    long long frames = 0;
    bool started = false;
    // A limit of 0 means no limit.
    while (!Engine::Application::isQuitting() && (o.frames == 0 || frames < o.frames)) {
        // Frames count from 1 here, so this is the number of the frame about to run.
        QueueScreenshots(o.render, frames + 1);
        Engine::Runtime::Run(1);
        stats.FrameEnds();
        ++frames;
        // The story is entered after the first frame, because the launcher does not listen for the
        // game information before that.
        if (frames == 1 && o.startStory)
            if (std::string error = EnterStory(o); !error.empty()) return Fail(kName, error);
        if (o.startStory && Launcher::startState == Launcher::StartState::Failed)
            return Fail(kName, "the game could not start: " + Launcher::startFailure);
        // The flag keeps this line to one printing, as the state can stay Started over many
        // frames.
        if (o.startStory && !started && Launcher::startState == Launcher::StartState::Started) {
            started = true;
            std::printf("parlor play: the game started, %.3f s real\n", Engine::Time::realtimeSinceStartup());
            std::fflush(stdout);
        }
        if (frames % 60 == 0) std::printf("frame %lld, %.2f s real\n", frames, Engine::Time::realtimeSinceStartup());
    }
    std::printf("parlor play: %lld frames, %.2f s game time, %.2f s real time\n", frames, Engine::Time::time(),
                Engine::Time::realtimeSinceStartup());
    // A run that ends before the start has an outcome, say with a limit of 10 frames, counts as a
    // failure.
    if (o.startStory && Launcher::startState == Launcher::StartState::Waiting)
        return Fail(kName, "the game had not started after " + std::to_string(frames) + " frames");
    Engine::Runtime::Shutdown();
    // An unwritable stats file decides the exit code before screenshots are checked.
    if (!o.statsOut.empty() && !stats.Write(o.statsOut)) return 1;
    return MissingScreenshots(o.render, kName);
}

} // namespace Parlor::App
