// Tweens on the UI frame: eases, delay, repeat and yoyo, kill and complete,
// the engine's time scale, objects disposed while tweened, and callbacks
// that throw.
#include "UITestSupport.h"

#include "engine/core/Time.h"
#include "engine/ui/Tween.h"

#include <cmath>
#include <stdexcept>

namespace UITest {
namespace {

// Tests that count frames rely on a frame being 0.02 s; Frames turns seconds into that count.
class TweenTest : public UIFixture {
protected:
    // The time scale is global to the engine, so a value left at 0 or 0.5 would slow or stop the
    // tweens of the tests that follow.
    void TearDown() override {
        Engine::Time::SetTimeScale(1);
        UIFixture::TearDown();
    }
    // Frames of 0.02 s.
    static int Frames(double seconds) { return int(std::lround(seconds / 0.02)); }
};

// Ease is a plain function of its arguments, so this test needs no fixture and no frames.
TEST(Ease, ValuesAtTimes) {
    struct Case {
        EaseType ease;
        float t, expected;
    };
    // Worked by hand: QuadInOut at 0.25 is 2 * 0.25^2 = 0.125, QuintInOut is 16 * 0.25^5 =
    // 0.015625, and ExpoIn at 0.5 is 2^-5 = 0.03125. An In and its Out mirror each other, so
    // BounceIn at 0.5 is 1 - 0.765625 = 0.234375.
    const Case cases[] = {
        {EaseType::Linear, 0.25f, 0.25f},       {EaseType::QuadIn, 0.5f, 0.25f},
        {EaseType::QuadOut, 0.5f, 0.75f},       {EaseType::QuadInOut, 0.25f, 0.125f},
        {EaseType::QuadInOut, 0.75f, 0.875f},   {EaseType::CubicIn, 0.5f, 0.125f},
        {EaseType::CubicOut, 0.5f, 0.875f},     {EaseType::QuintInOut, 0.25f, 0.015625f},
        {EaseType::SineOut, 0.5f, 0.70711f},    {EaseType::SineInOut, 0.5f, 0.5f},
        {EaseType::ExpoIn, 0.5f, 0.03125f},     {EaseType::CircOut, 0.5f, 0.86603f},
        {EaseType::BackIn, 0.5f, -0.0876975f}, // dips below the start
        {EaseType::BackOut, 0.5f, 1.0876975f}, // overshoots the end
        {EaseType::BounceOut, 0.5f, 0.765625f}, {EaseType::BounceIn, 0.5f, 0.234375f},
        {EaseType::ElasticOut, 0.1f, 1.25f}, // 2^-1 * sin((1 - 0.75) * 2pi/3) + 1
    };
    for (const Case& c : cases) EXPECT_NEAR(Ease(c.ease, c.t), c.expected, 1e-4) << int(c.ease) << " at " << c.t;

    // Every ease starts at 0 and ends at 1; time outside 0..1 is clamped.
    for (int e = int(EaseType::Linear); e <= int(EaseType::BounceInOut); ++e) {
        // The loop walks the enumerators by number, from Linear to BounceInOut. An ease declared
        // outside that range would not be checked here.
        EXPECT_NEAR(Ease(EaseType(e), 0), 0, 1e-5) << e;
        EXPECT_NEAR(Ease(EaseType(e), 1), 1, 1e-5) << e;
        EXPECT_NEAR(Ease(EaseType(e), 2), 1, 1e-5) << e;
        // NaN fails every comparison, so a clamp built on comparisons alone may let it through. It
        // has to count as the start.
        EXPECT_NEAR(Ease(EaseType(e), NAN), 0, 1e-5) << e;
    }
    EaseType parsed{};
    EXPECT_TRUE(ParseEase("ElasticInOut", parsed));
    EXPECT_EQ(parsed, EaseType::ElasticInOut);
    // Names are matched by case: "quadout" is refused although QuadOut exists.
    EXPECT_FALSE(ParseEase("quadout", parsed));
}

TEST_F(TweenTest, ValuesFollowTheEaseFrameByFrame) {
    auto linear = GTween::To(0, 100, 1);
    linear->SetEase(EaseType::Linear);
    auto quad = GTween::To(0, 100, 1); // QuadOut by default
    // Two-component form: from (0, 10) to (100, -10), so half way is (50, 0).
    auto vec = GTween::To(0, 10, 100, -10, 1);
    vec->SetEase(EaseType::Linear);
    // Four components moving in opposite directions: x and w fall from 1 to 0 while z rises from 0
    // to 1, and each of them passes 0.5 half way.
    auto colour = GTween::To(TweenValue{1, 0, 0, 1}, TweenValue{0, 0, 1, 0}, 1);
    colour->SetEase(EaseType::Linear);
    Step(Frames(0.5));
    EXPECT_NEAR(linear->value().x, 50, 1e-3);
    // QuadOut at half time is 1 - 0.5^2 = 0.75.
    EXPECT_NEAR(quad->value().x, 75, 1e-3);
    EXPECT_NEAR(vec->value().x, 50, 1e-3);
    EXPECT_NEAR(vec->value().y, 0, 1e-3);
    EXPECT_NEAR(colour->value().x, 0.5, 1e-4);
    EXPECT_NEAR(colour->value().z, 0.5, 1e-4);
    EXPECT_NEAR(colour->value().w, 0.5, 1e-4);
    // 100 units a second over a frame of 0.02 s is 2.
    EXPECT_NEAR(linear->deltaValue().x, 2, 1e-3) << "one frame's change";
    Step(Frames(0.5));
    EXPECT_TRUE(linear->completed());
    // The end value is set exactly, not merely approached by adding up frames, hence the tighter
    // comparison than half way.
    EXPECT_FLOAT_EQ(linear->value().x, 100);
    EXPECT_FLOAT_EQ(quad->value().x, 100);
    // The handles are still held here. Holding one does not keep a finished tween in the running
    // list.
    EXPECT_EQ(GTween::runningCount(), 0);
}

TEST_F(TweenTest, DelayRepeatAndYoyo) {
    std::vector<float> values;
    int starts = 0, completes = 0;
    auto t = GTween::To(0, 10, 0.2f);
    // Two repeats make three cycles of 10 frames after 5 frames of delay, 35 frames in all. With
    // yoyo, each repeat runs the opposite way to the cycle before it.
    t->SetEase(EaseType::Linear).SetDelay(0.1f).SetRepeat(2, true);
    t->OnStart([&](GTweener&) { ++starts; })
        .OnUpdate([&](GTweener& tw) { values.push_back(tw.value().x); })
        .OnComplete([&](GTweener&) { ++completes; });
    Step(4);
    EXPECT_EQ(starts, 0) << "still in its delay";
    // OnUpdate stays silent during the delay as well as OnStart.
    EXPECT_TRUE(values.empty());
    Step(6); // 0.1 s into the first cycle
    EXPECT_EQ(starts, 1);
    EXPECT_NEAR(values.back(), 5, 1e-3);
    Step(8); // 0.06 s into the second cycle, which runs back
    // Frame 18 is 13 frames past the delay, so 3 into the second cycle: 10 - 10 * 0.3 = 7.
    EXPECT_NEAR(values.back(), 7, 1e-3);
    Step(10); // 0.06 s into the third, forwards again
    EXPECT_NEAR(values.back(), 3, 1e-3);
    Step(6);
    // Frame 34, one short of the end. Neither turn between cycles may count as a completion.
    EXPECT_EQ(completes, 0);
    Step(1);
    EXPECT_EQ(completes, 1);
    EXPECT_FLOAT_EQ(values.back(), 10) << "an even number of repeats ends at the end";
    Step(5);
    EXPECT_EQ(completes, 1);
    // OnStart belongs to the tween as a whole; the later cycles did not call it again.
    EXPECT_EQ(starts, 1);

    // An odd number of yoyo repeats ends back at the start; -1 repeats forever.
    auto back = GTween::To(0, 10, 0.1f);
    // Two cycles of 0.1 s, out and back, so it is over after 10 of the 50 frames below.
    back->SetRepeat(1, true);
    auto forever = GTween::To(0, 10, 0.1f);
    forever->SetRepeat(-1);
    Step(Frames(1));
    EXPECT_TRUE(back->completed());
    EXPECT_FLOAT_EQ(back->value().x, 0);
    EXPECT_FALSE(forever->killed());
    // An endless tween has no end of its own to reach. Killing it with true still completes it, at
    // the end value of a cycle.
    forever->Kill(true);
    EXPECT_TRUE(forever->completed());
    EXPECT_FLOAT_EQ(forever->value().x, 10);
}

TEST_F(TweenTest, KillStopsWhereItIsAndKillCompleteJumpsToTheEnd) {
    int completes = 0;
    auto stopped = GTween::To(0, 100, 1);
    stopped->SetEase(EaseType::Linear).OnComplete([&](GTweener&) { ++completes; });
    auto box = std::make_shared<UIComponent>();
    auto moved = TweenMove(*box, 200, 100, 1);
    moved->SetEase(EaseType::Linear);
    EXPECT_TRUE(GTween::IsTweening(box.get()));
    // The lookup by object returns the same tween that TweenMove handed out.
    EXPECT_EQ(GTween::GetTween(box.get()), moved);
    Step(Frames(0.5));
    EXPECT_NEAR(box->x, 100, 1e-3);

    stopped->Kill();
    // Kills by target, with the jump to the end. The box must stand at (200, 100) at once: the
    // checks below run before another frame is stepped.
    GTween::Kill(box.get(), true);
    EXPECT_EQ(completes, 0);
    // A plain Kill leaves the value reached after half the time and does not call OnComplete.
    EXPECT_NEAR(stopped->value().x, 50, 1e-3);
    EXPECT_FLOAT_EQ(box->x, 200);
    EXPECT_FLOAT_EQ(box->y, 100);
    EXPECT_TRUE(moved->completed());
    EXPECT_FALSE(GTween::IsTweening(box.get()));
    Step(Frames(1));
    EXPECT_EQ(completes, 0);
    EXPECT_NEAR(stopped->value().x, 50, 1e-3);
    EXPECT_EQ(GTween::runningCount(), 0);
    stopped->Kill(true); // already ended: nothing
    EXPECT_EQ(completes, 0);
}

TEST_F(TweenTest, ObjectShortcutsReachTheirEnds) {
    auto o = std::make_shared<UIComponent>();
    o->SetSize(10, 10);
    // Moving x and moving y are separate tweens on one object. Both must arrive, so neither may
    // write the other's axis.
    TweenMoveX(*o, 30, 0.2f);
    TweenMoveY(*o, 40, 0.2f);
    TweenScale(*o, 2, 3, 0.2f);
    TweenResize(*o, 50, 60, 0.2f);
    TweenFade(*o, 0.25f, 0.2f);
    TweenRotate(*o, 90, 0.2f);
    Step(Frames(0.2));
    EXPECT_FLOAT_EQ(o->x, 30);
    EXPECT_FLOAT_EQ(o->y, 40);
    EXPECT_FLOAT_EQ(o->scaleX, 2);
    EXPECT_FLOAT_EQ(o->scaleY, 3);
    EXPECT_FLOAT_EQ(o->width, 50);
    EXPECT_FLOAT_EQ(o->height, 60);
    EXPECT_FLOAT_EQ(o->alpha, 0.25f);
    EXPECT_FLOAT_EQ(o->rotation, 90);
    // Six tweens shared this target, and it counts as tweened until the last of them has ended.
    EXPECT_FALSE(GTween::IsTweening(o.get()));
}

TEST_F(TweenTest, AScaledOrTurnedObjectTakesThePointerWhereItIsDrawn) {
    ASSERT_NE(Load(R"({"name": "Hit", "items": [
      {"name": "Row", "width": 400, "height": 200, "children": [
        {"name": "pop", "kind": "button", "x": 40, "y": 40, "width": 20, "height": 20, "pivotX": 0.5, "pivotY": 0.5},
        {"name": "bar", "kind": "button", "x": 200, "y": 95, "width": 100, "height": 10, "pivotX": 0.5,
         "pivotY": 0.5}]}]})"),
              nullptr);
    auto row = Make("Hit", "Row");
    ASSERT_TRUE(row);
    UIRoot::inst()->AddChild(row);
    UIObject *pop = row->GetChild("pop"), *bar = row->GetChild("bar");
    TweenScale(*pop, 3, 3, 0.1f);
    TweenRotate(*bar, 90, 0.1f);
    // Five frames are the full 0.1 s, so both tweens stand at their end values when the points are
    // tested.
    Step(5);
    struct Probe {
        float x, y;
        UIObject* expected;
    };
    // pop grows to 60 by 60 and covers 20 to 80 both ways, so x 22 hits and x 18 misses. bar,
    // turned by 90 degrees, covers x 245 to 255 and y 50 to 150; (210, 100) lay on it before the
    // turn.
    const Probe probes[] = {
        {22, 50, pop},       {78, 78, pop},   {18, 50, nullptr}, // 20 px grown to 60 about its centre (50, 50)
        {250, 60, bar},      {250, 140, bar},                    // the bar stands upright about (250, 100)
        {210, 100, nullptr},                                     // and no longer reaches along the row
    };
    for (const Probe& q : probes) {
        UIObject* hit = UIRoot::inst()->HitTestScreen(ScreenOf(q.x, q.y).x, ScreenOf(q.x, q.y).y);
        // Hitting the row itself counts as hitting nothing, because the probes only ask about its
        // two buttons.
        EXPECT_EQ(hit == nullptr || hit == row.get() ? nullptr : hit, q.expected) << q.x << "," << q.y;
    }
    pop->scaleX = 0; // scaled to nothing: nothing to hit
    // (50, 50) is the pivot, the one point that stays put at any scale, and even there a button
    // without width must not be hit.
    EXPECT_NE(UIRoot::inst()->HitTestScreen(ScreenOf(50, 50).x, ScreenOf(50, 50).y), pop);
}

