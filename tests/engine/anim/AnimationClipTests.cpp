// Clips: sampling at key times for each interpolation, wrap modes, and the
// channels a clip refuses.
#include "AnimTestSupport.h"
#include "engine/anim/AnimationClip.h"

using namespace Engine;
using namespace Parlor::Testing;

namespace {

// Starts each call with a hint of 0, so the result does not depend on earlier samples. That makes
// it the reference for the carried hint below. The buffer needs room for the curve's width, as
// Evaluate is given no size.
std::vector<float> At(const Anim::Curve& c, float t) {
    std::vector<float> out(size_t(c.width));
    unsigned hint = 0;
    Anim::Evaluate(c, t, out.data(), hint);
    return out;
}

// Fills the curve without checking it, so the caller must supply matching counts: width floats per
// key, or three times that for a cubic spline. Three translation keys take 9 values; two cubic
// keys of width 1 take 6.
Anim::Curve Curve(Anim::Property p, Anim::Interpolation i, int width, std::vector<float> times,
                  std::vector<float> values) {
    Anim::Curve c;
    c.property = p;
    c.interpolation = i;
    c.width = width;
    c.times = std::move(times);
    c.values = std::move(values);
    return c;
}

using P = Anim::Property;
using I = Anim::Interpolation;

} // namespace

TEST(AnimationClip, SamplesEachInterpolationAtAndBetweenKeys) {
    // The spans are 1 s and 2 s long, so a sampler has to divide by the length of the span it is
    // in. At 2 s it is halfway from (2, 4, 6) to (4, 0, 0), which gives (3, 2, 3).
    const auto linear = Curve(P::Translation, I::Linear, 3, {0, 1, 3}, {0, 0, 0, 2, 4, 6, 4, 0, 0});
    const auto step = Curve(P::Translation, I::Step, 3, {0, 1, 3}, {0, 0, 0, 2, 4, 6, 4, 0, 0});
    // One float wide in effect: (in, value, out) per key; keys at 0 and 2.
    // Halfway the spline gives 0.5*v0 + 0.25*out0 + 0.5*v1 - 0.25*in1 = 0.25 + 0.5 - 0.75 = 0;
    // tangents read the wrong way round would give 5.5, and a plain lerp 0.5.
    const auto cubic = Curve(P::Weights, I::CubicSpline, 1, {0, 2}, {10, 0, 1, 3, 1, -10});
    const auto weights = Curve(P::Weights, I::Linear, 2, {1, 2}, {0, 1, 1, 0});
    struct Case {
        const char* what;
        // Refers to the curves above, which therefore have to outlive the table.
        const Anim::Curve& curve;
        float t;
        std::vector<float> want;
    } cases[] = {
        {"linear before the first key holds it", linear, -1, {0, 0, 0}},
        {"linear at a key", linear, 1, {2, 4, 6}},
        {"linear halfway", linear, 0.5f, {1, 2, 3}},
        {"linear in the second span", linear, 2, {3, 2, 3}},
        {"linear after the last key holds it", linear, 5, {4, 0, 0}},
        {"linear with a NaN time takes the first key", linear, NAN, {0, 0, 0}},
        {"step just before a key", step, 0.99f, {0, 0, 0}},
        {"step at a key", step, 1, {2, 4, 6}},
        {"step late in the last span", step, 2.9f, {2, 4, 6}},
        {"cubic at its first key is the value, not a tangent", cubic, 0, {0}},
        {"cubic halfway uses both tangents", cubic, 1, {0}},
        {"cubic at its last key", cubic, 2, {1}},
        {"weights before their first key", weights, 0, {0, 1}},
        {"weights halfway", weights, 1.5f, {0.5f, 0.5f}},
    };
    for (const auto& c : cases) {
        auto got = At(c.curve, c.t);
        // The sizes are compared first because the loop indexes both vectors by the length of one.
        ASSERT_EQ(got.size(), c.want.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.want[i], 1e-5f) << c.what << " [" << i << "]";
    }
}

TEST(AnimationClip, RotationsSlerpTheShortWayAndSequentialSamplesMatchRandomOnes) {
    Quaternion q90 = glm::angleAxis(glm::radians(90.0f), Vector3(0, 1, 0));
    // The second key written as -q90 (the same rotation): the short way is still 45 degrees at halfway.
    auto rot = Curve(P::Rotation, I::Linear, 4, {0, 1}, {0, 0, 0, 1, -q90.x, -q90.y, -q90.z, -q90.w});
    auto v = At(rot, 0.5f);
    // Curve values are stored x, y, z, w, while the glm constructor takes w first.
    Quaternion q(v[3], v[0], v[1], v[2]);
    EXPECT_NEAR(glm::degrees(glm::angle(q)), 45.0f, 1e-3f);

    // A hint carried from sample to sample gives the same values as a fresh search.
    auto many = Curve(P::Translation, I::Linear, 3, {}, {});
    for (int k = 0; k < 50; ++k) {
        many.times.push_back(float(k) * 0.1f);
        // Squares give each span its own slope, so a sample taken from the wrong span shows up as
        // a wrong value.
        for (int i = 0; i < 3; ++i) many.values.push_back(float(k * k + i));
    }
    unsigned hint = 0;
    // Stays within a span, jumps ahead, goes backwards and ends in the last span, so a hint that
    // is stale in either direction gets tested.
    for (float t : {0.0f, 0.05f, 0.33f, 0.34f, 4.0f, 1.2f, 0.0f, 4.85f}) {
        float seq[3];
        Anim::Evaluate(many, t, seq, hint);
        // Exact comparison is right here: the same span and the same arithmetic must give the same
        // bits.
        EXPECT_EQ(std::vector<float>(seq, seq + 3), At(many, t)) << t;
    }
}

