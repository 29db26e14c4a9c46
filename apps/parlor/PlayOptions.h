#pragma once
// The options of `parlor play`, as one table: each option is one entry of
// PlayCommandLine (name, value placeholder, help line, what it sets). To add
// an option, add its field to PlayOptions and its entry to the table.
#include "engine/base/CommandLine.h"
#include "engine/core/Runtime.h"
#include "launcher/SimulatedStart.h"

#include <string>
#include <utility>
#include <vector>

namespace Parlor::App {

// ---- picture options ----------------------------------------------------------
struct RenderOptions {
    bool noRender = false;
    int width = 1280, height = 720;                             // --window / --screen
    std::vector<std::pair<long long, std::string>> screenshots; // frame (1-based), path
};
// ---- end of picture options -----------------------------------------------------

struct PlayOptions {
    bool headless = false;
    RenderOptions render;
    long long frames = 0; // 0: until the application quits
    Engine::RuntimeConfig config;
    std::vector<std::pair<std::string, std::string>> settings; // --set, in order
    bool startStory = false;                                   // --story or --bundle given
    bool addrGiven = false;
    VFramework::SimulatedStart story;
    std::string audioOut; // --audio-out: write the mix here
    std::string statsOut; // --stats: write the run's figures here
};

// The command line of `parlor play`; its entries write into `o`.
Engine::CommandLine::Command PlayCommandLine(PlayOptions& o);

} // namespace Parlor::App
