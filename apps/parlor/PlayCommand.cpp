// parlor play: the desktop player.
#include "apps/parlor/Commands.h"
#include "apps/parlor/Player.h"

#include "engine/core/Application.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"
#include "launcher/Launcher.h"

#include <cstdio>
#include <iostream>
#include <string>

namespace Parlor::App {

int PlayCommand(const Args& args) {
    using VFramework::Launcher;
    constexpr const char* kName = "parlor play";
    PlayOptions o;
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
    while (!Engine::Application::isQuitting() && (o.frames == 0 || frames < o.frames)) {
        QueueScreenshots(o.render, frames + 1);
        Engine::Runtime::Run(1);
        ++frames;
        if (frames == 1 && o.startStory)
            if (std::string error = EnterStory(o); !error.empty()) return Fail(kName, error);
        if (o.startStory && Launcher::startState == Launcher::StartState::Failed)
            return Fail(kName, "the game could not start: " + Launcher::startFailure);
        if (o.startStory && !started && Launcher::startState == Launcher::StartState::Started) {
            started = true;
            std::printf("parlor play: the game started, %.3f s real\n", Engine::Time::realtimeSinceStartup());
            std::fflush(stdout);
        }
        if (frames % 60 == 0) std::printf("frame %lld, %.2f s real\n", frames, Engine::Time::realtimeSinceStartup());
    }
    std::printf("parlor play: %lld frames, %.2f s game time, %.2f s real time\n", frames, Engine::Time::time(),
                Engine::Time::realtimeSinceStartup());
    if (o.startStory && Launcher::startState == Launcher::StartState::Waiting)
        return Fail(kName, "the game had not started after " + std::to_string(frames) + " frames");
    Engine::Runtime::Shutdown();
    return MissingScreenshots(o.render, kName);
}

} // namespace Parlor::App
