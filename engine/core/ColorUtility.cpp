/*
 * Converts RGBA colours between float channels, HTML strings, HSV and linear light. Parsing sends
 * text that starts with '#' to the hex reader and looks up everything else in a constant name
 * table; a failed parse gives nullopt, not a default colour. Both string writers share one routine
 * that turns each channel into a byte. The functions keep no changing state, so calls need no
 * order.
 */
#include "engine/core/ColorUtility.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace Engine::ColorUtility {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<Vector4> ParseHex(std::string_view hex) {
    const size_t n = hex.size();
    // With one or two digits per channel, only these lengths give three or four whole channels;
    // the loop below relies on it to stay inside the text.
    if (n != 3 && n != 4 && n != 6 && n != 8) return std::nullopt;
    const bool shortForm = n <= 4;
    const size_t channels = shortForm ? n : n / 2;
    // Alpha starts at 1 and keeps that value when the text has only three channels.
    Vector4 out(0, 0, 0, 1);
    for (size_t i = 0; i < channels; ++i) {
        int hi = HexDigit(hex[shortForm ? i : 2 * i]), lo = HexDigit(hex[shortForm ? i : 2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out[int(i)] = float(hi * 16 + lo) / 255.0f; // "#F00": F doubles to FF
    }
    return out;
}

struct Named {
    const char* name;
    Vector4 colour;
};

// The names story scripts use most, with the values the HTML colour names have.
const Named kNames[] = {
    {"red", {1, 0, 0, 1}},
    {"cyan", {0, 1, 1, 1}},
    {"blue", {0, 0, 1, 1}},
    {"darkblue", {0, 0, 160 / 255.0f, 1}},
    {"lightblue", {173 / 255.0f, 216 / 255.0f, 230 / 255.0f, 1}},
    {"purple", {128 / 255.0f, 0, 128 / 255.0f, 1}},
    {"yellow", {1, 1, 0, 1}},
    {"lime", {0, 1, 0, 1}},
    {"fuchsia", {1, 0, 1, 1}},
    {"magenta", {1, 0, 1, 1}},
    {"white", {1, 1, 1, 1}},
    {"silver", {192 / 255.0f, 192 / 255.0f, 192 / 255.0f, 1}},
    {"grey", {128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1}},
    {"gray", {128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1}},
    {"black", {0, 0, 0, 1}},
    {"orange", {1, 165 / 255.0f, 0, 1}},
    {"brown", {165 / 255.0f, 42 / 255.0f, 42 / 255.0f, 1}},
    {"maroon", {128 / 255.0f, 0, 0, 1}},
    {"green", {0, 128 / 255.0f, 0, 1}},
    {"olive", {128 / 255.0f, 128 / 255.0f, 0, 1}},
    {"navy", {0, 0, 128 / 255.0f, 1}},
    {"teal", {0, 128 / 255.0f, 128 / 255.0f, 1}},
    {"aqua", {0, 1, 1, 1}},
    {"pink", {1, 192 / 255.0f, 203 / 255.0f, 1}},
    {"transparent", {0, 0, 0, 0}},
};

// NaN becomes 0 first, since clamp would let it through to lround. Halves round up: 0.5 gives
// 127.5, then 128, written "80".
int Byte(float c) { return int(std::lround(std::clamp(std::isnan(c) ? 0.0f : c, 0.0f, 1.0f) * 255.0f)); }

std::string Hex(const Vector4& c, int channels) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < channels; ++i) {
        const int v = Byte(c[i]);
        out.push_back(digits[v >> 4]);
        out.push_back(digits[v & 15]);
    }
    return out;
}

// Values at or below the threshold, negatives included, take the straight line, so pow never gets
// a negative base.
float ToLinear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
float ToGamma(float c) { return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1 / 2.4f) - 0.055f; }

} // namespace

std::optional<Vector4> ParseHtmlString(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (text.front() == '#') return ParseHex(text.substr(1));
    for (const Named& n : kNames) {
        const std::string_view name = n.name;
        // The size test comes first because equal reads as many characters of the text as the name
        // has. Only the text is lowered, so table names must be lower-case.
        if (name.size() == text.size() && std::equal(name.begin(), name.end(), text.begin(), [](char a, char b) {
                return a == std::tolower(static_cast<unsigned char>(b));
            }))
            return n.colour;
    }
    return std::nullopt;
}

std::string ToHtmlStringRGB(const Vector4& c) { return Hex(c, 3); }
std::string ToHtmlStringRGBA(const Vector4& c) { return Hex(c, 4); }

Vector4 HSVToRGB(float h, float s, float v) {
    // Keeps the fraction, so -0.25 becomes 0.75 and 1 becomes 0.
    h = std::isfinite(h) ? h - std::floor(h) : 0;
    s = std::clamp(s, 0.0f, 1.0f);
    const float sector = h * 6, f = sector - std::floor(sector);
    const float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    // A tiny negative hue can round up to exactly 1, making the sector 6; the remainder brings it
    // back to red. Hue 0.5 at full s and v gives sector 3 and (0, 1, 1), cyan.
    switch (int(sector) % 6) {
    case 0: return {v, t, p, 1};
    case 1: return {q, v, p, 1};
    case 2: return {p, v, t, 1};
    case 3: return {p, q, v, 1};
    case 4: return {t, p, v, 1};
    default: return {v, p, q, 1};
    }
}

Vector3 RGBToHSV(const Vector4& c) {
    const float mx = std::max({c.x, c.y, c.z}), mn = std::min({c.x, c.y, c.z}), d = mx - mn;
    // Leaves before the division by mx below; written as a negation so that a NaN maximum leaves
    // too.
    if (!(mx > 0)) return {0, 0, 0};
    float h = 0;
    // Greys have no spread: hue stays 0 and nothing is divided by zero.
    if (d > 0) {
        if (mx == c.x)
            h = (c.y - c.z) / d;
        else if (mx == c.y)
            h = 2 + (c.z - c.x) / d;
        else
            h = 4 + (c.x - c.y) / d;
        h /= 6;
        // Magenta (1, 0, 1) gives -1/6 here, which wraps to 5/6.
        if (h < 0) h += 1;
    }
    return {h, d / mx, mx};
}

// The weights add up to 1, so a grey keeps its value.
float Grayscale(const Vector4& c) { return 0.299f * c.x + 0.587f * c.y + 0.114f * c.z; }

Vector4 GammaToLinear(const Vector4& c) { return {ToLinear(c.x), ToLinear(c.y), ToLinear(c.z), c.w}; }
Vector4 LinearToGamma(const Vector4& c) { return {ToGamma(c.x), ToGamma(c.y), ToGamma(c.z), c.w}; }

} // namespace Engine::ColorUtility
