// Stepped tasks: waits, nesting, stopping, failures and owners that go away.
#include "engine/core/GameObject.h"
#include "support/EngineFixture.h"

#include <stdexcept>

using namespace Engine;
using Parlor::Testing::EngineFixture;

namespace {

// Adds nothing to Behaviour; it exists so that tasks have an owner that can be deactivated or
// destroyed.
struct Host : Behaviour {};

// A task can wait on a shared pointer to this type, with IsDone as the condition for resuming.
struct Flag {
    bool done = false;
    bool IsDone() const { return done; }
};

// The coroutine keeps its own copy of s but just a reference to at, so the caller's vector must
// outlive the task. The same holds for the other reference parameters in these helpers.
Task Seconds(double s, std::vector<long long>& at) {
    co_await WaitForSeconds(s);
    at.push_back(Time::frameCount());
}

Task Frames(int n, std::vector<long long>& at) {
    for (int i = 0; i < n; ++i) {
        co_await NextFrame();
        at.push_back(Time::frameCount());
    }
}

Task Inner(std::vector<std::string>& trace) {
    trace.push_back("inner begins");
    co_await NextFrame();
    trace.push_back("inner ends");
}

Task Outer(std::vector<std::string>& trace) {
    trace.push_back("outer begins");
    co_await Inner(trace);
    trace.push_back("outer resumes");
}

// The wait comes before the throw, so the failure surfaces during a later step and not inside
// StartCoroutine.
Task FailsInside() {
    co_await NextFrame();
    throw std::runtime_error("inner failure");
}

Task CatchesInner(std::string& caught) {
    try {
        co_await FailsInside();
    } catch (const std::exception& e) {
        caught = e.what();
    }
}

// Taking the pointer by value stores a share in the coroutine, which keeps the flag alive while
// the task waits.
Task WaitsFor(std::shared_ptr<Flag> flag, long long& at) {
    co_await flag;
    at = Time::frameCount();
}

// Counts before waiting, so the first tick happens inside StartCoroutine and n steps later the
// count is n + 1.
Task Forever(int& ticks) {
    for (;;) {
        ++ticks;
        co_await NextFrame();
    }
}

class Tasks_ : public EngineFixture {
protected:
    Host* host = nullptr;
    void SetUp() override {
        EngineFixture::SetUp();
        host = GameObject::Create("host")->AddComponent<Host>();
    }
};

} // namespace

TEST_F(Tasks_, WaitForSecondsUsesScaledGameTime) {
    std::vector<long long> at;
    host->StartCoroutine(Seconds(0.1, at)); // 5 frames of 0.02 s
    Step(10);
    ASSERT_EQ(at.size(), 1u);
    EXPECT_EQ(at[0], 5);
    at.clear();
    Time::SetTimeScale(0.5f);
    host->StartCoroutine(Seconds(0.1, at)); // 10 frames at half speed
    Step(12);
    ASSERT_EQ(at.size(), 1u);
    // The second task starts after frame 10. Each frame now adds 0.01 s, so 0.1 s takes ten more
    // and it resumes at frame 20.
    EXPECT_EQ(at[0], 20);
}

TEST_F(Tasks_, NextFrameResumesOncePerFrameAndZeroSecondsWaitsAFrame) {
    std::vector<long long> at;
    host->StartCoroutine(Frames(3, at));
    Step(5);
    EXPECT_EQ(at, (std::vector<long long>{1, 2, 3}));
    std::vector<long long> zero;
    host->StartCoroutine(Seconds(0, zero));
    EXPECT_TRUE(zero.empty()) << "a wait never completes inside StartCoroutine";
    Step();
    // Five steps have already run, so a zero wait started now resumes at frame 6.
    EXPECT_EQ(zero, std::vector<long long>{6});
}

