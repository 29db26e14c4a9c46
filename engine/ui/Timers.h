#pragma once
// The UI timer service: callbacks run after an interval of real (unscaled)
// time, a given number of times, from the frame loop's timer step.
//
//   auto tick = Engine::UI::TimerCallback::Make([] { Report(); });
//   Engine::UI::Timers::Add(1.0f, 0, tick); // every second until removed
//   Engine::UI::Timers::Remove(tick);
//
// A callback is registered at most once: adding one that is registered
// re-arms it with the new interval, repeat count and parameter.
#include <any>
#include <functional>
#include <memory>

namespace Engine::UI {

// A callback with an identity. Copies share it; two callbacks made separately
// from the same function are different callbacks.
class TimerCallback {
public:
    using Fn = std::function<void(const std::any& param)>;
    TimerCallback() = default;
    explicit TimerCallback(Fn fn) : fn_(fn ? std::make_shared<Fn>(std::move(fn)) : nullptr) {}
    // For callbacks that ignore the parameter.
    static TimerCallback Make(std::function<void()> fn) {
        if (!fn) return {};
        return TimerCallback([fn = std::move(fn)](const std::any&) { fn(); });
    }

    explicit operator bool() const { return fn_ != nullptr; }
    bool operator==(const TimerCallback& other) const { return fn_ == other.fn_; }
    void operator()(const std::any& param) const {
        if (fn_) (*fn_)(param);
    }

private:
    std::shared_ptr<Fn> fn_;
};

class Timers {
public:
    // Runs `callback` every `interval` seconds of real time, `repeat` times
    // (0: until removed). The first call comes one interval after Add. A
    // negative interval counts as 0 (every frame); a negative repeat count or
    // an empty callback is refused with a logged error.
    static void Add(float interval, int repeat, const TimerCallback& callback, std::any param = {});
    // Once, at the next tick.
    static void CallLater(const TimerCallback& callback, std::any param = {});
    static bool Exists(const TimerCallback& callback);
    // Safe at any time, also from inside a timer callback; unknown callbacks are ignored.
    static void Remove(const TimerCallback& callback);
    static int Count();

    // The per-frame tick (installed by Engine::UI::Install). A timer fires at
    // most once per tick; one that fell behind by more than an interval
    // drops the backlog instead of firing in a burst. Timers fire in the
    // order they were added; an exception escaping one is logged and the
    // others still run.
    static void Update();
    static void Clear();
};

} // namespace Engine::UI
