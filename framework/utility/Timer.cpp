/*
 * Adds up frame deltas against the limits chosen by a factory, where -1 switches a limit off.
 * Update passes through the delay first, then the interval, and only on a firing step tests the
 * duration and the count. Reaching either sets IsOver, which stops further firing until Reset
 * clears it.
 */
#include "framework/utility/Timer.h"

#include <algorithm>

namespace VFramework::Utility {

Timer::Timer(float delay, float interval, float duration, int64_t maxTriggerCount)
    : DelayTime(delay), _intervalTime(interval), _durationTime(duration), _maxTriggerCount(maxTriggerCount) {}

Timer Timer::CreateOnceTimer(float delay) { return Timer(delay, -1, -1, 1); }
Timer Timer::CreatePepeatTimer(float delay, float interval) { return Timer(delay, interval, -1, -1); }
Timer Timer::CreatePepeatTimer(float delay, float interval, float duration) {
    return Timer(delay, interval, duration, -1);
}
Timer Timer::CreatePepeatTimer(float delay, float interval, int64_t maxTriggerCount) {
    return Timer(delay, interval, -1, maxTriggerCount);
}
Timer Timer::CreateDurationTimer(float delay, float duration) { return Timer(delay, -1, duration, -1); }
Timer Timer::CreateForeverTimer(float delay) { return Timer(delay, -1, -1, -1); }

bool Timer::Update(float deltaTime) {
    // The delta of a paused step is not added anywhere, so a pause stretches all the limits.
    if (IsOver || IsPause) return false;
    _delayTimer += deltaTime;
    if (_delayTimer < DelayTime) return false;
    // The step that reaches the delay counts with its whole delta.
    if (_intervalTime > 0) _intervalTimer += deltaTime;
    if (_durationTime > 0) _durationTimer += deltaTime;
    if (_intervalTime > 0) {
        // With no delay, an interval of 1 and steps of 0.4, the third step reaches 1.2 and fires,
        // and counting restarts from 0.
        if (_intervalTimer < _intervalTime) return false;
        _intervalTimer = 0; // the excess over the interval is dropped
    }
    if (_durationTime > 0 && _durationTimer >= _durationTime) IsOver = true; // this step still fires
    if (_maxTriggerCount <= 0) return true;
    _triggerCount += 1;
    // With a maximum of 1 the first firing both returns true and ends the timer.
    if (_triggerCount >= _maxTriggerCount) IsOver = true;
    return true;
}

void Timer::Reset() {
    _triggerCount = 0;
    _delayTimer = 0;
    _durationTimer = 0;
    _intervalTimer = 0;
    IsOver = false;
    IsPause = false;
}

float Timer::Remaining() const { return IsOver ? 0.0f : std::max(0.0f, DelayTime - _delayTimer); }

} // namespace VFramework::Utility
