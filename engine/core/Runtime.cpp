/*
 * Brings the engine up, drives its frames and tears it down again. Start settles folders, platform
 * and clock first, because the startup hooks and the first scene run on top of them and the scene
 * list is looked up under the data folder. Step then walks the shared list of behaviours several
 * times, with tasks and frame hooks in between, and Run repeats it until quit or a frame limit.
 * Startup hooks, shutdown hooks and behaviour callbacks go through Guard, so one that throws does
 * not stop the rest.
 */
#include "engine/core/Runtime.h"

#include "engine/base/Debug.h"
#include "engine/base/FrameHooks.h"
#include "engine/core/Application.h"
#include "engine/core/BuildSettings.h"
#include "engine/core/EventSystem.h"
#include "engine/core/GameObject.h"
#include "engine/core/HostMessages.h"
#include "engine/core/Input.h"
#include "engine/core/Physics.h"
#include "engine/core/Physics2D.h"
#include "engine/core/Resources.h"
#include "engine/core/Scenes.h"
#include "engine/core/StoredSettings.h"
#include "engine/core/Time.h"
#include "engine/core/TypeRegistry.h"
#include "engine/core/detail/World.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

namespace Engine {
namespace {

namespace fs = std::filesystem;

// Shutdown empties shutdownHooks but leaves hooks and lastFrameWork alone, so startup
// registrations carry over to the next Start.
struct RuntimeState {
    bool running = false;
    double lastFrameWork = 0; // seconds, of Run's last frame
    std::vector<std::pair<StartupPhase, std::function<void()>>> hooks;
    std::vector<std::function<void()>> shutdownHooks;
};

// Built on first use, so a static initialiser elsewhere can register hooks before main runs,
// whatever the initialisation order.
RuntimeState& R() {
    static RuntimeState r;
    return r;
}

fs::path ExecutableDir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : exe.parent_path();
}

// A variable that is set but empty counts as unset and yields the fallback.
std::string EnvOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

// A player run from a source checkout is the editor, as on the other desktops.
bool InSourceTree() {
    std::error_code ec;
    for (fs::path p = ExecutableDir(); !p.empty(); p = p.parent_path()) {
        if (fs::exists(p / "CMakeLists.txt", ec) && fs::exists(p / "engine" / "core", ec)) return true;
        // The root is its own parent, so without this the climb would never end.
        if (p == p.parent_path()) break;
    }
    return false;
}

// A given persistent folder keeps the cache too, so a run with its folders
// given writes nothing under $HOME.
std::string CacheFolder(const RuntimeConfig& config, const std::string& home) {
    // With no cachePath and a persistentPath of /tmp/run the result is /tmp/run/cache;
    // XDG_CACHE_HOME matters only when both are empty.
    if (!config.cachePath.empty()) return config.cachePath;
    if (!config.persistentPath.empty()) return (fs::path(config.persistentPath) / "cache").string();
    return (fs::path(EnvOr("XDG_CACHE_HOME", home + "/.cache")) / "parlor").string();
}

void SetupFolders(const RuntimeConfig& config) {
    std::string home = EnvOr("HOME", "/tmp");
    std::string data = Runtime::DataFolder(config);
    std::string persistent = !config.persistentPath.empty()
                                 ? config.persistentPath
                                 : (fs::path(EnvOr("XDG_DATA_HOME", home + "/.local/share")) / "parlor").string();
    std::string cache = CacheFolder(config, home);
    std::error_code ec;
    fs::create_directories(persistent, ec);
    fs::create_directories(cache, ec);
    Application::SetFolders(data, persistent, cache);
}

void SetupPlatform(const RuntimeConfig& config) {
    std::string claimed = !config.platform.empty() ? config.platform : EnvOr("PARLOR_PLATFORM", "");
    RuntimePlatform platform = InSourceTree() ? RuntimePlatform::LinuxEditor : RuntimePlatform::LinuxPlayer;
    if (!claimed.empty() && !ParsePlatform(claimed, platform))
        Debug::LogWarning("Unknown platform '" + claimed + "'; running as " + PlatformName(platform));
    Application::SetPlatform(platform);
}

// The first entry of scenes/list.json is the start scene.
std::string FirstSceneName() {
    fs::path list = fs::path(Application::dataPath()) / "scenes" / "list.json";
    std::ifstream in(list);
    if (!in) return {};
    // An absent "scenes" key reads as an empty array and gives no start scene. Content of the
    // wrong shape, such as a first entry that is not a string, throws and is logged below.
    try {
        auto doc = nlohmann::json::parse(in);
        auto scenes = doc.value("scenes", nlohmann::json::array());
        return scenes.empty() ? std::string() : scenes[0].get<std::string>();
    } catch (const std::exception& e) {
        Debug::LogError("scenes/list.json is malformed: " + std::string(e.what()));
        return {};
    }
}

// A hook registered during the walk for this same phase waits for the next Start, while one that
// an AfterAppStart hook registers for AfterFirstSceneLoad still runs in this Start.
void RunHooks(StartupPhase phase) {
    auto hooks = R().hooks; // a hook may register more
    for (auto& [p, fn] : hooks)
        if (p == phase) Runtime::Guard(fn);
}

// Calls `fn` on every behaviour that is awake, enabled and active, in creation
// order; behaviours created meanwhile are reached too (walk by index).
template <class Fn>
void ForEachLive(bool startedOnly, Fn fn) {
    // The size and each entry are read afresh on every turn, since a callback may add behaviours
    // or destroy one further along. Those already marked for destruction are skipped, although the
    // destroy itself waits for the end of the frame.
    auto& list = detail::W().behaviours;
    for (size_t i = 0; i < list.size(); ++i) {
        Behaviour* b = list[i].Get();
        if (!b || b->IsDestroyPending() || !b->isActiveAndEnabled()) continue;
        if (startedOnly && !RuntimeAccess::Started(b)) continue;
        Runtime::Guard([&] { fn(b); });
    }
}

} // namespace