TEST_F(TweenTest, GameTimeScaleSlowsTweensUnlessTheyIgnoreIt) {
    auto game = GTween::To(0, 100, 1);
    game->SetEase(EaseType::Linear);
    auto real = GTween::To(0, 100, 1);
    real->SetEase(EaseType::Linear).SetIgnoreEngineTimeScale(true);
    auto own = GTween::To(0, 100, 1);
    own->SetEase(EaseType::Linear).SetTimeScale(2);
    Engine::Time::SetTimeScale(0.5f);
    Step(Frames(0.5));
    // After 0.5 s of frames: game has seen 0.5 * 0.5 = 0.25 s, real the full 0.5 s, and own 0.5 *
    // 0.5 * 2 = 0.5 s.
    EXPECT_NEAR(game->value().x, 25, 1e-3);
    EXPECT_NEAR(real->value().x, 50, 1e-3);
    EXPECT_NEAR(own->value().x, 50, 1e-3) << "its own scale on top of the engine's";
    Engine::Time::SetTimeScale(0);
    Step(10);
    EXPECT_NEAR(game->value().x, 25, 1e-3) << "game time stands still";
    // Frames go on being stepped while game time stands still: 10 of them add 0.2 s, taking real
    // from 50 to 70.
    EXPECT_NEAR(real->value().x, 70, 1e-3);
    // Paused before the engine's scale returns to 1, so in the frames that follow the pause alone
    // holds the tween.
    game->SetPaused(true);
    Engine::Time::SetTimeScale(1);
    Step(10);
    EXPECT_NEAR(game->value().x, 25, 1e-3) << "paused";
}

