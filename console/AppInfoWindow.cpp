/*
 * Draws a scrolling console page of application, device, graphics, memory and network facts, with
 * buttons that change the game's time scale. The values are queried again on each OnGUI call, so
 * the page keeps no copies that could go stale; what it does keep between calls is the scroll
 * position and the time scale level. Memory and network figures come from Linux and glibc sources:
 * /proc, /sys and mallinfo2.
 */
#include "console/AppInfoWindow.h"

#include "console/ConsoleGUI.h"
#include "engine/base/Format.h"
#include "engine/core/Application.h"
#include "engine/core/Screen.h"
#include "engine/core/SystemInfo.h"
#include "engine/core/Time.h"

#include <malloc.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace VFramework::Console {

using Engine::Format;
using Engine::Screen;
using Engine::SystemInfo;
using Engine::Gui::GUILayout;

namespace {

const char* TrueFalse(bool v) { return v ? "True" : "False"; }
// Rounds down to whole units of 1024 * 1024 bytes, so 1572864 bytes show as 1.
long long MB(unsigned long long bytes) { return static_cast<long long>(bytes / 1048576); }

// A "/proc/self/status" figure in bytes (its values are in kB); 0 when missing.
unsigned long long ProcStatus(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    // The colon makes the whole key match, not just a prefix of a longer one. stoull skips the
    // blanks and stops at the unit, so "VmRSS:   2048 kB" gives 2048 * 1024 = 2097152 bytes.
    while (std::getline(in, line))
        if (line.starts_with(key + ":")) return std::stoull(line.substr(key.size() + 1)) * 1024;
    return 0;
}

std::string QualityName(int level) {
    static const char* names[] = {"Very Low", "Low", "Medium", "High", "Very High", "Ultra"};
    // The range check protects the array; a level without a name, such as 6 or -1, is shown as its
    // number.
    return level >= 0 && level < int(std::size(names)) ? names[level] : std::to_string(level);
}

void Group(std::initializer_list<std::string> lines) {
    GUILayout::Space(15);
    for (const auto& l : lines) ConsoleGUI::Lable(l);
}

// `level` is the window's own field, changed in place so that the next click continues from it.
void TimeScaleButtons(int& level) {
    GUILayout::BeginHorizontal();
    // The scale is applied only after a click. Applying it on every pass would overwrite a time
    // scale that the game has set itself.
    bool changed = false;
    // Level 5 is normal speed, because SetTimeScale turns it into 5 - 4 = 1.
    if (GUILayout::Button("Reset", ConsoleGUI::ButtonStyle, 100)) level = 5, changed = true;
    // The limits here and in the next line keep the stored level within 0 to 9; without them,
    // extra clicks at an end would have to be undone before the other button had an effect.
    if (GUILayout::Button("+", ConsoleGUI::ButtonStyle, 100)) level = std::min(level + 1, 9), changed = true;
    if (GUILayout::Button("-", ConsoleGUI::ButtonStyle, 100)) level = std::max(level - 1, 0), changed = true;
    GUILayout::EndHorizontal();
    if (changed) AppInfoWindow::SetTimeScale(level);
}

void MemoryGroup() {
    struct mallinfo2 heap = mallinfo2();
    // Memory-mapped blocks (hblkhd) lie outside the arena and count as both reserved and used.
    // With arena 100, hblkhd 50 and uordblks 70, reserved is 150 and used is 120, which leaves the
    // 30 of fordblks as unused.
    unsigned long long reserved = heap.arena + heap.hblkhd, used = heap.uordblks + heap.hblkhd;
    Group({Format("Reserved Total Memory : {0}MB", MB(reserved)), Format("Allocated Graphics Memory : {0}MB", 0),
           Format("Used Memory Pool : {0}MB", MB(used)), Format("Unused Memory Pool : {0}MB", MB(heap.fordblks)),
           Format("Process Virtual Memory : {0}MB", MB(ProcStatus("VmSize"))),
           Format("Process Resident Memory : {0}MB", MB(ProcStatus("VmRSS")))});
}

} // namespace