TEST_F(Tasks_, AwaitingATaskRunsItInsideAndPropagatesItsFailure) {
    std::vector<std::string> trace;
    auto handle = host->StartCoroutine(Outer(trace));
    // Starting a task runs it at once up to its first real suspension, and that includes the body
    // of a task it awaits.
    EXPECT_EQ(trace, (std::vector<std::string>{"outer begins", "inner begins"}));
    Step();
    // One step both finishes the inner task and resumes the outer one; returning from a nested
    // task costs no extra frame.
    EXPECT_EQ(trace, (std::vector<std::string>{"outer begins", "inner begins", "inner ends", "outer resumes"}));
    EXPECT_EQ(handle.status(), TaskStatus::Done);

    std::string caught;
    auto h2 = host->StartCoroutine(CatchesInner(caught));
    Step();
    EXPECT_EQ(caught, "inner failure");
    EXPECT_EQ(h2.status(), TaskStatus::Done);
}

TEST_F(Tasks_, AnUncaughtExceptionFailsTheTaskAndIsLogged) {
    auto handle = host->StartCoroutine(FailsInside());
    Step();
    EXPECT_EQ(handle.status(), TaskStatus::Failed);
    EXPECT_EQ(handle.error(), "inner failure");
    EXPECT_EQ(log.CountOf(LogType::Exception), 1);
}

TEST_F(Tasks_, DoneablesResumeTheTaskOnceDone) {
    auto flag = std::make_shared<Flag>();
    long long at = -1;
    host->StartCoroutine(WaitsFor(flag, at));
    // The flag stays false through frames 1 to 3 and is set between steps, so the waiting task
    // notices it in frame 4.
    Step(3);
    EXPECT_EQ(at, -1);
    flag->done = true;
    Step();
    EXPECT_EQ(at, 4);
}

TEST_F(Tasks_, StopOneStopAllAndTheOwnersDestruction) {
    int a = 0, b = 0, c = 0;
    auto ha = host->StartCoroutine(Forever(a));
    auto hb = host->StartCoroutine(Forever(b));
    Step(2);
    host->StopCoroutine(ha);
    Step(2);
    // a ticks once on starting and once in each of two steps, giving 3, then stops. b goes on for
    // two more steps and reaches 5.
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 5);
    EXPECT_EQ(ha.status(), TaskStatus::Stopped);
    host->StopAllCoroutines();
    EXPECT_EQ(hb.status(), TaskStatus::Stopped);

    auto* other = GameObject::Create("other")->AddComponent<Host>();
    auto hc = other->StartCoroutine(Forever(c));
    Step();
    Destroy(other->gameObject());
    Step(); // the destroy lands at the end of this frame
    // The count is taken after the destroy has landed, so it does not matter whether the task
    // ticked during that last frame.
    int seen = c;
    Step(3);
    EXPECT_EQ(c, seen);
    EXPECT_EQ(hc.status(), TaskStatus::Stopped);
    EXPECT_EQ(Tasks::RunningCount(), 0u);
}

TEST_F(Tasks_, ATaskCanStopItselfAndDeactivationEndsTasks) {
    struct SelfStopper : Behaviour {
        int runs = 0;
        Task Body() {
            for (;;) {
                ++runs;
                // This runs while the body itself is executing. The body carries on to its next
                // wait and is not resumed from there: one run at the start, a second in the first
                // step, none in the other three.
                if (runs == 2) StopAllCoroutines();
                co_await NextFrame();
            }
        }
    };
    auto* s = GameObject::Create("s")->AddComponent<SelfStopper>();
    auto h = s->StartCoroutine(s->Body());
    Step(4);
    EXPECT_EQ(s->runs, 2);
    EXPECT_EQ(h.status(), TaskStatus::Stopped);

    int ticks = 0;
    auto h2 = host->StartCoroutine(Forever(ticks));
    host->gameObject()->SetActive(false);
    // No step lies between the deactivation and this check, so the task has to stop immediately.
    // Starting another on the inactive object still returns a handle whose status can be read.
    EXPECT_EQ(h2.status(), TaskStatus::Stopped);
    auto h3 = host->StartCoroutine(Forever(ticks));
    EXPECT_EQ(h3.status(), TaskStatus::Stopped) << "an inactive object cannot start tasks";
    EXPECT_TRUE(log.Contains("is inactive"));
}
