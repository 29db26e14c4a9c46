/*
 * Steps coroutine tasks from the frame loop until they end, fail or are stopped. Tasks::Start
 * moves a task's frame into the shared scheduler list and runs its first step at once; later steps
 * come from ResumeFrameWaits and ResumeEndOfFrame. A wait is recorded in the promise of the
 * innermost frame, which the task's state calls its leaf, so the scheduler checks one wait per
 * task however deep the nesting. Entries leave the list only when no walk over it is in progress.
 * Nothing here locks, so the calls belong on one thread.
 */
#include "engine/core/Task.h"

#include "engine/base/Debug.h"
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Time.h"

#include <vector>

namespace Engine {
namespace detail {

Task TaskPromise::get_return_object() { return Task(TaskFrame::from_promise(*this)); }

// A finished inner task hands control straight to its parent, which becomes the leaf again within
// the same step. A root has no parent; the no-op handle then returns control to Resume.
std::coroutine_handle<> TaskPromise::FinalAwaiter::await_suspend(TaskFrame self) noexcept {
    TaskPromise& p = self.promise();
    if (p.parent) {
        if (p.state) p.state->leaf = p.parent;
        return p.parent;
    }
    return std::noop_coroutine();
}

// The deadline is fixed when the wait starts: 0.5 seconds asked at game time 2.0 stores 2.5, so
// with frames at 2.4 and 2.6 the task resumes at 2.6.
void WaitAwaiter::await_suspend(TaskFrame frame) {
    TaskPromise& p = frame.promise();
    p.wait = kind;
    p.done = std::move(done);
    if (kind == WaitKind::Seconds) p.until = Time::time() + seconds;
    if (kind == WaitKind::RealSeconds) p.until = Time::realtimeSinceStartup() + seconds;
    p.frame = Time::frameCount();
}

} // namespace detail

using detail::TaskFrame;
using detail::TaskState;
using detail::WaitKind;

Task& Task::operator=(Task&& other) noexcept {
    if (this != &other) {
        if (frame_) frame_.destroy();
        frame_ = std::exchange(other.frame_, {});
    }
    return *this;
}

Task::~Task() {
    if (frame_) frame_.destroy();
}

// The child joins the parent's state and becomes its leaf, so stopping the outer task destroys it
// too. Returning its handle starts its body immediately.
std::coroutine_handle<> Task::Awaiter::await_suspend(TaskFrame parent) noexcept {
    auto& cp = child.promise();
    cp.parent = parent;
    cp.state = parent.promise().state;
    parent.promise().wait = WaitKind::Child;
    if (cp.state) cp.state->leaf = child;
    return child;
}

void Task::Awaiter::await_resume() {
    if (!child) return;
    // Copy the exception out first: the promise holding it dies with the frame.
    std::exception_ptr error = child.promise().exception;
    child.destroy();
    child = {};
    if (error) std::rethrow_exception(error);
}

const std::string& TaskHandle::error() const {
    static const std::string none;
    return state_ ? state_->error : none;
}

namespace {

// The raw owner pointer is only compared, in StopAll; ownerRef tells whether the behaviour still
// exists.
struct Entry {
    std::shared_ptr<TaskState> state;
    const Behaviour* owner;
    Ref<Behaviour> ownerRef;
    long long resumedFrame = -1;
};

struct Scheduler {
    std::vector<Entry> entries;
    int walking = 0; // entries are erased only when no walk is in progress
    int nextId = 1;
};

Scheduler& S() {
    static Scheduler s;
    return s;
}

// Destroys from the innermost frame out to the root, reading each parent before the frame that
// stores it goes. The frames must be suspended, so this must not run while the task is executing.
void DestroyFrames(TaskState& state) {
    TaskFrame h = state.leaf ? state.leaf : state.root;
    while (h) {
        TaskFrame parent = h.promise().parent;
        h.destroy();
        h = parent;
    }
    state.leaf = state.root = {};
}

std::string Describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        Debug::LogException(e);
        return e.what();
    } catch (...) {
        Debug::LogException("unknown exception in a stepped task");
        return "unknown exception";
    }
}

// Runs one step, up to the next wait or the end of the root. The resuming flag blocks re-entry and
// tells Stop to leave the frames alone until control is back here.
void Resume(Entry& entry) {
    std::shared_ptr<TaskState> state = entry.state; // the entry may move while we run
    if (state->resuming || state->status != TaskStatus::Running) return;
    entry.resumedFrame = Time::frameCount();
    state->resuming = true;
    state->leaf.resume();
    state->resuming = false;
    if (state->status == TaskStatus::Stopped) { // stopped from inside
        DestroyFrames(*state);
        return;
    }
    if (state->root.done()) {
        // An inner task's exception is rethrown in its parent, so one that nobody caught ends up
        // in the root's promise.
        std::exception_ptr error = state->root.promise().exception;
        if (error) {
            state->status = TaskStatus::Failed;
            state->error = Describe(error);
        } else {
            state->status = TaskStatus::Done;
        }
        DestroyFrames(*state);
    }
}