TEST_F(TweenTest, ADisposedOrFreedTargetEndsItsTweensWithoutBeingTouched) {
    auto o = std::make_shared<UIComponent>();
    int updates = 0, completes = 0;
    auto fade = TweenFade(*o, 0, 1);
    fade->OnUpdate([&](GTweener&) { ++updates; }).OnComplete([&](GTweener&) { ++completes; });
    Step(5);
    // One update for each frame.
    EXPECT_EQ(updates, 5);
    o->Dispose();
    // A value the fade would not produce by itself here. If the tween wrote to the object once
    // more, 0.75 would be gone.
    o->alpha = 0.75f; // a disposed object a script still holds
    Step(Frames(1));
    EXPECT_EQ(updates, 5);
    EXPECT_EQ(completes, 0);
    EXPECT_FLOAT_EQ(o->alpha, 0.75f);
    EXPECT_TRUE(fade->killed());
    // A tween ended by its target's disposal is killed but not completed, and OnComplete was not
    // called for it.
    EXPECT_FALSE(fade->completed());
    EXPECT_FALSE(GTween::IsTweening(o.get()));

    // Freed outright, and disposed by another tween's callback earlier in the same frame.
    auto freed = std::make_shared<UIComponent>();
    auto gone = TweenMoveX(*freed, 100, 1);
    auto victim = std::make_shared<UIComponent>();
    auto disposer = GTween::To(0, 1, 1);
    // Starts before victimTween does, so the disposal happens during the same walk over the tweens
    // that would go on to move the victim. It runs in both frames, so Dispose is also called on an
    // object already disposed.
    disposer->OnUpdate([&](GTweener&) { victim->Dispose(); });
    auto victimTween = TweenMoveX(*victim, 100, 1);
    // Frees the object before its tween has run a single frame, so the tween must find out that
    // its target is gone without reading from it.
    freed.reset();
    Step(2);
    EXPECT_TRUE(gone->killed());
    EXPECT_TRUE(victimTween->killed());
    EXPECT_FLOAT_EQ(victim->x, 0) << "not moved after its disposal";
    // The one left is disposer, two frames into its 1 s.
    EXPECT_EQ(GTween::runningCount(), 1);
}

