#pragma once
// Pictures drawn by the content generator: an RGBA8 canvas with
// anti-aliased shapes and text rasterised from the UI's CJK font, so Chinese
// and English names come out as real glyph pixels.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Parlor::Demo {

using Rgba = std::array<float, 4>; // straight alpha, 0..1

class Canvas {
public:
    Canvas(int width, int height, Rgba fill = {0, 0, 0, 0});
    int width() const { return width_; }
    int height() const { return height_; }

    // Blends `colour` over the pixel with the given coverage (0..1).
    void Blend(int x, int y, Rgba colour, float coverage);
    void RoundRect(float x0, float y0, float x1, float y1, float radius, Rgba colour);
    void Disc(float cx, float cy, float radius, Rgba colour);
    // Text with its pen starting at x on the baseline y; returns the advance.
    // Throws when the font cannot be opened.
    float Text(const std::string& utf8, float size, float x, float baseline, Rgba colour);
    // Text centred on cx, with the line's middle (ascent/2 above the baseline) at cy.
    void CentredText(const std::string& utf8, float size, float cx, float cy, Rgba colour);
    static float TextWidth(const std::string& utf8, float size);

    std::vector<uint8_t> Png() const;

private:
    int width_, height_;
    std::vector<float> pixels_; // RGBA, straight alpha
};

} // namespace Parlor::Demo
