// parlor play: the desktop player.
#include "apps/parlor/Commands.h"
#include "apps/parlor/PlayOptions.h"

#include "engine/audio/Audio.h"
#include "engine/base/Debug.h"
#include "engine/core/Application.h"
#include "engine/core/BuildSettings.h"
#include "engine/core/Resources.h"
#include "engine/core/Runtime.h"
#include "engine/core/Scenes.h"
#include "engine/core/Time.h"
#include "engine/render/Device.h"
#include "engine/render/Graphics.h"
#include "launcher/Launcher.h"
#include "launcher/Services.h"
#include "launcher/SimulatedStart.h"
#include "tools/Tools.h"
#include "tools/UITestPanel.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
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

// A --set value must read as the kind of the packaged value it overrides
// (resources/BuildSettings.json of the data folder); keys it lacks take any text.
bool CheckSettings(const PlayOptions& o) {
    std::ifstream in(std::filesystem::path(Engine::Runtime::DataFolder(o.config)) / "resources" / "BuildSettings.json");
    nlohmann::json packaged = in ? nlohmann::json::parse(in, nullptr, false) : nlohmann::json();
    if (!packaged.is_object()) packaged = nlohmann::json::object();
    for (const auto& [key, value] : o.settings) {
        auto it = packaged.find(key);
        bool b = false;
        long long n = 0;
        std::string want;
        if (it != packaged.end() && it->is_boolean() && !Engine::CommandLine::ReadBool(value, b))
            want = "true or false";
        else if (it != packaged.end() && it->is_number_integer() && !Engine::CommandLine::ReadNumber(value, n))
            want = "a whole number";
        if (want.empty()) continue;
        std::fprintf(stderr, "parlor play: --set %s: '%s' is not %s\n", key.c_str(), value.c_str(), want.c_str());
        return false;
    }
    return true;
}

// ---- audio output ------------------------------------------------------------
// A window plays on the default device; headless, or with a file to write,
// the loopback mix runs in step with the game clock (and headless runs never
// reach into the user's sound server and its files).

void ConfigureAudio(const PlayOptions& o) {
    Engine::Audio::Settings audio;
    const bool windowed = Engine::Render::Device::mode() == Engine::Render::DeviceMode::Window;
    audio.output = windowed && o.audioOut.empty() ? Engine::Audio::Output::Device : Engine::Audio::Output::Loopback;
    audio.wavPath = o.audioOut;
    Engine::Audio::Configure(audio);
}
// ---- end of audio output -----------------------------------------------------

int Fail(const std::string& reason) {
    std::fprintf(stderr, "parlor play: %s\n", reason.c_str());
    Engine::Runtime::Shutdown();
    return 1;
}

// After the first frame the launcher listens for the game information. The
// start scene's test panel takes the request as if its inputs were typed and
// its Play (or Local) pressed; without a panel the same start is sent as is.
std::string EnterStory(PlayOptions& o) {
    if (auto* panel = VFramework::Tools::UITestPanel::Current())
        return panel->StartRequested(o.story, o.addrGiven) ? std::string() : "the test panel did not start the story";
    ApplyTestRow(o);
    std::string error;
    return o.story.Enter(&error) ? std::string() : error;
}

// ---- picture ----------------------------------------------------------------
Engine::Render::DeviceConfig DeviceFor(const RenderOptions& r, bool headless) {
    using Engine::Render::DeviceMode;
    DeviceMode mode = r.noRender ? DeviceMode::Null : headless ? DeviceMode::Headless : DeviceMode::Window;
    return {mode, r.width, r.height, "Parlor"};
}

void QueueScreenshots(const RenderOptions& r, long long frame) {
    for (auto& [at, path] : r.screenshots)
        if (at == frame) {
            std::error_code ec;
            std::filesystem::remove(path, ec); // so a stale file cannot pass for this run's
            Engine::Render::Screenshot::CaptureScreenshot(path);
        }
}

// 1 when a screenshot asked for was not written (no device, the run ended
// before its frame, or the path is unwritable).
int MissingScreenshots(const RenderOptions& r) {
    int missing = 0;
    for (auto& [at, path] : r.screenshots)
        if (!std::filesystem::exists(path)) {
            std::fprintf(stderr, "parlor play: screenshot %s of frame %lld was not written\n", path.c_str(), at);
            ++missing;
        }
    return missing ? 1 : 0;
}
// ---- end of picture ---------------------------------------------------------

} // namespace

int PlayCommand(const Args& args) {
    using VFramework::Launcher;
    PlayOptions o;
    if (int code = Engine::CommandLine::Parse(PlayCommandLine(o), args, std::cout, std::cerr); code >= 0) return code;
    if (!CheckSettings(o)) return 2;
    for (const auto& [key, value] : o.settings) Engine::BuildSettings::Set(key, value);

    VFramework::RegisterGameServices();
    Engine::Runtime::AddStartupHook(Engine::StartupPhase::AfterAppStart, VFramework::Tools::UITestPanel::RegisterType);
    Engine::Render::Start(DeviceFor(o.render, o.headless)); // before the first scene names cameras and lights
    VFramework::Tools::RegisterTypes();                     // content attaches the preview behaviours by name
    ConfigureAudio(o);                                      // after the device: a window plays on the speakers
    Engine::Runtime::Start(o.config);
    std::printf("parlor play: platform %s, data %s\n", Engine::PlatformName(Engine::Application::platform()),
                Engine::Application::dataPath().c_str());
    // Objects made before any scene loads live in an unnamed one.
    if (const auto* scene = Engine::Scenes::GetActiveScene(); !scene || scene->name.empty())
        return Fail("the data folder " + Engine::Application::dataPath() + " has no start scene (scenes/list.json)");
    // One progress line per 60 frames at most.
    long long frames = 0;
    while (!Engine::Application::isQuitting() && (o.frames == 0 || frames < o.frames)) {
        QueueScreenshots(o.render, frames + 1);
        Engine::Runtime::Run(1);
        ++frames;
        if (frames == 1 && o.startStory)
            if (std::string error = EnterStory(o); !error.empty()) return Fail(error);
        if (o.startStory && Launcher::startState == Launcher::StartState::Failed)
            return Fail("the game could not start: " + Launcher::startFailure);
        if (frames % 60 == 0) std::printf("frame %lld, %.2f s real\n", frames, Engine::Time::realtimeSinceStartup());
    }
    std::printf("parlor play: %lld frames, %.2f s game time, %.2f s real time\n", frames, Engine::Time::time(),
                Engine::Time::realtimeSinceStartup());
    if (o.startStory && Launcher::startState == Launcher::StartState::Waiting)
        return Fail("the game had not started after " + std::to_string(frames) + " frames");
    Engine::Runtime::Shutdown();
    return MissingScreenshots(o.render);
}

} // namespace Parlor::App
