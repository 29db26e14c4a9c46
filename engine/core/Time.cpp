#include "engine/core/Time.h"

#include "engine/base/Debug.h"

#include <chrono>
#include <cmath>
#include <string>

namespace Engine {
namespace {

using Clock = std::chrono::steady_clock;

struct ClockState {
    bool virtualClock = false;
    double fixedDelta = 0;
    double virtualNow = 0; // virtual real time, seconds since start
    Clock::time_point start = Clock::now();
    double lastFrameReal = 0; // real time at the start of the previous frame
    bool firstFrame = true;
};

ClockState& C() {
    static ClockState c;
    return c;
}

double RealNow() {
    ClockState& c = C();
    if (c.virtualClock) return c.virtualNow;
    return std::chrono::duration<double>(Clock::now() - c.start).count();
}

} // namespace

double Time::realtimeSinceStartup() { return RealNow(); }

void Time::SetTimeScale(float scale) {
    if (!std::isfinite(scale)) {
        // NaN would pass the clamp below and poison game time for good.
        Debug::LogError("Time.timeScale must be a finite number; " + std::to_string(scale) + " is ignored");
        return;
    }
    timeScale_ = scale < 0 ? 0 : scale;
}

void Time::UseRealClock() {
    C().virtualClock = false;
    C().start = Clock::now();
}

void Time::UseVirtualClock(double fixedDelta) {
    C().virtualClock = true;
    C().fixedDelta = fixedDelta;
    C().virtualNow = 0;
}

bool Time::IsVirtual() { return C().virtualClock; }
double Time::fixedDelta() { return C().fixedDelta; }

void Time::AdvanceVirtual(double seconds) {
    if (C().virtualClock && seconds > 0) C().virtualNow += seconds;
}

void Time::BeginFrame() {
    ClockState& c = C();
    double delta;
    if (c.virtualClock) {
        // Every frame, the first included, lasts one step: after N frames both
        // real and unscaled game time read N x step.
        c.virtualNow += c.fixedDelta;
        delta = c.fixedDelta;
        c.firstFrame = false;
    } else {
        double now = RealNow();
        // A frame after a long stall (debugger, suspend) counts as a third of a second at most.
        delta = c.firstFrame ? 0.0 : now - c.lastFrameReal;
        if (delta > 1.0 / 3.0) delta = 1.0 / 3.0;
        c.lastFrameReal = now;
        c.firstFrame = false;
    }
    // Sums in double so long runs and fixed steps stay exact to the display.
    unscaledDeltaTime_ = float(delta);
    deltaTime_ = float(delta * timeScale_);
    time_ += delta * timeScale_;
    unscaledTime_ += delta;
    ++frameCount_;
}

void Time::Reset() {
    deltaTime_ = unscaledDeltaTime_ = 0;
    timeScale_ = 1;
    time_ = unscaledTime_ = 0;
    frameCount_ = 0;
    ClockState& c = C();
    c.firstFrame = true;
    c.virtualNow = 0;
    c.lastFrameReal = 0;
    c.start = Clock::now();
}

} // namespace Engine