// Loop keeps the remainder, also for negative times: -0.5 of 2 becomes 1.5, and 4 of 2 becomes 0,
// not 2. PingPong mirrors every second pass, so 2.5 of 2 is 4 - 2.5 = 1.5. The remaining modes
// clamp to the clip. A zero length or an infinite time must yield 0, since a plain remainder would
// give NaN.
TEST(AnimationClip, WrapModes) {
    struct Case {
        WrapMode mode;
        float time, length, want;
    } cases[] = {
        {WrapMode::Once, 2.5f, 2, 2},        {WrapMode::ClampForever, 9, 2, 2},   {WrapMode::Default, -1, 2, 0},
        {WrapMode::Loop, 2.5f, 2, 0.5f},     {WrapMode::Loop, 4, 2, 0},           {WrapMode::Loop, -0.5f, 2, 1.5f},
        {WrapMode::PingPong, 2.5f, 2, 1.5f}, {WrapMode::PingPong, 4.5f, 2, 0.5f}, {WrapMode::PingPong, -0.5f, 2, 0.5f},
        {WrapMode::Loop, 1, 0, 0},           {WrapMode::Loop, INFINITY, 2, 0},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(Anim::WrapTime(c.time, c.length, c.mode), c.want)
            << "mode " << int(c.mode) << " at " << c.time << " of " << c.length;
}

class ClipFromModel : public AnimFixture {};

TEST_F(ClipFromModel, LeavesOutChannelsItCannotPlayAndSaysWhich) {
    // The first channel is sound and the eight after it each break one rule. Two xyz keys need 6
    // floats and get 4, a cubic scale needs 18 and gets 6, and three weights cannot be shared
    // evenly by two keys.
    auto* a = MakeAnimation("wave", {
                                        Slide(1, 2),
                                        {"Arm", "translation", "LINEAR", {1, 0}, {0, 0, 0, 1, 1, 1}},
                                        {"Arm", "translation", "LINEAR", {0, 1}, {0, 0, 0, 1}},
                                        {"Arm", "scale", "CUBICSPLINE", {0, 1}, {1, 1, 1, 1, 1, 1}},
                                        {"Arm", "rotation", "LINEAR", {0}, {0, 0, 0, NAN}},
                                        {"Arm", "pointer", "LINEAR", {0}, {0}},
                                        {"Arm", "scale", "BEZIER", {0}, {1, 1, 1}},
                                        {"Arm", "weights", "LINEAR", {}, {}},
                                        {"Arm", "weights", "STEP", {0, 9}, {1, 2, 3}},
                                    });
    auto clip = AnimationClip::FromModel(*a);
    EXPECT_EQ(clip->data()->curves.size(), 1u);
    // The last refused channel has a key at 9 s, which MakeAnimation counts in the model's length,
    // so 2 shows that the clip works out its own.
    EXPECT_FLOAT_EQ(clip->length(), 2) << "the length counts only the curves kept";
    EXPECT_EQ(log.Count("The animation 'wave' leaves out"), 8);
    for (const char* why : {"not ascending", "does not fit", "not numbers", "'pointer' is not animatable",
                            "'BEZIER' is unknown", "no keys"})
        EXPECT_TRUE(log.Contains(why)) << why;
    // The second clip shares the first one's curve data, so the refusals are not logged again and
    // the count stays at 8.
    auto again = AnimationClip::FromModel(*a);
    EXPECT_EQ(again->data(), clip->data()) << "keys are checked once and shared";
    EXPECT_EQ(log.Count("The animation 'wave' leaves out"), 8);
}

TEST_F(ClipFromModel, RotationKeysAreMadeUnitLength) {
    // A sloppy exporter: a doubled quaternion and an all-zero one.
    auto clip = AnimationClip::FromModel(
        *MakeAnimation("turn", {{"Arm", "rotation", "STEP", {0, 1}, {0, 0, 0, 2, 0, 0, 0, 0}}}));
    // (0, 0, 0, 2) is divided by its length to give (0, 0, 0, 1). The zero quaternion has no
    // direction to keep, so it becomes the identity instead of NaN.
    const auto& keys = clip->data()->curves.at(0).values;
    EXPECT_EQ(keys, (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1}));
}
