#include "apps/parlor/Player.h"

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
bool CheckSettings(const PlayOptions& o, const char* command) {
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
        std::fprintf(stderr, "%s: --set %s: '%s' is not %s\n", command, key.c_str(), value.c_str(), want.c_str());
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

// ---- picture ----------------------------------------------------------------
Engine::Render::DeviceConfig DeviceFor(const RenderOptions& r, bool headless) {
    using Engine::Render::DeviceMode;
    DeviceMode mode = r.noRender ? DeviceMode::Null : headless ? DeviceMode::Headless : DeviceMode::Window;
    return {mode, r.width, r.height, "Parlor"};
}

} // namespace

bool ApplySettings(const PlayOptions& o, const char* command) {
    if (!CheckSettings(o, command)) return false;
    for (const auto& [key, value] : o.settings) Engine::BuildSettings::Set(key, value);
    return true;
}

int Fail(const char* command, const std::string& reason) {
    std::fprintf(stderr, "%s: %s\n", command, reason.c_str());
    std::fflush(stdout);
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

std::string StartSceneRefusal(const std::string& shownFolder, bool storyStarts) {
    std::error_code ec;
    const std::string folder = std::filesystem::absolute(shownFolder, ec).lexically_normal().string();
    if (!std::filesystem::is_directory(folder, ec)) return "the data folder " + folder + " does not exist";
    // Objects made before any scene loads live in an unnamed one.
    const auto* scene = Engine::Scenes::GetActiveScene();
    if (!scene || scene->name.empty()) return "the data folder " + folder + " has no start scene (scenes/list.json)";
    // A story starts from the start scene's launcher; without one it would idle.
    if (storyStarts && !VFramework::Launcher::Current())
        return "the data folder " + folder + " has no start scene for a story: its first scene '" + scene->name +
               "' carries no Launcher";
    return {};
}

void StartPlayer(const PlayOptions& o) {
    VFramework::RegisterGameServices();
    Engine::Runtime::AddStartupHook(Engine::StartupPhase::AfterAppStart, VFramework::Tools::UITestPanel::RegisterType);
    Engine::Render::Start(DeviceFor(o.render, o.headless)); // before the first scene names cameras and lights
    VFramework::Tools::RegisterTypes();                     // content attaches the preview behaviours by name
    ConfigureAudio(o);                                      // after the device: a window plays on the speakers
    Engine::Runtime::Start(o.config);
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
int MissingScreenshots(const RenderOptions& r, const char* command) {
    int missing = 0;
    for (auto& [at, path] : r.screenshots)
        if (!std::filesystem::exists(path)) {
            std::fprintf(stderr, "%s: screenshot %s of frame %lld was not written\n", command, path.c_str(), at);
            ++missing;
        }
    return missing ? 1 : 0;
}
// ---- end of picture ---------------------------------------------------------

} // namespace Parlor::App
