// The polled timer and its factories.
#include "framework/utility/Timer.h"

#include <gtest/gtest.h>

#include <vector>

using VFramework::Utility::Timer;

namespace {

// The steps (1-based) in which the timer fired within `steps` updates of `dt`.
std::vector<int> Fired(Timer& t, float dt, int steps) {
    // The timer comes in by reference and keeps its state between calls, while the step numbers
    // start again at 1.
    std::vector<int> out;
    for (int i = 1; i <= steps; ++i)
        if (t.Update(dt)) out.push_back(i);
    return out;
}

TEST(TimerTest, OnceFiresOnTheFirstStepAndIsOver) {
    Timer t = Timer::CreateOnceTimer(0);
    // A delay of 0 still needs an Update to fire; the four later steps give nothing.
    EXPECT_EQ(Fired(t, 0.1f, 5), std::vector<int>{1});
    EXPECT_TRUE(t.IsOver);
    EXPECT_EQ(t.Remaining(), 0);

    Timer delayed = Timer::CreateOnceTimer(1.0f);
    EXPECT_FLOAT_EQ(delayed.Remaining(), 1.0f);
    delayed.Update(0.25f);
    EXPECT_FLOAT_EQ(delayed.Remaining(), 0.75f);
    // One step of 0.25 is already used, so the remaining 0.75 is reached on the third step here.
    EXPECT_EQ(Fired(delayed, 0.25f, 5), std::vector<int>{3});
}

TEST(TimerTest, RepeatDropsTheExcessOverTheInterval) {
    Timer t = Timer::CreatePepeatTimer(0, 1);
    // Three steps make 1.2, which passes the interval of 1. The extra 0.2 is dropped, so the next
    // firing takes three more steps; carrying it over would fire at step 5.
    EXPECT_EQ(Fired(t, 0.4f, 10), (std::vector<int>{3, 6, 9}));
    EXPECT_FALSE(t.IsOver);
    Timer every = Timer::CreateForeverTimer(0.5f);
    EXPECT_EQ(Fired(every, 0.25f, 4), (std::vector<int>{2, 3, 4})) << "no interval: every step after the delay";
}

TEST(TimerTest, DurationFiresEveryStepUpToAndIncludingTheLast) {
    Timer t = Timer::CreateDurationTimer(0, 1);
    // The fourth step reaches exactly 1.0 and still fires, then the timer is over.
    EXPECT_EQ(Fired(t, 0.25f, 8), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(t.IsOver);
    // The step that passes the delay counts towards the duration with its whole delta.
    Timer late = Timer::CreateDurationTimer(0.5f, 0.5f);
    // Step 2 reaches the delay, fires and counts 0.25; step 3 brings the duration to 0.5, fires
    // and ends it.
    EXPECT_EQ(Fired(late, 0.25f, 8), (std::vector<int>{2, 3}));
    Timer bounded = Timer::CreatePepeatTimer(0, 0.5f, 1.0f);
    // The interval of 0.5 is reached at steps 2 and 4, and the duration of 1.0 ends with the
    // second firing.
    EXPECT_EQ(Fired(bounded, 0.25f, 10), (std::vector<int>{2, 4}));
    Timer fromDouble = Timer::CreatePepeatTimer(0, 0.5f, 1.0); // a double third argument is a duration
    EXPECT_EQ(Fired(fromDouble, 0.25f, 10), (std::vector<int>{2, 4}));
}

TEST(TimerTest, CountedRepeatFiresThatManyTimes) {
    // An integer third argument is a number of firings, not a duration, so the type of the literal
    // decides the meaning.
    Timer t = Timer::CreatePepeatTimer(0.5f, 0.25f, 3);
    // The step that reaches the delay also feeds the interval with its 0.25, so step 2 already
    // fires.
    EXPECT_EQ(Fired(t, 0.25f, 12), (std::vector<int>{2, 3, 4}));
    EXPECT_TRUE(t.IsOver);
    Timer wide = Timer::CreatePepeatTimer(0, 0.25f, int64_t(2));
    EXPECT_EQ(Fired(wide, 0.25f, 12), (std::vector<int>{1, 2}));
}

TEST(TimerTest, PauseKillAndReset) {
    Timer t = Timer::CreatePepeatTimer(0, 1);
    EXPECT_EQ(Fired(t, 0.4f, 2), std::vector<int>{});
    t.Pause();
    EXPECT_EQ(Fired(t, 0.4f, 5), std::vector<int>{}) << "paused: nothing accumulates";
    t.Resume();
    // The 0.8 from before the pause plus 0.4 makes 1.2, past the interval on the first step.
    EXPECT_EQ(Fired(t, 0.4f, 1), std::vector<int>{1}) << "continues from 0.8 s";

    Timer once = Timer::CreateOnceTimer(0.5f);
    once.Kill();
    // Each step of 1 is longer than the delay of 0.5, so the silence comes from Kill.
    EXPECT_EQ(Fired(once, 1, 3), std::vector<int>{});
    once.Pause();
    // Reset undoes both the kill and the pause and puts the full delay back, so the timer can fire
    // again.
    once.Reset();
    EXPECT_FALSE(once.IsOver);
    EXPECT_FALSE(once.IsPause);
    EXPECT_FLOAT_EQ(once.Remaining(), 0.5f);
    EXPECT_EQ(Fired(once, 0.25f, 4), std::vector<int>{2});
    // Reset takes the current DelayTime, not the one passed to the factory.
    once.DelayTime = 2;
    once.Reset();
    EXPECT_FLOAT_EQ(once.Remaining(), 2);
}

} // namespace
