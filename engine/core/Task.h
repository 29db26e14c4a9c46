#pragma once
// Stepped tasks on C++20 coroutines.
//
//   Engine::Task Blink(Light* l) {
//       for (;;) { l->Toggle(); co_await Engine::WaitForSeconds(0.5f); }
//   }
//   behaviour->StartCoroutine(Blink(light));
//
// A task waits for seconds of game time, the next frame, the end of the frame,
// another task, or anything with `bool IsDone() const` (loadables, operations,
// web requests). It is a small state machine (Running, Done, Failed, Stopped)
// that tests can inspect through its TaskHandle. An exception escaping a task
// ends it as Failed and is logged; one escaping an awaited inner task is
// rethrown in the awaiting task.
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace Engine {

class Behaviour;
class Task;

enum class TaskStatus { Running, Done, Failed, Stopped };

namespace detail {

enum class WaitKind { None, Seconds, RealSeconds, NextFrame, EndOfFrame, Until, Child };

struct TaskPromise;
using TaskFrame = std::coroutine_handle<TaskPromise>;

// Shared by the task's frames and its handles.
struct TaskState {
    TaskStatus status = TaskStatus::Running;
    std::string error;
    TaskFrame root;
    TaskFrame leaf; // the innermost frame: the one that waits
    bool resuming = false;
    int id = 0;
};

struct TaskPromise {
    std::shared_ptr<TaskState> state; // set when the task starts
    TaskFrame parent;
    std::exception_ptr exception;
    WaitKind wait = WaitKind::None;
    double until = 0;           // Seconds / RealSeconds
    long long frame = 0;        // NextFrame: the frame it was asked in
    std::function<bool()> done; // Until

    Engine::Task get_return_object();
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        std::coroutine_handle<> await_suspend(TaskFrame self) noexcept;
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { exception = std::current_exception(); }
};

} // namespace detail

// The coroutine type. Move-only; owns its frame until started.
class [[nodiscard]] Task {
public:
    using promise_type = detail::TaskPromise;
    Task() = default;
    explicit Task(detail::TaskFrame frame) : frame_(frame) {}
    Task(Task&& other) noexcept : frame_(std::exchange(other.frame_, {})) {}
    Task& operator=(Task&& other) noexcept;
    Task(const Task&) = delete;
    ~Task();

    explicit operator bool() const { return bool(frame_); }
    detail::TaskFrame Release() { return std::exchange(frame_, {}); }

    // co_await task: runs it inside the awaiting task until it ends.
    struct Awaiter {
        detail::TaskFrame child;
        bool await_ready() const noexcept { return !child; }
        std::coroutine_handle<> await_suspend(detail::TaskFrame parent) noexcept;
        void await_resume();
    };
    Awaiter operator co_await() && { return Awaiter{Release()}; }

private:
    detail::TaskFrame frame_;
};

// What StartCoroutine gives back: watch the task's state, or stop it.
class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<detail::TaskState> state) : state_(std::move(state)) {}
    TaskStatus status() const { return state_ ? state_->status : TaskStatus::Stopped; }
    bool IsDone() const { return status() != TaskStatus::Running; }
    // The message of the exception that ended a failed task.
    const std::string& error() const;
    explicit operator bool() const { return bool(state_); }
    const std::shared_ptr<detail::TaskState>& state() const { return state_; }

private:
    std::shared_ptr<detail::TaskState> state_;
};

namespace detail {
struct WaitAwaiter {
    WaitKind kind;
    double seconds = 0;
    std::function<bool()> done;
    bool await_ready() const noexcept { return false; }
    void await_suspend(TaskFrame frame);
    void await_resume() const noexcept {}
};
} // namespace detail

// Seconds of game time (scaled by the time scale).
inline detail::WaitAwaiter WaitForSeconds(double seconds) { return {detail::WaitKind::Seconds, seconds, {}}; }
// Seconds of real time.
inline detail::WaitAwaiter WaitForSecondsRealtime(double seconds) {
    return {detail::WaitKind::RealSeconds, seconds, {}};
}
// The next frame (step 5 of the frame loop).
inline detail::WaitAwaiter NextFrame() { return {detail::WaitKind::NextFrame, 0, {}}; }
// The end of this frame, after rendering and the GUI pass.
inline detail::WaitAwaiter WaitForEndOfFrame() { return {detail::WaitKind::EndOfFrame, 0, {}}; }
// Until the predicate holds; checked once per frame (step 5).
inline detail::WaitAwaiter WaitUntil(std::function<bool()> done) {
    return {detail::WaitKind::Until, 0, std::move(done)};
}

template <class T>
concept Doneable = requires(const T& t) {
    { t.IsDone() } -> std::convertible_to<bool>;
};

// co_await on a done-able held by a shared pointer; the task keeps it alive.
template <Doneable T>
detail::WaitAwaiter operator co_await(std::shared_ptr<T> p) {
    return WaitUntil([p = std::move(p)]() { return !p || p->IsDone(); });
}
// A done-able owned elsewhere; it must outlive the wait.
template <Doneable T>
detail::WaitAwaiter WaitUntilDone(const T* p) {
    return WaitUntil([p]() { return !p || p->IsDone(); });
}

// The scheduler, driven by the frame loop.
class Tasks {
public:
    static TaskHandle Start(Behaviour* owner, Task task);
    static void Stop(const TaskHandle& handle);
    static void StopAll(const Behaviour* owner);
    // Step 5: resume tasks waiting on a frame, seconds or a done-able.
    static void ResumeFrameWaits();
    // Step 10: resume tasks waiting for the end of the frame.
    static void ResumeEndOfFrame();
    static size_t RunningCount();
    static void Clear();
};

} // namespace Engine