void CompactEntries() {
    Scheduler& s = S();
    if (s.walking) return;
    std::erase_if(s.entries, [](const Entry& e) { return e.state->status != TaskStatus::Running; });
}

bool Ready(const Entry& e) {
    const auto& p = e.state->leaf.promise();
    switch (p.wait) {
    case WaitKind::Seconds: return Time::time() >= p.until;
    case WaitKind::RealSeconds: return Time::realtimeSinceStartup() >= p.until;
    // Strictly later: a wait asked in frame 7 ends in frame 8 at the earliest.
    case WaitKind::NextFrame: return Time::frameCount() > p.frame;
    case WaitKind::Until: return !p.done || p.done();
    case WaitKind::None: return true;
    case WaitKind::EndOfFrame:
    case WaitKind::Child: return false;
    }
    return false;
}

// Ready(), but a wait predicate that throws ends its task as Failed (logged),
// as an exception inside the task would.
bool ReadyOrFailed(Entry& e) {
    try {
        return Ready(e);
    } catch (...) {
        e.state->status = TaskStatus::Failed;
        e.state->error = Describe(std::current_exception());
        DestroyFrames(*e.state);
        return false;
    }
}

} // namespace

TaskHandle Tasks::Start(Behaviour* owner, Task task) {
    // Release empties the parameter, so its destructor cannot destroy the frame that the state now
    // refers to.
    TaskFrame frame = task.Release();
    if (!frame) return {};
    auto state = std::make_shared<TaskState>();
    state->root = state->leaf = frame;
    state->id = S().nextId++;
    frame.promise().state = state;
    // A refused task gets a handle that already reads Stopped; its body never ran, because the
    // coroutine starts suspended.
    if (!owner || !owner->gameObject() || !owner->gameObject()->activeInHierarchy()) {
        Debug::LogError("Coroutine couldn't be started because the the game object '" +
                        std::string(owner && owner->gameObject() ? owner->gameObject()->name() : "null") +
                        "' is inactive!");
        state->status = TaskStatus::Stopped;
        DestroyFrames(*state);
        return TaskHandle(state);
    }
    S().entries.push_back({state, owner, Ref<Behaviour>(owner)});
    // Counting the first step as a walk keeps a nested Start or Stop from erasing entries
    // meanwhile.
    ++S().walking;
    Resume(S().entries.back());
    --S().walking;
    CompactEntries();
    return TaskHandle(state);
}

void Tasks::Stop(const TaskHandle& handle) {
    auto& state = handle.state();
    if (!state || state->status != TaskStatus::Running) return;
    state->status = TaskStatus::Stopped;
    if (!state->resuming) DestroyFrames(*state); // else Resume finishes the job
    CompactEntries();
}

void Tasks::StopAll(const Behaviour* owner) {
    Scheduler& s = S();
    ++s.walking;
    for (size_t i = 0; i < s.entries.size(); ++i)
        if (s.entries[i].owner == owner) Stop(TaskHandle(s.entries[i].state));
    --s.walking;
    CompactEntries();
}

void Tasks::ResumeFrameWaits() {
    Scheduler& s = S();
    ++s.walking;
    // Indexed, with the size read anew each turn, because a resumed task may start others and
    // reallocate the vector.
    for (size_t i = 0; i < s.entries.size(); ++i) {
        Entry& e = s.entries[i];
        if (e.state->status != TaskStatus::Running || e.state->resuming) continue;
        if (!e.ownerRef) { // its behaviour is gone
            Stop(TaskHandle(e.state));
            continue;
        }
        // A task already resumed in this frame, its first step included, is passed over even if
        // its wait is over.
        if (e.resumedFrame == Time::frameCount() || !ReadyOrFailed(e)) continue;
        Resume(e);
    }
    --s.walking;
    CompactEntries();
}

void Tasks::ResumeEndOfFrame() {
    Scheduler& s = S();
    // Collected up front, so a task that asks for the end of the frame again waits for the next
    // pass. Each entry is then looked up by its state, since the vector may have moved.
    std::vector<std::shared_ptr<TaskState>> due;
    for (auto& e : s.entries)
        if (e.state->status == TaskStatus::Running && e.state->leaf.promise().wait == WaitKind::EndOfFrame)
            due.push_back(e.state);
    ++s.walking;
    for (auto& state : due) {
        for (size_t i = 0; i < s.entries.size(); ++i)
            if (s.entries[i].state == state) {
                if (s.entries[i].ownerRef)
                    Resume(s.entries[i]);
                else
                    Stop(TaskHandle(state));
                break;
            }
    }
    --s.walking;
    CompactEntries();
}

size_t Tasks::RunningCount() {
    size_t n = 0;
    for (auto& e : S().entries)
        if (e.state->status == TaskStatus::Running) ++n;
    return n;
}

void Tasks::Clear() {
    Scheduler& s = S();
    ++s.walking;
    for (size_t i = 0; i < s.entries.size(); ++i) Stop(TaskHandle(s.entries[i].state));
    --s.walking;
    CompactEntries();
}

} // namespace Engine
