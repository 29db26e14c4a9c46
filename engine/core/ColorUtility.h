#pragma once
// Colour conversions for scripts: HTML colour strings, HSV, grey and the
// sRGB transfer. Colours are RGBA, each channel 0..1 (x, y, z, w).
#include "engine/core/Transform.h"

#include <optional>
#include <string>
#include <string_view>

namespace Engine::ColorUtility {

// "#RGB", "#RGBA", "#RRGGBB", "#RRGGBBAA" (hex digits of either case) or a
// colour name ("red", "cyan", "grey", ...; any case); nothing otherwise.
std::optional<Vector4> ParseHtmlString(std::string_view text);
// "RRGGBB" and "RRGGBBAA", upper-case, channels clamped and rounded.
std::string ToHtmlStringRGB(const Vector4& c);
std::string ToHtmlStringRGBA(const Vector4& c);

// Hue, saturation and value each 0..1 (hue wraps); alpha is 1.
Vector4 HSVToRGB(float h, float s, float v);
// (h, s, v) of the colour's red, green and blue.
Vector3 RGBToHSV(const Vector4& c);
// Perceived brightness of red, green and blue.
float Grayscale(const Vector4& c);
// sRGB-encoded to linear light and back; alpha unchanged.
Vector4 GammaToLinear(const Vector4& c);
Vector4 LinearToGamma(const Vector4& c);

} // namespace Engine::ColorUtility
