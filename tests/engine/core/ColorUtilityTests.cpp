// HTML colour strings, HSV both ways, grey and the sRGB transfer.
#include "engine/core/ColorUtility.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace Engine;
namespace CU = Engine::ColorUtility;

namespace {

// Checks the colour helpers against tables of inputs and expected results. Parsing runs over
// accepted and refused strings, writing is checked digit by digit and then fed back through the
// parser, and HSV values go to RGB and back. Vectors are compared by their largest component
// difference, so alpha counts as much as the other three and one component out of tolerance fails
// the match.
bool Near(const Vector4& a, const Vector4& b, float eps = 1e-3f) {
    const Vector4 d = glm::abs(a - b);
    return std::max({d.x, d.y, d.z, d.w}) < eps;
}

} // namespace

TEST(ColorUtilityTest, ParsesHtmlStringsAndRefusesTheRest) {
    const struct {
        const char* text;
        Vector4 colour;
    } good[] = {
        {"#F00", {1, 0, 0, 1}},
        {"#0f08", {0, 1, 0, 0x88 / 255.0f}},
        {"#3366CC", {0.2f, 0.4f, 0.8f, 1}},
        {"#3366cc80", {0.2f, 0.4f, 0.8f, 128 / 255.0f}},
        {"red", {1, 0, 0, 1}},
        {"Grey", {128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1}},
        {"ORANGE", {1, 165 / 255.0f, 0, 1}},
    };
    for (const auto& g : good) {
        auto c = CU::ParseHtmlString(g.text);
        // Stops before the dereference below when a string was refused.
        ASSERT_TRUE(c) << g.text;
        EXPECT_TRUE(Near(*c, g.colour)) << g.text;
    }
    // The digit counts 0, 2, 5 and 7 are all refused, as are a missing '#', a longer word that
    // starts with a name, and spaces at either end.
    for (const char* bad : {"", "#", "#12", "#12345", "#1234567", "#GG0000", "F00", "reddish", " red", "#F00 "})
        EXPECT_FALSE(CU::ParseHtmlString(bad)) << "'" << bad << "'";
}

TEST(ColorUtilityTest, WritesHtmlStringsClampedAndRounded) {
    EXPECT_EQ(CU::ToHtmlStringRGB({0.2f, 0.4f, 0.8f, 0.5f}), "3366CC");
    // Alpha 0.5 * 255 = 127.5 rounds up to 128, which is 80 in hex.
    EXPECT_EQ(CU::ToHtmlStringRGBA({0.2f, 0.4f, 0.8f, 0.5f}), "3366CC80");
    // Below the range gives 00, above it gives FF, and NaN counts as 0.
    EXPECT_EQ(CU::ToHtmlStringRGBA({-1, 2, NAN, 1}), "00FF00FF");
    auto back = CU::ParseHtmlString("#" + CU::ToHtmlStringRGBA({0.1f, 0.6f, 0.3f, 0.9f}));
    ASSERT_TRUE(back);
    // 0.1 * 255 = 25.5 sits midway between two bytes, so the error reaches about 0.00196, more
    // than Near's default tolerance.
    EXPECT_TRUE(Near(*back, {0.1f, 0.6f, 0.3f, 0.9f}, 0.5f / 255 + 1e-6f)) << "within half a step of 8 bits";
}

TEST(ColorUtilityTest, HsvBothWaysGreyAndGamma) {
    const struct {
        float h, s, v;
        Vector4 rgb;
    } cases[] = {
        {0, 1, 1, {1, 0, 0, 1}},
        {1.0f / 3, 1, 1, {0, 1, 0, 1}},
        {2.0f / 3, 1, 1, {0, 0, 1, 1}},
        {0.5f, 0.5f, 0.8f, {0.4f, 0.8f, 0.8f, 1}},
        {0.75f, 1, 0.5f, {0.25f, 0, 0.5f, 1}},
        {0, 0, 0.3f, {0.3f, 0.3f, 0.3f, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(Near(CU::HSVToRGB(c.h, c.s, c.v), c.rgb)) << c.h << " " << c.s << " " << c.v;
        const Vector3 hsv = CU::RGBToHSV(c.rgb);
        EXPECT_TRUE(Near(CU::HSVToRGB(hsv.x, hsv.y, hsv.z), c.rgb)) << "round trip of " << c.h;
        // A grey has no hue of its own, so only the colour must survive the round trip there.
        if (c.s > 0) {
            EXPECT_NEAR(hsv.x, c.h, 1e-4f);
        }
    }
    EXPECT_TRUE(Near(CU::HSVToRGB(1.0f, 1, 1), {1, 0, 0, 1})) << "hue wraps";
    EXPECT_EQ(CU::RGBToHSV({0, 0, 0, 1}), Vector3(0, 0, 0));

    EXPECT_NEAR(CU::Grayscale({1, 1, 1, 1}), 1, 1e-5f);
    EXPECT_NEAR(CU::Grayscale({0, 1, 0, 1}), 0.587f, 1e-5f);
    const Vector4 mid(0.5f, 0.5f, 0.5f, 0.25f);
    EXPECT_NEAR(CU::GammaToLinear(mid).x, 0.2140f, 1e-3f);
    EXPECT_EQ(CU::GammaToLinear(mid).w, 0.25f) << "alpha is not a colour channel";
    EXPECT_TRUE(Near(CU::LinearToGamma(CU::GammaToLinear(mid)), mid));
}
