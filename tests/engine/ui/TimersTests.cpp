#include "engine/core/Time.h"
#include "engine/ui/Timers.h"
#include "engine/ui/UI.h"
#include "support/EngineFixture.h"

#include <vector>

using namespace Engine::UI;

namespace {

class TimersTest : public Parlor::Testing::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        Install();
    }
    void TearDown() override {
        Reset();
        EngineFixture::TearDown();
    }
    // Steps until `seconds` of real time have passed since now.
    void Run(double seconds) {
        double end = Engine::Time::realtimeSinceStartup() + seconds;
        while (Engine::Time::realtimeSinceStartup() + 1e-9 < end) Step();
    }
};

TEST_F(TimersTest, IntervalsAndRepeatCounts) {
    struct Case {
        float interval;
        int repeat;
        double run;
        int fired;
    } cases[] = {
        {1.0f, 0, 3.5, 3},  // forever: once per second
        {1.0f, 2, 5.0, 2},  // stops after its count, and unregisters
        {2.0f, 1, 1.9, 0},  // not yet due
        {2.0f, 1, 2.0, 1},  // due exactly on the frame
        {0.0f, 3, 1.0, 3},  // zero interval: once per frame
        {-1.0f, 1, 0.02, 1} // negative interval counts as zero
    };
    for (const Case& c : cases) {
        int fired = 0;
        auto cb = TimerCallback::Make([&] { ++fired; });
        Timers::Add(c.interval, c.repeat, cb);
        Run(c.run);
        EXPECT_EQ(fired, c.fired) << "interval " << c.interval << " repeat " << c.repeat << " after " << c.run;
        if (c.repeat > 0 && fired == c.repeat) {
            EXPECT_FALSE(Timers::Exists(cb));
        }
        Timers::Remove(cb);
    }
}

TEST_F(TimersTest, RunsOnRealTimeNotGameTime) {
    Engine::Time::SetTimeScale(0);
    int fired = 0;
    Timers::Add(0.5f, 0, TimerCallback::Make([&] { ++fired; }));
    Run(1.0);
    EXPECT_EQ(fired, 2);
}

TEST_F(TimersTest, ACallbackIsRegisteredOnceAndAddReArmsIt) {
    int fired = 0;
    auto cb = TimerCallback::Make([&] { ++fired; });
    Timers::Add(1.0f, 0, cb);
    Run(0.6);
    Timers::Add(1.0f, 0, cb); // re-armed: the next call is a full second away
    EXPECT_EQ(Timers::Count(), 1);
    Run(0.6);
    EXPECT_EQ(fired, 0);
    Run(0.4);
    EXPECT_EQ(fired, 1);

    // A separately made callback of the same function is another registration.
    auto twin = TimerCallback::Make([&] { ++fired; });
    Timers::Add(1.0f, 0, twin);
    EXPECT_EQ(Timers::Count(), 2);
    EXPECT_FALSE(cb == twin);
}

TEST_F(TimersTest, RemovalAndRegistrationFromInsideCallbacks) {
    std::vector<std::string> order;
    TimerCallback second = TimerCallback::Make([&] { order.push_back("second"); });
    TimerCallback first = TimerCallback::Make([&] {
        order.push_back("first");
        Timers::Remove(second); // removed before its turn in the same tick: not called
    });
    Timers::Add(0.1f, 0, first);
    Timers::Add(0.1f, 0, second);
    Run(0.1);
    EXPECT_EQ(order, std::vector<std::string>({"first"}));

    // A one-shot that registers itself again keeps going.
    int again = 0;
    TimerCallback self;
    self = TimerCallback::Make([&] {
        if (++again < 3) Timers::Add(0.1f, 1, self);
    });
    Timers::Add(0.1f, 1, self);
    Run(1.0);
    EXPECT_EQ(again, 3);
    EXPECT_FALSE(Timers::Exists(self));
}

TEST_F(TimersTest, AFailingCallbackIsLoggedAndOthersStillRun) {
    int fired = 0;
    Timers::Add(0.1f, 1, TimerCallback::Make([] { throw std::runtime_error("timer broke"); }));
    Timers::Add(0.1f, 1, TimerCallback::Make([&] { ++fired; }));
    Run(0.2);
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(log.Contains("timer broke"));
}

TEST_F(TimersTest, BadRegistrationsAreRefusedWithAnError) {
    Timers::Add(1.0f, -1, TimerCallback::Make([] {}));
    Timers::Add(1.0f, 0, TimerCallback());
    EXPECT_EQ(Timers::Count(), 0);
    EXPECT_EQ(log.CountOf(Engine::LogType::Error), 2);
    Timers::Remove(TimerCallback::Make([] {})); // unknown: ignored
}

TEST_F(TimersTest, ParameterReachesTheCallbackAndCallLaterRunsOnce) {
    std::vector<int> seen;
    TimerCallback cb([&](const std::any& p) { seen.push_back(std::any_cast<int>(p)); });
    Timers::CallLater(cb, 7);
    Run(0.5);
    EXPECT_EQ(seen, std::vector<int>({7}));
}

TEST_F(TimersTest, BacklogIsDroppedAfterAStall) {
    int fired = 0;
    Timers::Add(1.0f, 0, TimerCallback::Make([&] { ++fired; }));
    Engine::Time::AdvanceVirtual(5.0); // a stalled frame
    Step();
    EXPECT_EQ(fired, 1);
    Run(0.9);
    EXPECT_EQ(fired, 1);
    Run(0.2);
    EXPECT_EQ(fired, 2);
}

TEST_F(TimersTest, InstallIsExplicitAndSurvivesAnEngineRestart) {
    int fired = 0;
    Timers::Add(0.0f, 0, TimerCallback::Make([&] { ++fired; }));
    Uninstall();
    Step(3);
    EXPECT_EQ(fired, 0);
    Install();
    Install(); // once, not twice per frame
    Step();
    EXPECT_EQ(fired, 1);
    Restart(); // the engine drops frame hooks, and its clock starts again from 0
    Step();
    EXPECT_EQ(fired, 1);
    Install();
    Step();
    EXPECT_EQ(fired, 2);
}

} // namespace