namespace {
TypeDesc EngineType(const char* name, std::vector<std::string> bases) {
    TypeDesc d;
    d.module = "Engine";
    d.name = name;
    d.fullName = std::string("Engine.") + name;
    d.bases = std::move(bases);
    return d;
}
} // namespace

void detail::RegisterEngineTypes() {
    // Scenes and content name components by these names.
    TypeRegistry::Register<Transform>(EngineType("Transform", {"Engine.Component", "Engine.Object"}));
    TypeRegistry::Register<BoxCollider>(
        EngineType("BoxCollider", {"Engine.Collider", "Engine.Component", "Engine.Object"}));
    TypeRegistry::Register<PointerClickTrigger>(
        EngineType("PointerClickTrigger", {"Engine.Behaviour", "Engine.Component", "Engine.Object"}));
    Physics2D::RegisterTypes();
}

bool RuntimeAccess::Started(const Behaviour* b) { return b->started_; }
// True only on the call that flips the flag. The flag is set before the caller runs Start, so a
// Start that throws is not tried again next frame.
bool RuntimeAccess::MarkStarted(Behaviour* b) {
    if (b->started_ || !b->awoken_) return false;
    b->started_ = true;
    return true;
}

std::string Runtime::DataFolder(const RuntimeConfig& config) {
    // The config wins over PARLOR_DATA, which wins over the default: a binary in /opt/game/bin
    // gets /opt/game/data. weakly_canonical also accepts a path whose tail does not exist.
    std::string data =
        !config.dataPath.empty() ? config.dataPath : EnvOr("PARLOR_DATA", (ExecutableDir() / ".." / "data").string());
    std::error_code ec;
    return fs::weakly_canonical(data, ec).string();
}

void Runtime::Guard(const std::function<void()>& fn) { CallLogged(fn); }

void Runtime::AddStartupHook(StartupPhase phase, std::function<void()> hook) {
    R().hooks.emplace_back(phase, std::move(hook));
}

void Runtime::ClearStartupHooks() { R().hooks.clear(); }

void Runtime::AddShutdownHook(std::function<void()> hook) { R().shutdownHooks.push_back(std::move(hook)); }

void Runtime::Start(const RuntimeConfig& config) {
    if (R().running) Shutdown();
    Debug::SetMainThread();
    SetupFolders(config);
    SetupPlatform(config);
    Time::Reset();
    if (config.fixedDelta > 0)
        Time::UseVirtualClock(config.fixedDelta);
    else
        Time::UseRealClock();
    detail::RegisterEngineTypes();
    StoredSettings::Load();
    // Set before the hooks and the scene load, so code run by either sees IsRunning as true.
    R().running = true;
    RunHooks(StartupPhase::AfterAppStart);
    if (config.loadFirstScene) {
        std::string first = FirstSceneName();
        if (!first.empty()) Scenes::LoadScene(first);
    }
    RunHooks(StartupPhase::AfterFirstSceneLoad);
}

