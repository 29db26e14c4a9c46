#pragma once
// Frame time. Game time is real time scaled by the time scale; real time is
// unscaled seconds since start. With a virtual clock every frame lasts the
// fixed delta and real time moves only when the loop (or a test) advances it.
#include <cstdint>

namespace Engine {

class Time {
public:
    static float deltaTime() { return deltaTime_; }
    static float unscaledDeltaTime() { return unscaledDeltaTime_; }
    static float timeScale() { return timeScale_; }
    // Negative scales clamp to 0; a value that is not finite is refused (logged, scale kept).
    static void SetTimeScale(float scale);
    // Game time since start (sum of deltaTime).
    static double time() { return time_; }
    static double unscaledTime() { return unscaledTime_; }
    // Real seconds since start, read live (it moves within a frame on the real clock).
    static double realtimeSinceStartup();
    static int64_t frameCount() { return frameCount_; }

    // Clock control, for the runtime and tests.
    static void UseRealClock();
    static void UseVirtualClock(double fixedDelta);
    static bool IsVirtual();
    static double fixedDelta();
    // Moves the virtual clock's real time forward (a slow operation in a test).
    static void AdvanceVirtual(double seconds);

    // Step 1 of the frame: take the delta since the last frame.
    static void BeginFrame();
    static void Reset();

private:
    static inline float deltaTime_ = 0;
    static inline float unscaledDeltaTime_ = 0;
    static inline float timeScale_ = 1;
    static inline double time_ = 0;
    static inline double unscaledTime_ = 0;
    static inline int64_t frameCount_ = 0;
};

} // namespace Engine
