// Reference counting, the work lists and the Updater's frame budget.
#include "VersionsSupport.h"

#include "assets/WorkList.h"
#include "engine/core/GameObject.h"
#include "engine/core/Task.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace VersionsTest {
namespace {

// A loadable whose load finishes when the test says so.
class Probe final : public Loadable {
public:
    const char* TypeName() const override { return "Probe"; }
    // Left empty, the load ends as SuccessToLoad; with a text it ends as FailedToLoad and the text
    // becomes part of the logged error.
    std::string finishWith; // error text; applied once `ready`
    bool ready = false;
    int updates = 0, completes = 0, unused = 0, unloads = 0;
    bool throwOnComplete = false; // the completion fails after counting

protected:
    void OnUpdate() override {
        // Counted before the ready check, so a test can tell an entry the walk never reached (0)
        // from one that was visited but is still loading.
        ++updates;
        // The status check keeps Finish to a single call per load, even if the probe were updated
        // again after it is done.
        if (ready && status == LoadableStatus::Loading) Finish(finishWith);
    }
    void OnComplete() override {
        ++completes;
        if (throwOnComplete) throw std::runtime_error("completion broke");
    }
    void OnUnused() override { ++unused; }
    void OnUnload() override { ++unloads; }
};

// An operation that finishes when the test says so and spends real time per step.
class SlowOp final : public Operation {
public:
    const char* TypeName() const override { return "SlowOp"; }
    bool ready = false;
    double cost = 0;
    int updates = 0;
    // The cost goes onto the virtual clock in seconds, so a step can overrun the budget without
    // sleeping and with the same outcome on every run. It is charged before the ready check, so a
    // finishing step costs as much as a waiting one.
    void Update() override {
        ++updates;
        if (cost > 0) Engine::Time::AdvanceVirtual(cost);
        if (ready && status == OperationStatus::Processing) Finish();
    }
};

class LoadableTest : public VersionsFixture {};

// No scene is loaded here; surviving one rests on the persistent flag of the object. EnsureCreated
// must hand back the existing instance, which the search for a single Updater confirms.
TEST_F(LoadableTest, UpdaterIsMadeOnceAtStartAndSurvivesSceneLoads) {
    ASSERT_TRUE(Updater::Instance);
    auto* go = Engine::GameObject::Find("Updater");
    ASSERT_NE(go, nullptr);
    EXPECT_TRUE(go->persistent());
    EXPECT_EQ(Updater::EnsureCreated(), Updater::Instance.Get());
    EXPECT_EQ(Engine::FindObjectsOfType<Updater>(true).size(), 1u);
    EXPECT_FLOAT_EQ(Updater::Instance->maxUpdateTimeSlice, 0.01f);
}

// Load takes the count to 1 and the first Release to 0, which calls OnUnused. The second Release
// finds 0, leaves it there, does not call OnUnused again and only logs. The warning carries the
// last part of the path, so some/folder/thing.bin shows up as thing.bin.
TEST_F(LoadableTest, ReleaseCountsDownAndWarnsBelowZero) {
    auto p = std::make_shared<Probe>();
    p->pathOrURL = "some/folder/thing.bin";
    p->Load();
    EXPECT_EQ(p->reference.count, 1);
    EXPECT_EQ(p->status, LoadableStatus::Loading);
    p->Release();
    EXPECT_EQ(p->reference.count, 0);
    EXPECT_EQ(p->unused, 1);
    p->Release();
    EXPECT_EQ(p->reference.count, 0);
    EXPECT_EQ(p->unused, 1);
    EXPECT_EQ(log.Count("Release Probe thing.bin."), 1);

    // Two loads make the count 2, so one Release leaves 1 and the loadable still counts as used.
    auto q = std::make_shared<Probe>();
    q->Load();
    q->Load();
    q->Release();
    EXPECT_EQ(q->reference.count, 1);
    EXPECT_EQ(q->unused, 0);
}

// A loadable sits in the list once and counts its requests in listings(). Two loads before the
// finish therefore give one entry, two listings and two OnComplete calls in the frame that
// finishes it. A load after that adds one listing, which the next frame completes, for three in
// total.
TEST_F(LoadableTest, EveryRequestIsCompletedOnceAndADoneOneCompletesAgainNextFrame) {
    auto p = std::make_shared<Probe>();
    p->Load();
    p->Load(); // listed once, for two requests
    EXPECT_EQ(Loadable::Loading().size(), 1u);
    EXPECT_EQ(p->listings(), 2);
    Step();
    EXPECT_EQ(p->completes, 0);
    p->ready = true;
    Step();
    EXPECT_EQ(p->status, LoadableStatus::SuccessToLoad);
    EXPECT_EQ(p->completes, 2);
    EXPECT_TRUE(Loadable::Loading().empty());

    p->Load(); // already loaded: no synchronous completion
    EXPECT_EQ(p->status, LoadableStatus::SuccessToLoad);
    // None of the three requests was released and a successful completion gives nothing back, so
    // each one still holds its reference.
    EXPECT_EQ(p->reference.count, 3);
    EXPECT_EQ(p->completes, 2);
    Step();
    EXPECT_EQ(p->completes, 3);
}

TEST_F(LoadableTest, AThrowingCompletionIsLoggedOnceAndTheListStaysWhole) {
    std::vector<std::shared_ptr<Probe>> probes;
    for (int i = 0; i < 4; ++i) {
        auto p = std::make_shared<Probe>();
        p->pathOrURL = "p" + std::to_string(i);
        p->ready = i < 3;            // three finish this frame, one keeps loading
        p->throwOnComplete = i == 1; // between two that drop
        p->Load();
        probes.push_back(p);
    }
    Frame();
    // The second frame is what would expose a leftover: a finished entry still in the list would
    // be completed again and its count would reach 2.
    Frame();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(probes[size_t(i)]->completes, 1) << i;
    EXPECT_EQ(log.Count("completion broke"), 1);
    ASSERT_EQ(Loadable::Loading().size(), 1u);
    EXPECT_EQ(Loadable::Loading()[0], probes[3]) << "no emptied slot, nothing completed twice";
    probes[3]->ready = true;
    Frame();
    EXPECT_EQ(probes[3]->completes, 1);
    EXPECT_TRUE(Loadable::Loading().empty());
}

// The walk itself: a step that throws keeps its entry and leaves no emptied slot.
TEST_F(LoadableTest, AWorkListWalkThatThrowsLeavesTheListCompact) {
    std::vector<std::shared_ptr<int>> list;
    for (int i = 0; i < 5; ++i) list.push_back(std::make_shared<int>(i));
    // The exception has to reach the caller, but only after the walk has closed the gap left by
    // the dropped entries.
    EXPECT_THROW(detail::WalkList(list,
                                  [](const std::shared_ptr<int>& v) {
                                      if (*v == 2) throw std::runtime_error("step broke");
                                      return *v % 2 ? detail::Walk::Keep : detail::Walk::Drop;
                                  }),
                 std::runtime_error);
    std::vector<int> left;
    for (auto& v : list) {
        ASSERT_NE(v, nullptr);
        left.push_back(*v);
    }
    EXPECT_EQ(left, (std::vector<int>{1, 2, 3, 4})) << "0 dropped, 1 kept, 2 failed and stays, the rest unvisited";
}

// Load takes the count to 1 and the failure returns it to 0, which also calls OnUnused, so the
// requester has no reference left to release. Progress still ends at 1, and the error line holds
// the full path, unlike the release warning.
TEST_F(LoadableTest, AFailedLoadIsLoggedOnceAndGivesItsReferenceBack) {
    auto p = std::make_shared<Probe>();
    p->pathOrURL = "Assets/x.bin";
    p->finishWith = "disk on fire";
    p->ready = true;
    p->Load();
    Step();
    EXPECT_EQ(p->status, LoadableStatus::FailedToLoad);
    EXPECT_FLOAT_EQ(p->progress, 1.0f);
    EXPECT_EQ(p->reference.count, 0);
    EXPECT_EQ(p->unused, 1);
    EXPECT_EQ(log.Count("Unable to load Probe Assets/x.bin with error: disk on fire"), 1);
}

// Unload works on a probe that was never loaded, and a repeated call does not reach OnUnload
// again. Unloaded counts as done, so a loop waiting on isDone() ends. A type that can load at once
// has to override LoadImmediate, since the base one throws.
TEST_F(LoadableTest, UnloadRunsOnceAndBaseLoadImmediateThrows) {
    auto p = std::make_shared<Probe>();
    p->Unload();
    p->Unload();
    EXPECT_EQ(p->unloads, 1);
    EXPECT_EQ(p->status, LoadableStatus::Unloaded);
    EXPECT_TRUE(p->isDone());
    EXPECT_THROW(p->LoadImmediate(), std::logic_error);
}

TEST_F(LoadableTest, ASpentBudgetHoldsTheRestOfTheLoadsTheSweepsAndTheOperations) {
    // The first probe spends the whole budget inside its update.
    class Spender final : public Loadable {
    protected:
        // 0.02 s is twice the 0.01 s slice, so the budget is gone after this one step. The spender
        // never calls Finish and stays in the loading list.
        void OnUpdate() override { Engine::Time::AdvanceVirtual(0.02); }
    };
    auto spender = std::make_shared<Spender>();
    // Loaded first on purpose: the list is walked in the order of the loads, so the probe comes
    // after the overrun.
    spender->Load();
    auto later = std::make_shared<Probe>();
    later->Load();
    auto op = std::make_shared<SlowOp>();
    op->Start();
    // An unused, finished asset waiting for the sweep.
    auto idle = std::make_shared<Asset>();
    // The state is set by hand, as if the asset had been loaded and released, so that only the
    // budget can keep the sweep from unloading it.
    idle->status = LoadableStatus::SuccessToLoad;
    Asset::Unused.push_back(idle);
    Step();
    EXPECT_EQ(later->updates, 0) << "the entry after the overrun waits";
    EXPECT_EQ(op->updates, 0) << "operations run only when the loads left budget";
    EXPECT_EQ(Asset::Unused.size(), 1u) << "no sweep in a spent frame";
    EXPECT_NE(idle->status, LoadableStatus::Unloaded);
}

// The real clock is read at every kClockStride-th check: the steps after an
// overrun stop within that many, and nothing else runs in the frame.
TEST_F(LoadableTest, OnTheRealClockASpentBudgetIsNoticedWithinTheClockStride) {
    Engine::Time::UseRealClock();
    class Sleeper final : public Loadable {
    protected:
        // At least 15 ms pass here, more than the 10 ms slice, so the first clock read after this
        // step must find the budget spent.
        void OnUpdate() override { std::this_thread::sleep_for(std::chrono::milliseconds(15)); }
    };
    auto sleeper = std::make_shared<Sleeper>();
    sleeper->Load();
    // Three strides of probes make the list long enough that the walk has to read the clock well
    // before its end, which is why the last probe must stay at 0 updates.
    std::vector<std::shared_ptr<Probe>> probes(3 * Updater::kClockStride);
    for (auto& p : probes) (p = std::make_shared<Probe>())->Load();
    auto op = std::make_shared<SlowOp>();
    op->Start();
    Step();
    int updated = 0;
    for (auto& p : probes) updated += p->updates;
    EXPECT_LT(updated, Updater::kClockStride);
    EXPECT_EQ(probes.back()->updates, 0);
    EXPECT_EQ(op->updates, 0);
}

TEST_F(LoadableTest, OperationsStopWhenTheBudgetIsSpentAndGoOnNextFrame) {
    auto a = std::make_shared<SlowOp>();
    auto b = std::make_shared<SlowOp>();
    a->cost = 0.011; // overruns by its own step, which still runs to its end
    a->Start();
    b->Start();
    Step();
    // 0.011 s against a slice of 0.01 s: the budget is checked between steps, never inside one, so
    // a finishes its step and b waits. With the cost back at 0, the next frame reaches both.
    EXPECT_EQ(a->updates, 1);
    EXPECT_EQ(b->updates, 0);
    a->cost = 0;
    Step();
    EXPECT_EQ(b->updates, 1);
}

// Cancel sets status and error at once, while the completions come with the next step, one for
// each of the two listings. The callback is taken off during the first, so the second has nothing
// left to call and calls ends at 1.
TEST_F(LoadableTest, CancelTwiceFinishesTwiceAndCompletesOncePerListing) {
    auto op = std::make_shared<SlowOp>();
    int calls = 0;
    op->completed.Add([&](Operation&) { ++calls; });
    op->Start();
    op->Start(); // listed twice
    op->Cancel();
    op->Cancel();
    EXPECT_EQ(op->status, OperationStatus::Failed);
    EXPECT_EQ(op->error, "User Cancel.");
    Step();
    EXPECT_EQ(log.Count("Unable to complete SlowOp with error: User Cancel."), 2);
    EXPECT_EQ(calls, 1) << "called callbacks are removed after the first completion";
    EXPECT_TRUE(Operation::Processing().empty());
}

TEST_F(LoadableTest, CallbacksAddedDuringCompletionWaitForTheNextOne) {
    auto op = std::make_shared<SlowOp>();
    int first = 0, second = 0;
    op->completed.Add([&](Operation& o) {
        ++first;
        // Adding to the list from inside one of its own callbacks must be possible, and the new
        // entry must not run in the same completion. The outer callback is already taken off by
        // the second completion, so first stays 1 while second becomes 1.
        o.completed.Add([&](Operation&) { ++second; });
    });
    op->Start();
    op->Start();
    op->ready = true;
    Step();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1) << "the second listing completes with the callback the first added";
}

