// parlor play: the desktop player.
#include "apps/parlor/Commands.h"
#include "apps/parlor/PlayOptions.h"

#include "engine/base/Debug.h"
#include "engine/core/Application.h"
#include "engine/core/BuildSettings.h"
#include "engine/core/Resources.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"
#include "launcher/Services.h"
#include "launcher/SimulatedStart.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <string>

namespace Parlor::App {
namespace {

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
    if (int code = Engine::CommandLine::Parse(PlayCommandLine(o), args, std::cout, std::cerr); code >= 0) return code;
    for (const auto& [key, value] : o.settings) Engine::BuildSettings::Set(key, value);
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
