#pragma once
// The engine's frame loop.
//
// Frame order (one Step):
//   1  advance time (game delta = real delta x time scale)
//   2  platform events: window, input, host messages for named objects,
//      network and HTTP completions (FramePhase::Events), then pointer
//      clicks (EventSystem), then scene loads
//   3  Start of behaviours that have not started yet
//   4  Update of every enabled behaviour, in creation order
//   5  resume stepped tasks waiting on a frame, seconds or a done-able
//   6  UI timer service, then UI tweens (FramePhase::Timers)
//   6b animation: clips and animators advance and pose their objects
//      (FramePhase::Animation), so LateUpdate sees this frame's pose; the
//      clip events they pass go to their receivers right after each pose;
//      then particle systems and trails advance (engine/fx)
//   7  LateUpdate
//   8  render (FramePhase::Render): every enabled camera by depth into its
//      target (the screen or a render texture), opaque draws front to back,
//      transparent back to front, then the camera's image effects
//   9  GUI pass (OnGUI), drawn over the rendered screen (FramePhase::GUI
//      after the last OnGUI)
//  10  resume end-of-frame tasks (FramePhase::EndOfFrame first: screenshots
//      of the finished frame, then the window shows it)
//  11  deferred destroys
// An exception escaping a callback or a task is logged as an exception and
// the frame goes on; a task that throws ends.
#include <functional>
#include <string>

namespace Engine {

struct RuntimeConfig {
    std::string dataPath;       // packaged data folder; empty: the default
    std::string persistentPath; // persistent data folder; empty: XDG data home
    std::string cachePath;      // temporary cache folder; empty: persistentPath/cache when that is
                                // given, else the system's
    std::string platform;       // a platform name to claim; empty: detect
    double fixedDelta = 0;      // > 0: virtual clock with this frame delta
    bool loadFirstScene = true; // load the first scene of the data folder's list
};

// Registrations run once, at start-up.
enum class StartupPhase { AfterAppStart, AfterFirstSceneLoad };

class Runtime {
public:
    // Starts the engine: folders, clock, log thread, "after application
    // start" hooks, the first scene and the "after first scene" hooks.
    static void Start(const RuntimeConfig& config);
    // One frame, in the order above.
    static void Step();
    // Runs frames until Application::Quit or `maxFrames` (> 0) frames have run,
    // sleeping out each frame to the target frame rate on the real clock.
    static void Run(long long maxFrames = 0);
    // Wall-clock seconds the last frame of Run took, its sleep left out.
    static double LastFrameWorkSeconds();
    // Destroys every object and clears the engine's state (the next Start is fresh).
    static void Shutdown();
    static bool IsRunning();
    // The packaged data folder `config` names (or the default one), made absolute.
    static std::string DataFolder(const RuntimeConfig& config);

    // Hooks stay registered for the process: every Start runs each once.
    static void AddStartupHook(StartupPhase phase, std::function<void()> hook);
    static void ClearStartupHooks();
    // Runs once at the next Shutdown, before objects are destroyed (layers
    // that own threads or queues drain them here), then is forgotten.
    static void AddShutdownHook(std::function<void()> hook);

    // Focus and pause changes from the window or host layer, raised on every
    // active behaviour.
    static void SetFocus(bool focused);
    static void SetPause(bool paused);

    // Calls `fn` and logs an escaping exception (the frame loop's rule).
    static void Guard(const std::function<void()>& fn);
};

} // namespace Engine
