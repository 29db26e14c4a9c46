#pragma once
// A polled timer: its owner advances it with the frame's delta and learns
// whether it fired in that step. Limits: a delay before anything happens, an
// interval between firings (<= 0: every step fires), a duration after the
// delay (<= 0: none) and a maximum number of firings (<= 0: none).
#include <concepts>
#include <cstdint>

namespace VFramework::Utility {

class Timer {
public:
    static Timer CreateOnceTimer(float delay);
    static Timer CreatePepeatTimer(float delay, float interval);
    static Timer CreatePepeatTimer(float delay, float interval, float duration);
    static Timer CreatePepeatTimer(float delay, float interval, int64_t maxTriggerCount);
    // An integer third argument picks the count form, a floating one the
    // duration form, whatever their exact types.
    template <std::integral I>
    static Timer CreatePepeatTimer(float delay, float interval, I maxTriggerCount) {
        return CreatePepeatTimer(delay, interval, int64_t(maxTriggerCount));
    }
    template <std::floating_point F>
    static Timer CreatePepeatTimer(float delay, float interval, F duration) {
        return CreatePepeatTimer(delay, interval, float(duration));
    }
    static Timer CreateDurationTimer(float delay, float duration);
    static Timer CreateForeverTimer(float delay);

    // True when the timer fired in this step.
    bool Update(float deltaTime);
    void Pause() { IsPause = true; }
    void Resume() { IsPause = false; }
    void Kill() { IsOver = true; }
    // Back to the start with the same limits.
    void Reset();
    // Time left until the delay has passed (0 once over).
    float Remaining() const;

    float DelayTime;
    bool IsOver = false;
    bool IsPause = false;

private:
    Timer(float delay, float interval, float duration, int64_t maxTriggerCount);

    float _intervalTime;
    float _durationTime;
    int64_t _maxTriggerCount;
    float _delayTimer = 0;
    float _durationTimer = 0;
    float _intervalTimer = 0;
    int64_t _triggerCount = 0;
};

} // namespace VFramework::Utility
