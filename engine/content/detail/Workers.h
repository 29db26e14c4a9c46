#pragma once
// Background decoding: a small pool of worker threads, and the main-thread
// finish of each job. A job's `work` runs on a worker (or inline when the main
// thread needs it now); its `finish` runs on the main thread exactly once, in
// Pump or when someone waits for it.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace Engine::Content {

struct Job {
    std::function<void()> work;   // worker thread: no engine objects here
    std::function<void()> finish; // main thread
    std::shared_ptr<void> shared; // what work and finish share, owned here
    enum class State { Queued, Running, Done } state = State::Queued;
    bool finished = false;
    bool deferred = false; // done by the main thread, never queued for a worker
    uint64_t seq = 0;      // submission order
    size_t slot = 0;       // position in the main thread's pending list
    std::mutex mutex;
    std::condition_variable cv;
    bool IsReady();
};

class Workers {
public:
    // Queues the job and lists it for the main-thread finish.
    static void Submit(std::shared_ptr<Job> job);
    // Lists the job without queuing it: the main thread does its work itself,
    // batched with others (ClaimDeferred, then MarkDone), or runs `work` when
    // someone waits for it first. For work too small to be worth a hand-off.
    static void SubmitDeferred(std::shared_ptr<Job> job);
    // Takes a deferred job for the caller to do; false when it ran or ended already.
    static bool ClaimDeferred(const std::shared_ptr<Job>& job);
    // The claimed job's work is done: it finishes in the next FinishReady.
    static void MarkDone(std::shared_ptr<Job> job);
    // Runs the job now when no worker has taken it yet, else waits for it;
    // then runs its finish (main thread).
    static void Complete(const std::shared_ptr<Job>& job);
    // Finishes every job whose work is done, in submission order (main thread).
    static void FinishReady();
    // Waits for running work, drops queued jobs without finishing them.
    static void Reset();
    static size_t PendingCount();
};

} // namespace Engine::Content