// Has no behaviour of its own; it is only there because a coroutine needs a component to run on.
class TaskHost final : public Engine::Behaviour {};

// The operation is taken by value, so the coroutine holds its own share of it while suspended. The
// flag is a plain pointer and must outlive the coroutine.
Engine::Task WaitFor(std::shared_ptr<SlowOp> op, bool* resumed) {
    co_await op;
    *resumed = true;
}

TEST_F(LoadableTest, AStepperTaskResumesOnlyOnceTheOperationIsDone) {
    auto* host = Engine::GameObject::Create("host")->AddComponent<TaskHost>();
    auto op = std::make_shared<SlowOp>();
    op->Start();
    // MoveNext is true while the operation is unfinished and false once it is done; the awaiting
    // task relies on this to know when to go on.
    EXPECT_TRUE(op->MoveNext());
    EXPECT_EQ(op->Current(), nullptr);
    bool resumed = false;
    host->StartCoroutine(WaitFor(op, &resumed));
    Step(3);
    EXPECT_FALSE(resumed);
    op->ready = true;
    // Two steps leave room for one to finish the operation and another to resume the task.
    Step(2);
    EXPECT_TRUE(resumed);
    EXPECT_FALSE(op->MoveNext());
}

TEST_F(LoadableTest, UpdatedCallbackRunsAtTheEndOfEveryTick) {
    int ticks = 0;
    Updater::updated = [&] { ++ticks; };
    // Nothing is loading or processing here, so the hook has to run in idle frames too, once in
    // each.
    Step(3);
    EXPECT_EQ(ticks, 3);
}

} // namespace
} // namespace VersionsTest
