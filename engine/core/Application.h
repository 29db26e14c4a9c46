#pragma once
// Application services: platform identity, folders, frame rate, background
// running, quitting.
#include <string>
#include <string_view>

namespace Engine {

// Values follow the usual engine numbering so stored settings stay comparable.
enum class RuntimePlatform {
    OSXEditor = 0,
    OSXPlayer = 1,
    WindowsPlayer = 2,
    WindowsEditor = 7,
    IPhonePlayer = 8,
    Android = 11,
    LinuxPlayer = 13,
    LinuxEditor = 16,
};

const char* PlatformName(RuntimePlatform platform);
// By name ("Android", "IPhonePlayer", "iOS", "LinuxEditor", …); false when unknown.
bool ParsePlatform(std::string_view name, RuntimePlatform& out);

enum class ThreadPriority { Low = 0, BelowNormal = 1, Normal = 2, High = 4 };

namespace SleepTimeout {
constexpr int NeverSleep = -1;
constexpr int SystemSetting = -2;
} // namespace SleepTimeout

class Application {
public:
    static RuntimePlatform platform();
    // Claims another platform (a setting; tests drive the host routes with it).
    static void SetPlatform(RuntimePlatform platform);
    static bool isEditor();
    static bool isMobilePlatform();

    // Packaged data folder (bundles/, resources/, scenes/), read-only content.
    static const std::string& dataPath();
    static const std::string& streamingAssetsPath() { return dataPath(); }
    static const std::string& persistentDataPath();
    static const std::string& temporaryCachePath();
    static void SetFolders(std::string data, std::string persistent, std::string cache);

    static void Quit();
    static bool isQuitting();
    static int targetFrameRate();
    static void SetTargetFrameRate(int fps);
    static bool runInBackground();
    static void SetRunInBackground(bool run);
    static ThreadPriority backgroundLoadingPriority();
    static void SetBackgroundLoadingPriority(ThreadPriority priority);
    static int sleepTimeout();
    static void SetSleepTimeout(int timeout);
    static int qualityLevel();
    static void SetQualityLevel(int level);
    static bool isFocused();

    // The same as SystemInfo's.
    static std::string deviceModel();
    static std::string operatingSystem();
    static std::string version();

    static void Reset();
};

} // namespace Engine