void AppInfoWindow::OnGUI() {
    // The new position is stored because the GUI is rebuilt on each pass; the matching
    // EndScrollView at the end must be reached to close the view.
    _scrollPos = ConsoleGUI::BeginScrollView(_scrollPos, 0);
    GUILayout::Space(15);
    TimeScaleButtons(_timeScaleLevel);
    // Shows the engine's actual scale and not the stored level, so a change made elsewhere is
    // visible too.
    Group({"Elapse Time : " + GetElapseTime(), Format("Time Scale : {0}", Engine::Time::timeScale())});
#ifdef NDEBUG
    // Decided when this file is compiled, by the same macro that switches assert off.
    const bool debugBuild = false;
#else
    const bool debugBuild = true;
#endif
    // The version macro must expand to a string literal, since it is joined to the text before it
    // at compile time.
    Group({"Parlor Version : " PARLOR_VERSION_TEXT, std::string("Parlor Debug Build : ") + TrueFalse(debugBuild),
           "Application Version : " + Engine::Application::version(),
           "Application Install Path : " + Engine::Application::dataPath(),
           "Application Persistent Path : " + Engine::Application::persistentDataPath()});
    // Dividing by 1024.0 keeps the fraction for the one decimal shown: 6144 becomes 6.0GB and 7680
    // becomes 7.5GB.
    Group({"OS : " + SystemInfo::operatingSystem(),
           Format("OS Memory : {0:f1}GB", SystemInfo::systemMemorySize() / 1024.0),
           "CPU : " + SystemInfo::processorType(), Format("CPU Core : {0}", SystemInfo::processorCount())});
    Group({"Device UID : " + SystemInfo::deviceUniqueIdentifier(), "Device Model : " + SystemInfo::deviceModel(),
           "Device Name : " + SystemInfo::deviceName(),
           std::string("Device Type : ") + Engine::DeviceTypeName(SystemInfo::deviceType())});
    Group({"Graphics Device Name : " + SystemInfo::graphicsDeviceName(),
           std::string("Graphics Device Type : ") + Engine::GraphicsDeviceTypeName(SystemInfo::graphicsDeviceType()),
           Format("Graphics Memory : {0:f1}GB", SystemInfo::graphicsMemorySize() / 1024.0),
           Format("Graphics Shader Level : {0}", SystemInfo::graphicsShaderLevel()),
           std::string("Multi-threaded Rendering : ") + TrueFalse(SystemInfo::graphicsMultiThreaded()),
           Format("Max Cubemap Size : {0}", SystemInfo::maxCubemapSize()),
           Format("Max Texture Size : {0}", SystemInfo::maxTextureSize())});
    Group({std::string("Supports Accelerometer : ") + TrueFalse(SystemInfo::supportsAccelerometer()),
           std::string("Supports Gyroscope : ") + TrueFalse(SystemInfo::supportsGyroscope()),
           std::string("Supports Audio : ") + TrueFalse(SystemInfo::supportsAudio()),
           std::string("Supports GPS : ") + TrueFalse(SystemInfo::supportsLocationService())});
    auto res = Screen::currentResolution();
    Group({Format("Screen DPI : {0}", Screen::dpi()),
           Format("Game Resolution : {0} x {1}", Screen::width(), Screen::height()),
           Format("Device Resolution : {0} x {1}", res.width, res.height),
           "Graphics Quality : " + QualityName(Engine::Application::qualityLevel())});
    MemoryGroup();
    Group({Format("Battery Level : {0}", SystemInfo::batteryLevel()),
           std::string("Battery Status : ") + Engine::BatteryStatusName(SystemInfo::batteryStatus()),
           "Network Status : " + GetNetworkState()});
    ConsoleGUI::EndScrollView();
}

std::string AppInfoWindow::GetNetworkState() {
    // Linux has no reachability service: an interface that is up stands for
    // it, a "wwan" one for the carrier's data network.
    std::error_code ec;
    bool local = false, carrier = false;
    // With `ec` given, a folder that cannot be opened yields an empty range instead of an
    // exception, and the check after the loop handles it.
    for (auto& entry : std::filesystem::directory_iterator("/sys/class/net", ec)) {
        std::string name = entry.path().filename().string();
        // The loopback interface says nothing about a connection to the outside.
        if (name == "lo") continue;
        std::ifstream state(entry.path() / "operstate");
        std::string s;
        state >> s;
        // An unreadable state file leaves `s` empty, so that interface is skipped as well.
        if (s != "up") continue;
        (name.starts_with("wwan") ? carrier : local) = true;
    }
    // An empty result means the state could not be determined, which differs from the "no network"
    // text at the end. The carrier is tested first, so it wins when both kinds of interface are
    // up.
    if (ec) return {};
    if (carrier) return "移动网络";
    if (local) return "局域网";
    return "没网络";
}

std::string AppInfoWindow::GetElapseTime() {
    long long t = static_cast<long long>(Engine::Time::realtimeSinceStartup());
    // Each unit is taken from the remainder of the next larger one, and leftover seconds are
    // dropped: 93784 seconds give 1 day, 2 hours and 3 minutes.
    return Format("{0}天{1}小时{2}分", t / 86400, (t % 86400) / 3600, (t % 3600) / 60);
}

void AppInfoWindow::SetTimeScale(int timeScaleLevel) {
    // Clamped again because this function can also be called with a level that did not come from
    // the buttons.
    int level = std::clamp(timeScaleLevel, 0, 9);
    // Below 5 each level is a fifth of normal speed, from there on a whole multiple: level 0 stops
    // time, 3 gives 0.6, 5 gives 1, 7 gives 3 and 9 gives 5. Dividing by 5.f avoids integer
    // division, which would turn levels 1 to 4 into 0.
    Engine::Time::SetTimeScale(level < 5 ? level / 5.f : float(level - 4));
}

} // namespace VFramework::Console