void Runtime::Step() {
    Time::BeginFrame();     // 1
    Debug::DeliverQueued(); // 2
    HostMessages::Deliver();
    FrameHooks::Run(FramePhase::Events);
    EventSystem::Process(); // after the window layer has fed this frame's input
    Scenes::Process();
    // A behaviour made during this pass is still reached by it. One made later, say in an Update,
    // is left out of the started-only passes and gets its Start next frame, ahead of its first
    // Update.
    ForEachLive(false, [](Behaviour* b) { // 3
        if (RuntimeAccess::MarkStarted(b)) b->Start();
    });
    ForEachLive(true, [](Behaviour* b) { b->Update(); });     // 4
    Tasks::ResumeFrameWaits();                                // 5
    FrameHooks::Run(FramePhase::Timers);                      // 6
    FrameHooks::Run(FramePhase::Animation);                   // 6b
    ForEachLive(true, [](Behaviour* b) { b->LateUpdate(); }); // 7
    FrameHooks::Run(FramePhase::Render);                      // 8
    ForEachLive(true, [](Behaviour* b) { b->OnGUI(); });      // 9
    FrameHooks::Run(FramePhase::GUI);
    FrameHooks::Run(FramePhase::EndOfFrame); // 10
    Tasks::ResumeEndOfFrame();
    detail::RunDeferredDestroys(); // 11
    detail::Compact();
    Input::EndFrame();
}

void Runtime::Run(long long maxFrames) {
    using Clock = std::chrono::steady_clock;
    long long frames = 0;
    while (!Application::isQuitting()) {
        auto frameStart = Clock::now();
        Step();
        R().lastFrameWork = std::chrono::duration<double>(Clock::now() - frameStart).count();
        if (!Time::IsVirtual()) {
            // Sleep out the frame; without a target the player still caps at 60
            // so a headless run does not spin a core.
            int fps = Application::targetFrameRate() > 0 ? Application::targetFrameRate() : 60;
            // The deadline counts from the start of the frame: at 60 fps, 5 ms of work leaves
            // about 11.7 ms of sleep. A frame that overran does not sleep, and later frames do not
            // catch up.
            std::this_thread::sleep_until(frameStart + std::chrono::duration<double>(1.0 / fps));
        }
        // At a maxFrames of 0 nothing is counted and only quitting ends the loop.
        if (maxFrames > 0 && ++frames >= maxFrames) break;
    }
}

void Runtime::Shutdown() {
    if (!R().running) return;
    // Taken out before they run, so a hook that registers another leaves it for the next Shutdown
    // instead of changing the list being walked.
    auto shutdownHooks = std::move(R().shutdownHooks);
    R().shutdownHooks.clear();
    for (auto& hook : shutdownHooks) Guard(hook);
    Tasks::Clear();
    Scenes::Reset();
    for (GameObject* go : GameObject::All(true)) DestroyImmediate(go);
    for (auto& ref : detail::W().objects)
        if (GameObject* go = ref.Get()) DestroyImmediate(go); // templates
    Resources::UnloadAll();
    ObjectTable::ReleaseAll();
    detail::W() = detail::World{};
    // Saving comes after the hooks and the destruction of objects, so settings they change are
    // still written, and before the Reset that follows.
    StoredSettings::Save();
    StoredSettings::Reset();
    BuildSettings::Reset();
    FrameHooks::Clear();
    HostMessages::Reset();
    Input::Reset();
    EventSystem::ResetPointers();
    Application::Reset();
    Time::Reset();
    R().running = false;
}

bool Runtime::IsRunning() { return R().running; }

// Only Run updates this; frames stepped directly leave the earlier value, which is 0 at first.
double Runtime::LastFrameWorkSeconds() { return R().lastFrameWork; }

// Behaviours whose Start has not run yet are told too, hence the false.
void Runtime::SetFocus(bool focused) {
    ForEachLive(false, [&](Behaviour* b) { b->OnApplicationFocus(focused); });
}

void Runtime::SetPause(bool paused) {
    ForEachLive(false, [&](Behaviour* b) { b->OnApplicationPause(paused); });
}

} // namespace Engine
