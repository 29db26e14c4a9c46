/*
 * Draws small pictures in memory and encodes them as PNG. Shapes and glyphs are reduced to a
 * coverage per pixel, and Blend is the one place where a colour is laid over what is already
 * there, so later calls cover earlier ones. Pixels stay as floats until Png rounds them to bytes,
 * which keeps stacked layers from gathering rounding errors.
 */
#include "demo/generator/Picture.h"

#include "engine/render/Graphics.h"
#include "engine/ui/FontAtlas.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Parlor::Demo {

using Engine::UI::FontAtlas;

namespace {

FontAtlas& Font() {
    FontAtlas* font = FontAtlas::Get();
    if (!font) throw std::runtime_error("no CJK font for the name plates: install fonts-noto-cjk (Noto Sans CJK)");
    return *font;
}

// Coverage of a pixel centre at signed distance d outside a shape's edge.
float Edge(float d) { return std::clamp(0.5f - d, 0.0f, 1.0f); }

} // namespace

Canvas::Canvas(int width, int height, Rgba fill) : width_(width), height_(height) {
    pixels_.resize(size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < pixels_.size(); i += 4) std::copy(fill.begin(), fill.end(), pixels_.begin() + long(i));
}

void Canvas::Blend(int x, int y, Rgba c, float coverage) {
    // Clipping here lets shapes and text hang over the border without checks of their own.
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || coverage <= 0) return;
    float* p = &pixels_[(size_t(y) * size_t(width_) + size_t(x)) * 4];
    float a = c[3] * std::min(coverage, 1.0f);
    // Source-over for straight alpha: the colour sum is divided by the resulting alpha.
    // Half-covered white on opaque black gives 0.5 grey at alpha 1; on an empty pixel it stays
    // pure white at alpha 0.5, with no dark fringe.
    float out = a + p[3] * (1 - a);
    for (int k = 0; k < 3; ++k) p[k] = out > 0 ? (c[size_t(k)] * a + p[k] * p[3] * (1 - a)) / out : 0;
    p[3] = out;
}

void Canvas::RoundRect(float x0, float y0, float x1, float y1, float r, Rgba colour) {
    for (int y = int(y0); y <= int(y1); ++y)
        for (int x = int(x0); x <= int(x1); ++x) {
            float px = float(x) + 0.5f, py = float(y) + 0.5f;
            // Distance to the inner rectangle, shrunk by r on each side; it is 0 within. With x0 =
            // 1 and r = 14 the inner edge is at 15, so the pixel centre 1.5 has dx = 13.5, and
            // 13.5 - 14 = -0.5 gives full coverage.
            float dx = std::max({x0 + r - px, px - (x1 - r), 0.0f});
            float dy = std::max({y0 + r - py, py - (y1 - r), 0.0f});
            Blend(x, y, colour, Edge(std::sqrt(dx * dx + dy * dy) - r));
        }
}

void Canvas::Disc(float cx, float cy, float radius, Rgba colour) {
    for (int y = int(cy - radius - 1); y <= int(cy + radius + 1); ++y)
        for (int x = int(cx - radius - 1); x <= int(cx + radius + 1); ++x)
            Blend(x, y, colour, Edge(std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy) - radius));
}

float Canvas::Text(const std::string& utf8, float size, float x, float baseline, Rgba colour) {
    FontAtlas& font = Font();
    float pen = x;
    for (size_t i = 0; i < utf8.size();) {
        // NextCodepoint moves i past the bytes it reads, which is why the loop has no step of its
        // own.
        const auto& g = font.GlyphOf(Engine::UI::NextCodepoint(utf8, i), size);
        const auto& page = font.Page(g.page);
        // The atlas stores texture coordinates from 0 to 1; scaled by the page size they become
        // the texel where the glyph's bitmap starts.
        int sx = int(std::lround(g.u0 * FontAtlas::kPageSize)), sy = int(std::lround(g.v0 * FontAtlas::kPageSize));
        int ox = int(std::lround(pen + g.xoff)), oy = int(std::lround(baseline + g.yoff));
        for (int row = 0; row < int(g.h); ++row)
            for (int col = 0; col < int(g.w); ++col) {
                uint8_t cover = page[size_t(sy + row) * FontAtlas::kPageSize + size_t(sx + col)];
                Blend(ox + col, oy + row, colour, float(cover) / 255.0f);
            }
        pen += g.advance;
    }
    return pen - x;
}

float Canvas::TextWidth(const std::string& utf8, float size) {
    FontAtlas& font = Font();
    float w = 0;
    // Sums the same advances that Text moves its pen by, so centring agrees with what is drawn.
    for (size_t i = 0; i < utf8.size();) w += font.GlyphOf(Engine::UI::NextCodepoint(utf8, i), size).advance;
    return w;
}

void Canvas::CentredText(const std::string& utf8, float size, float cx, float cy, Rgba colour) {
    float ascent = Font().Ascent(size);
    Text(utf8, size, cx - TextWidth(utf8, size) / 2, cy + ascent * 0.4f, colour);
}

std::vector<uint8_t> Canvas::Png() const {
    std::vector<uint8_t> rgba(pixels_.size());
    for (size_t i = 0; i < pixels_.size(); ++i)
        rgba[i] = uint8_t(std::lround(std::clamp(pixels_[i], 0.0f, 1.0f) * 255.0f));
    std::vector<uint8_t> png;
    std::string error;
    if (!Engine::Render::EncodePng(rgba.data(), width_, height_, png, error))
        throw std::runtime_error("PNG encoding failed: " + error);
    return png;
}

} // namespace Parlor::Demo
