// Scripted curves: Hermite spans, steps, wrap modes outside the keys, and
// key editing that keeps the keys sorted and unique in time.
#include "engine/anim/AnimationCurve.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Engine;

namespace {

// One row of the table test: a curve, the time to evaluate it at and the value expected there;
// what names the row in a failure.
struct Sample {
    const char* what;
    AnimationCurve curve;
    float time, value;
};

// The curve rises from 0 at time 1 to 4 at time 3, so a wrap has a period of 2. Time 3.5 loops to
// 1.5, giving 1, or ping-pongs to 2.5, giving 3. Time 0.5 loops to 2.5, giving 3, or mirrors to
// 1.5, giving 1.
AnimationCurve Wrapped(WrapMode pre, WrapMode post) {
    AnimationCurve c = AnimationCurve::Linear(1, 0, 3, 4); // slope 2 over [1, 3]
    c.preWrapMode = pre;
    c.postWrapMode = post;
    return c;
}

} // namespace

TEST(AnimationCurveTest, EvaluatesSpansEndsAndWrapModes) {
    // Keys are time, value, in tangent, out tangent. The infinite out tangent of the first key
    // holds its value 1 until the second key's time.
    const AnimationCurve step({{0, 1, 0, INFINITY}, {1, 5, 0, 0}});
    // With both values 0 the two tangent terms add up to 4s(1 - s), which is 1 at s = 1/2.
    const AnimationCurve hill({{0, 0, 0, 4}, {1, 0, -4, 0}}); // Hermite: 4 s (1 - s)^2 ... peaks at s = 1/2
    // The slow-start row follows from flat tangents: 3s^2 - 2s^3 at s = 0.25 is 0.1875 - 0.03125 =
    // 0.15625.
    const Sample samples[] = {
        {"empty curve", AnimationCurve(), 3, 0},
        {"one key anywhere", AnimationCurve({{2, 7, 1, 1}}), -5, 7},
        {"linear mid", AnimationCurve::Linear(0, 0, 2, 10), 0.5f, 2.5f},
        {"linear at the last key", AnimationCurve::Linear(0, 0, 2, 10), 2, 10},
        {"held before", AnimationCurve::Linear(0, 0, 2, 10), -1, 0},
        {"held after", AnimationCurve::Linear(0, 0, 2, 10), 9, 10},
        {"ease in-out middle", AnimationCurve::EaseInOut(0, 0, 1, 1), 0.5f, 0.5f},
        {"ease in-out slow start", AnimationCurve::EaseInOut(0, 0, 1, 1), 0.25f, 0.15625f},
        {"constant", AnimationCurve::Constant(0, 4, 3), 2.5f, 3},
        {"tangents shape the span", hill, 0.5f, 1},
        {"infinite tangent holds", step, 0.99f, 1},
        {"step reaches the next key", step, 1, 5},
        {"loop after", Wrapped(WrapMode::Once, WrapMode::Loop), 3.5f, 1},
        {"loop before", Wrapped(WrapMode::Loop, WrapMode::Once), 0.5f, 3},
        {"ping-pong after comes back", Wrapped(WrapMode::Once, WrapMode::PingPong), 3.5f, 3},
        {"ping-pong before", Wrapped(WrapMode::PingPong, WrapMode::Once), 0.5f, 1},
        {"clamp after", Wrapped(WrapMode::Loop, WrapMode::ClampForever), 4, 4},
    };
    for (const Sample& s : samples) EXPECT_NEAR(s.curve.Evaluate(s.time), s.value, 1e-5f) << s.what;
    EXPECT_EQ(AnimationCurve::Linear(0, 0, 2, 10).Evaluate(NAN), 0) << "a time that is not a number: the first key";
}

TEST(AnimationCurveTest, KeysStaySortedAndUniqueInTime) {
    AnimationCurve c;
    // AddKey returns the index where the key landed: time 2 is alone at 0, time 0 goes in front of
    // it, and time 1 lands between them.
    EXPECT_EQ(c.AddKey(2, 20), 0);
    EXPECT_EQ(c.AddKey(0, 0), 0);
    EXPECT_EQ(c.AddKey(1, 5), 1);
    EXPECT_EQ(c.AddKey(1, 99), -1) << "a taken time adds nothing";
    ASSERT_EQ(c.length(), 3);
    EXPECT_FLOAT_EQ(c.keys()[1].value, 5);
    EXPECT_FLOAT_EQ(c.keys()[1].inTangent, 10) << "smoothed to its neighbours: (20 - 0) / 2";
    EXPECT_FLOAT_EQ(c.keys()[1].outTangent, 10);

    // The key from time 0 goes to the end, leaving times 1, 2 and 3; the returned index is its new
    // place, so indices held from before a move may be stale.
    EXPECT_EQ(c.MoveKey(0, {3, 30, 0, 0}), 2) << "moved past the others";
    EXPECT_FLOAT_EQ(c.keys()[0].time, 1);
    EXPECT_EQ(c.MoveKey(0, {2, -1, 0, 0}), 0) << "onto a taken time: keeps its own time, takes the value";
    EXPECT_FLOAT_EQ(c.keys()[0].time, 1);
    EXPECT_FLOAT_EQ(c.keys()[0].value, -1);

    // Takes out the key at time 2. Two keys remain, which makes index 2 below the first one out of
    // range.
    c.RemoveKey(1);
    EXPECT_EQ(c.length(), 2);
    EXPECT_THROW(c.RemoveKey(2), std::out_of_range);
    EXPECT_THROW(c.MoveKey(-1, {}), std::out_of_range);
    EXPECT_THROW(c.AddKey(Keyframe{NAN, 0, 0, 0}), std::invalid_argument);

    c.SetKeys({{5, 1, 0, 0}, {4, 2, 0, 0}, {5, 3, 0, 0}});
    ASSERT_EQ(c.length(), 2);
    EXPECT_FLOAT_EQ(c.keys()[0].time, 4);
    EXPECT_FLOAT_EQ(c.keys()[1].value, 3) << "of two keys at one time the later one given stays";
}
