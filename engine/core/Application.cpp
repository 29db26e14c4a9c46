/*
 * Holds the process-wide application settings in one AppState that the static methods of
 * Application read and write through A(). The setters only store: acting on a frame rate, a quit
 * request or a sleep timeout is left to code that polls the getters. Platform names go both ways
 * through one table, so a platform added there can be printed and parsed alike. Reset returns the
 * run-time settings to their defaults but keeps the platform and folders.
 */
#include "engine/core/Application.h"

#include "engine/core/SystemInfo.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

namespace Engine {
namespace {

struct AppState {
    RuntimePlatform platform = RuntimePlatform::LinuxPlayer;
    std::string dataPath, persistentPath, cachePath;
    bool quitting = false;
    int targetFrameRate = -1;
    bool runInBackground = false;
    ThreadPriority loadingPriority = ThreadPriority::BelowNormal;
    int sleepTimeout = SleepTimeout::SystemSetting;
    int qualityLevel = 0;
};

// Built on the first call, so it is usable even from constructors of static objects in other
// files, whatever order those run in.
AppState& A() {
    static AppState a;
    return a;
}

struct PlatformRow {
    RuntimePlatform platform;
    const char* name;
};

// Searched by enum value, since the values have gaps (2, then 7) and cannot serve as indices.
constexpr PlatformRow kPlatforms[] = {
    {RuntimePlatform::OSXEditor, "OSXEditor"},         {RuntimePlatform::OSXPlayer, "OSXPlayer"},
    {RuntimePlatform::WindowsPlayer, "WindowsPlayer"}, {RuntimePlatform::WindowsEditor, "WindowsEditor"},
    {RuntimePlatform::IPhonePlayer, "IPhonePlayer"},   {RuntimePlatform::Android, "Android"},
    {RuntimePlatform::LinuxPlayer, "LinuxPlayer"},     {RuntimePlatform::LinuxEditor, "LinuxEditor"},
};

// The unsigned char parameter matters: std::tolower is undefined for most negative values, which a
// plain char above 127 can become.
std::string Lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

} // namespace

const char* PlatformName(RuntimePlatform platform) {
    for (auto& row : kPlatforms)
        if (row.platform == platform) return row.name;
    return "Unknown";
}

// Full names are tried before the short ones, both without regard to case: "ANDROID" matches the
// table, "iOS" falls through to IPhonePlayer. `out` is written only on success, so a caller can
// preload it with a default.
bool ParsePlatform(std::string_view name, RuntimePlatform& out) {
    std::string n = Lower(name);
    for (auto& row : kPlatforms)
        if (Lower(row.name) == n) {
            out = row.platform;
            return true;
        }
    // Short names people type.
    if (n == "ios" || n == "iphone")
        out = RuntimePlatform::IPhonePlayer;
    else if (n == "windows")
        out = RuntimePlatform::WindowsPlayer;
    else if (n == "osx" || n == "macos")
        out = RuntimePlatform::OSXPlayer;
    else if (n == "linux")
        out = RuntimePlatform::LinuxPlayer;
    else
        return false;
    return true;
}

RuntimePlatform Application::platform() { return A().platform; }
void Application::SetPlatform(RuntimePlatform platform) { A().platform = platform; }

bool Application::isEditor() {
    auto p = A().platform;
    return p == RuntimePlatform::OSXEditor || p == RuntimePlatform::WindowsEditor || p == RuntimePlatform::LinuxEditor;
}

bool Application::isMobilePlatform() {
    return A().platform == RuntimePlatform::Android || A().platform == RuntimePlatform::IPhonePlayer;
}

// These return references into the shared state, so a later SetFolders changes the text a kept
// reference sees; copy it to hold on to the old value.
const std::string& Application::dataPath() { return A().dataPath; }
const std::string& Application::persistentDataPath() { return A().persistentPath; }
const std::string& Application::temporaryCachePath() { return A().cachePath; }

void Application::SetFolders(std::string data, std::string persistent, std::string cache) {
    A().dataPath = std::move(data);
    A().persistentPath = std::move(persistent);
    A().cachePath = std::move(cache);
}

void Application::Quit() { A().quitting = true; }
bool Application::isQuitting() { return A().quitting; }
int Application::targetFrameRate() { return A().targetFrameRate; }
void Application::SetTargetFrameRate(int fps) { A().targetFrameRate = fps; }
bool Application::runInBackground() { return A().runInBackground; }
void Application::SetRunInBackground(bool run) { A().runInBackground = run; }
ThreadPriority Application::backgroundLoadingPriority() { return A().loadingPriority; }
void Application::SetBackgroundLoadingPriority(ThreadPriority priority) { A().loadingPriority = priority; }
int Application::sleepTimeout() { return A().sleepTimeout; }
void Application::SetSleepTimeout(int timeout) { A().sleepTimeout = timeout; }
int Application::qualityLevel() { return A().qualityLevel; }
void Application::SetQualityLevel(int level) { A().qualityLevel = level; }
bool Application::isFocused() { return true; }

std::string Application::deviceModel() { return SystemInfo::deviceModel(); }
std::string Application::operatingSystem() { return SystemInfo::operatingSystem(); }

std::string Application::version() { return "0.1.0"; }

// Fields not copied below fall back to their initialisers, for instance quitting to false and
// targetFrameRate to -1. A new field that must survive a reset needs its own line here.
void Application::Reset() {
    AppState fresh;
    fresh.platform = A().platform;
    fresh.dataPath = A().dataPath;
    fresh.persistentPath = A().persistentPath;
    fresh.cachePath = A().cachePath;
    A() = fresh;
}

} // namespace Engine