TEST_F(TweenTest, ThrowingCallbacksAreLoggedAndTheBookkeepingHolds) {
    int updates = 0, completes = 0;
    auto loud = GTween::To(0, 1, 0.1f);
    // All three callbacks throw, and each has to be caught by itself: a failing OnStart must not
    // keep the updates from coming, nor a failing OnUpdate the completion.
    loud->OnStart([](GTweener&) { throw std::runtime_error("start failed"); })
        .OnUpdate([&](GTweener&) {
            ++updates;
            throw std::runtime_error("update failed");
        })
        .OnComplete([&](GTweener&) {
            ++completes;
            throw std::runtime_error("complete failed");
        });
    // A callback that kills one tween and starts another while the list is walked.
    auto killed = GTween::To(0, 1, 1);
    std::shared_ptr<GTweener> started;
    auto meddler = GTween::To(0, 1, 0.04f);
    meddler->OnUpdate([&](GTweener&) {
        killed->Kill();
        // Only the first update starts a tween. Adding to the list and killing in it during the
        // walk would break a loop that assumed the list stays unchanged.
        if (!started) started = GTween::To(0, 1, 0.02f);
    });
    // Five frames: all of loud, the two of meddler, and the single one that started needs.
    Step(Frames(0.1));
    EXPECT_EQ(updates, 5) << "an OnUpdate that throws leaves the tween running";
    EXPECT_EQ(completes, 1);
    EXPECT_TRUE(loud->completed());
    EXPECT_TRUE(killed->killed());
    ASSERT_TRUE(started);
    EXPECT_TRUE(started->completed());
    EXPECT_EQ(GTween::runningCount(), 0);
    EXPECT_TRUE(log.Contains("start failed"));
    // Each throw is logged, not only the first.
    EXPECT_EQ(log.Count("update failed"), 5);
    EXPECT_TRUE(log.Contains("complete failed"));
    // The engine goes on tweening.
    auto after = GTween::To(0, 1, 0.02f);
    Step();
    EXPECT_TRUE(after->completed());
}

TEST_F(TweenTest, DelayedCallAndZeroDuration) {
    int calls = 0;
    auto later = GTween::DelayedCall(0.1f);
    later->OnComplete([&](GTweener&) { ++calls; });
    // A duration of 0 has no fraction of time to compute. It completes on the first frame with the
    // end value, instead of dividing by zero.
    auto now = GTween::To(3, 7, 0);
    Step();
    EXPECT_TRUE(now->completed());
    EXPECT_FLOAT_EQ(now->value().x, 7);
    // Three more frames make four, one short of the 0.1 s delay; the Step after it is the fifth.
    Step(Frames(0.1) - 2);
    EXPECT_EQ(calls, 0);
    Step();
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace UITest
