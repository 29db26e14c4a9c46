#include "engine/content/detail/Workers.h"

#include "engine/base/Debug.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"

#include <algorithm>
#include <deque>
#include <thread>
#include <vector>

namespace Engine::Content {
namespace {

constexpr int kWorkerCount = 2;

void RunWork(Job& job) {
    // Work functions report their own failures; nothing may escape a worker,
    // and what does is logged (the log queues lines from other threads).
    CallLogged([&] {
        if (job.work) job.work();
    });
}

void SetDone(Job& job) {
    std::lock_guard lock(job.mutex);
    job.state = Job::State::Done;
    job.cv.notify_all();
}

void MarkDone(const std::shared_ptr<Job>& job);

class Pool {
public:
    ~Pool() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            queue_.clear();
        }
        cv_.notify_all();
        for (auto& t : threads_) t.join();
    }

    void Push(std::shared_ptr<Job> job) {
        std::lock_guard lock(mutex_);
        if (threads_.empty())
            for (int i = 0; i < kWorkerCount; ++i) threads_.emplace_back([this] { Loop(); });
        queue_.push_back(std::move(job));
        cv_.notify_one();
    }

    // Takes the job out of the queue when no worker has it yet.
    bool Steal(const std::shared_ptr<Job>& job) {
        std::lock_guard lock(mutex_);
        auto it = std::find(queue_.begin(), queue_.end(), job);
        if (it == queue_.end()) return false;
        queue_.erase(it);
        std::lock_guard jl(job->mutex);
        job->state = Job::State::Running;
        return true;
    }

    void DropQueued() {
        std::lock_guard lock(mutex_);
        queue_.clear();
    }

    // Done jobs wait here for the main thread, so a frame looks only at those.
    void AddDone(std::shared_ptr<Job> job) {
        std::lock_guard lock(mutex_);
        done_.push_back(std::move(job));
    }
    void TakeDone(std::vector<std::shared_ptr<Job>>& out) {
        std::lock_guard lock(mutex_);
        out.swap(done_);
    }

private:
    void Loop() {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
                if (stopping_) return;
                job = std::move(queue_.front());
                queue_.pop_front();
                std::lock_guard jl(job->mutex);
                job->state = Job::State::Running;
            }
            RunWork(*job);
            MarkDone(job); // listed before it reads as done: a waiter then finds it in the batch
            SetDone(*job);
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::shared_ptr<Job>> queue_;
    std::vector<std::thread> threads_;
    std::vector<std::shared_ptr<Job>> done_;
    bool stopping_ = false;
};

Pool& P() {
    static Pool pool;
    return pool;
}

void MarkDone(const std::shared_ptr<Job>& job) { P().AddDone(job); }

// Main-thread list of jobs still to finish (each knows its slot).
std::vector<std::shared_ptr<Job>>& Pending() {
    static std::vector<std::shared_ptr<Job>> pending;
    return pending;
}

uint64_t& NextSeq() {
    static uint64_t seq = 0;
    return seq;
}

void List(const std::shared_ptr<Job>& job) {
    job->seq = NextSeq()++;
    job->slot = Pending().size();
    Pending().push_back(job);
}

void Unlist(Job& job) {
    auto& pending = Pending();
    if (job.slot >= pending.size() || pending[job.slot].get() != &job) return;
    pending[job.slot] = std::move(pending.back());
    pending[job.slot]->slot = job.slot;
    pending.pop_back();
}

void Finish(const std::shared_ptr<Job>& job) {
    if (job->finished) return;
    job->finished = true;
    Unlist(*job);
    // What the job holds may hold the job (requests keep it to wait on): drop
    // it all once finished so nothing cycles.
    auto finish = std::move(job->finish);
    auto shared = std::move(job->shared);
    job->finish = nullptr;
    job->work = nullptr;
    job->shared = nullptr;
    if (finish) Runtime::Guard(finish);
}

} // namespace

bool Job::IsReady() {
    std::lock_guard lock(mutex);
    return state == State::Done;
}

void Workers::Submit(std::shared_ptr<Job> job) {
    List(job);
    P().Push(std::move(job));
}

void Workers::SubmitDeferred(std::shared_ptr<Job> job) {
    job->deferred = true;
    List(job);
}

bool Workers::ClaimDeferred(const std::shared_ptr<Job>& job) {
    std::lock_guard lock(job->mutex);
    if (!job->deferred || job->finished || job->state != Job::State::Queued) return false;
    job->state = Job::State::Running;
    return true;
}

void Workers::MarkDone(std::shared_ptr<Job> job) {
    {
        std::lock_guard lock(job->mutex);
        job->state = Job::State::Done;
        job->cv.notify_all();
    }
    P().AddDone(std::move(job));
}

void Workers::Complete(const std::shared_ptr<Job>& job) {
    if (job->finished) return;
    if (ClaimDeferred(job) || P().Steal(job)) {
        RunWork(*job);
        SetDone(*job);
    } else {
        std::unique_lock lock(job->mutex);
        job->cv.wait(lock, [&] { return job->state == Job::State::Done; });
    }
    Finish(job);
}

namespace {

// Under the virtual clock a frame must not depend on how fast the workers
// are: every job submitted before this call is done before the batch is taken
// (a queued one is run here), so a story gives the same frames on every run.
void AwaitSubmitted() {
    auto pending = Pending(); // a copy: nothing finishes here
    for (auto& job : pending) {
        if (job->finished || job->deferred) continue;
        if (P().Steal(job)) {
            RunWork(*job);
            P().AddDone(job);
            SetDone(*job);
            continue;
        }
        std::unique_lock lock(job->mutex);
        job->cv.wait(lock, [&] { return job->state == Job::State::Done; });
    }
}

} // namespace

void Workers::FinishReady() {
    if (Time::IsVirtual()) AwaitSubmitted();
    // Jobs a finish submits wait for the next call; a finish may complete
    // (and so finish) a later job of this batch, which is then skipped.
    static std::vector<std::shared_ptr<Job>> spare; // its room goes back to the done list each frame
    std::vector<std::shared_ptr<Job>> ready;
    ready.swap(spare);
    P().TakeDone(ready);
    std::sort(ready.begin(), ready.end(), [](auto& a, auto& b) { return a->seq < b->seq; });
    for (auto& job : ready) Finish(job);
    ready.clear();
    spare.swap(ready);
}

void Workers::Reset() {
    P().DropQueued();
    std::vector<std::shared_ptr<Job>> done;
    P().TakeDone(done);
    auto pending = Pending();
    for (auto& job : pending) {
        std::unique_lock lock(job->mutex);
        job->cv.wait(lock, [&] { return job->state != Job::State::Running; });
        job->finished = true;
        job->finish = nullptr;
        job->work = nullptr;
        job->shared = nullptr;
    }
    Pending().clear();
}

size_t Workers::PendingCount() { return Pending().size(); }

} // namespace Engine::Content
