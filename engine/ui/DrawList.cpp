/*
 * Turns rectangles, images and text into textured quads, gathered as vertices, indices and
 * batches. DrawContext takes stage coordinates, scales them to screen pixels and passes them with
 * its current clip to DrawList. There AddRect cuts to the clip and AddQuad only rejects, and both
 * end in Emit, which appends the geometry. Quads are stored in call order, so later calls draw
 * over earlier ones. PushClip and PopClip must be paired around the calls they are to affect.
 */
#include "engine/ui/DrawList.h"

#include "engine/content/AssetKinds.h"
#include "engine/ui/DrawContext.h"
#include "engine/ui/FontAtlas.h"

#include <algorithm>
#include <cmath>

namespace Engine::UI {

// Colours are packed as RGBA with alpha in the low byte, and only that byte changes. 0xFF0000FF at
// alpha 0.5 gives 127.5, rounded to 128: 0xFF000080.
uint32_t WithAlpha(uint32_t rgba, float alpha) {
    float a = std::clamp(alpha, 0.0f, 1.0f) * float(rgba & 0xFF);
    return (rgba & 0xFFFFFF00u) | uint32_t(std::lround(a));
}

void DrawList::Clear() {
    vertices.clear();
    indices.clear();
    batches.clear();
}

void DrawList::Emit(const DrawTexture& tex, const float (&xy)[8], float u0, float v0, float u1, float v1,
                    uint32_t rgba) {
    // Only the last batch is tried, never an earlier one with the same texture, because joining
    // that would change the drawing order.
    if (batches.empty() || !(batches.back().texture == tex)) batches.push_back({tex, uint32_t(indices.size()), 0});
    auto base = uint32_t(vertices.size());
    vertices.push_back({xy[0], xy[1], u0, v0, rgba});
    vertices.push_back({xy[2], xy[3], u1, v0, rgba});
    vertices.push_back({xy[4], xy[5], u1, v1, rgba});
    vertices.push_back({xy[6], xy[7], u0, v1, rgba});
    // Two triangles share the diagonal from corner 0 to corner 2. With 4 vertices already stored,
    // the indices are 4, 5, 6, 4, 6, 7.
    for (uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(base + k);
    batches.back().indexCount += 6;
}

// Takes corners in the order top left, top right, bottom right, bottom left. Only the bounding box
// is tested: a quad partly inside the clip is emitted whole.
void DrawList::AddQuad(const DrawTexture& tex, const ClipRect& clip, const float (&xy)[8], float u0, float v0, float u1,
                       float v1, uint32_t rgba) {
    float minX = std::min(std::min(xy[0], xy[2]), std::min(xy[4], xy[6]));
    float maxX = std::max(std::max(xy[0], xy[2]), std::max(xy[4], xy[6]));
    float minY = std::min(std::min(xy[1], xy[3]), std::min(xy[5], xy[7]));
    float maxY = std::max(std::max(xy[1], xy[3]), std::max(xy[5], xy[7]));
    if (maxX <= clip.x0 || minX >= clip.x1 || maxY <= clip.y0 || minY >= clip.y1 || (rgba & 0xFF) == 0) return;
    Emit(tex, xy, u0, v0, u1, v1, rgba);
}

void DrawList::AddRect(const DrawTexture& tex, const ClipRect& clip, float x0, float y0, float x1, float y1, float u0,
                       float v0, float u1, float v1, uint32_t rgba) {
    // Written as a negated test so that NaN coordinates are rejected along with empty rectangles.
    if (!(x1 > x0 && y1 > y0) || (rgba & 0xFF) == 0) return;
    if (x1 <= clip.x0 || x0 >= clip.x1 || y1 <= clip.y0 || y0 >= clip.y1) return;
    // Cut to the clip, moving the uv by the same share.
    auto cut = [](float& a, float& b, float& ua, float& ub, float lo, float hi) {
        // Both lengths are taken before either end moves, so the second cut still uses the
        // original proportions. An edge from 0 to 10 with uv 0 to 1, cut to 2..8, gets uv 0.2 to
        // 0.8.
        float len = b - a, ulen = ub - ua;
        if (a < lo) ua += ulen * (lo - a) / len, a = lo;
        if (b > hi) ub -= ulen * (b - hi) / len, b = hi;
    };
    cut(x0, x1, u0, u1, clip.x0, clip.x1);
    cut(y0, y1, v0, v1, clip.y0, clip.y1);
    const float xy[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
    Emit(tex, xy, u0, v0, u1, v1, rgba);
}

// ---- DrawContext ----

namespace {

DrawTexture White() { return DrawTexture{0, {}}; }
constexpr float kWhiteUV = 1.0f / FontAtlas::kPageSize; // centre of the 2x2 white block

} // namespace

void DrawContext::Fill(float x, float y, float w, float h, uint32_t rgba) {
    if (!FontAtlas::Get()) return; // the white texel lives in the atlas
    float s = scale_;
    // All four corners share one uv, so the whole rectangle samples a single white point and
    // cutting it to the clip leaves the uv unchanged.
    list_.AddRect(White(), clip_, x * s, y * s, (x + w) * s, (y + h) * s, kWhiteUV, kWhiteUV, kWhiteUV, kWhiteUV, rgba);
}

void DrawContext::Image(const UITexture& tex, float x, float y, float w, float h, const float (&slice)[4],
                        uint32_t rgba) {
    auto* t = dynamic_cast<Texture2D*>(tex.nativeTexture().Get());
    if (!t || t->width() <= 0 || t->height() <= 0) return;
    // Page -1 marks a texture of its own rather than a font atlas page.
    DrawTexture dt{-1, tex.nativeTexture()};
    float s = scale_, tw = float(t->width()), th = float(t->height());
    bool nine = slice[0] + slice[2] > 0 || slice[1] + slice[3] > 0;
    if (!nine) {
        list_.AddRect(dt, clip_, x * s, y * s, (x + w) * s, (y + h) * s, 0, 0, 1, 1, rgba);
        return;
    }
    // Borders keep their pixel size (shrunk when the rectangle is smaller); the middle stretches.
    float l = slice[0], tp = slice[1], r = slice[2], b = slice[3];
    // Each axis shrinks by itself. With borders of 20 + 20 and a width of 30, fx is 0.75: the
    // borders become 15 each and the empty middle is dropped by AddRect. The floor of 1 avoids
    // dividing by zero on an axis without borders.
    float fx = std::min(1.0f, w / std::max(1.0f, l + r)), fy = std::min(1.0f, h / std::max(1.0f, tp + b));
    const float xs[4] = {x, x + l * fx, x + w - r * fx, x + w}, ys[4] = {y, y + tp * fy, y + h - b * fy, y + h};
    const float us[4] = {0, l / tw, 1 - r / tw, 1}, vs[4] = {0, tp / th, 1 - b / th, 1};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            list_.AddRect(dt, clip_, xs[i] * s, ys[j] * s, xs[i + 1] * s, ys[j + 1] * s, us[i], vs[j], us[i + 1],
                          vs[j + 1], rgba);
}

namespace {

struct Placed {
    Glyph glyph; // a copy: laid-out glyphs are read in order, the atlas's are scattered
    float penX;
    uint32_t rgba;
    bool bold, italic;
};

struct Line {
    size_t first = 0, count = 0; // into the glyph buffer
    float width = 0, ascent = 0, height = 0;
};

} // namespace

// Works in two passes: the first places glyphs into lines, the second aligns and emits them, since
// alignment needs the finished line widths and total height. Lines break between any two glyphs,
// not at word boundaries.
void DrawContext::Text(const std::vector<TextRun>& runs, const std::string& font, float x, float y, float w, float h,
                       AlignH align, AlignV valign, bool singleLine, float alpha) {
    FontAtlas* atlas = FontAtlas::Get(font);
    if (!atlas) return;
    float s = scale_, boxW = w * s;
    // Reused from label to label: layout allocates nothing once warm.
    static thread_local std::vector<Placed> placed;
    static thread_local std::vector<Line> lines;
    placed.clear();
    // One line exists from the start, so lines.back() is valid for the first glyph.
    lines.assign(1, Line{});
    for (const TextRun& run : runs) {
        float px = std::clamp(std::round(run.style.size * s), 1.0f, 256.0f);
        float ascent = atlas->Ascent(px), lineHeight = atlas->LineHeight(px);
        uint32_t rgba = WithAlpha(run.style.color, alpha);
        float extra = run.style.bold ? 1 : 0;
        for (size_t i = 0; i < run.text.size();) {
            uint32_t cp = NextCodepoint(run.text, i);
            if (cp == '\n') {
                if (!singleLine) lines.push_back({placed.size()});
                continue;
            }
            if (cp == '\r') continue;
            const Glyph& g = atlas->GlyphOf(cp, px);
            // The count test lets a glyph wider than the box stand alone on its line instead of
            // leaving an empty line before it.
            if (!singleLine && boxW > 0 && lines.back().width + g.advance > boxW && lines.back().count > 0)
                lines.push_back({placed.size()});
            Line& line = lines.back();
            placed.push_back({g, line.width, rgba, run.style.bold, run.style.italic});
            ++line.count;
            // Bold glyphs are drawn twice, one pixel apart, and the extra pixel of advance makes
            // room for that.
            line.width += g.advance + extra;
            line.ascent = std::max(line.ascent, ascent);
            line.height = std::max(line.height, lineHeight);
        }
    }
    float total = 0;
    for (auto& l : lines) total += l.height;
    float top = y * s;
    // Text of height 30 in a box of 50 starts 10 lower; text taller than the box gets a negative
    // offset and overhangs both edges equally.
    if (valign == AlignV::Middle)
        top += (h * s - total) / 2;
    else if (valign == AlignV::Bottom)
        top += h * s - total;
    for (auto& l : lines) {
        float left = x * s;
        if (align == AlignH::Center)
            left += (boxW - l.width) / 2;
        else if (align == AlignH::Right)
            left += boxW - l.width;
        // Rounded once per line from the largest ascent, so runs of different sizes share one
        // whole-pixel baseline.
        float baseline = std::floor(top + l.ascent + 0.5f);
        for (size_t k = l.first; k < l.first + l.count; ++k) {
            const Placed& p = placed[k];
            const Glyph& g = p.glyph;
            // Glyphs without a picture have already had their effect through the advance.
            if (g.w <= 0) continue;
            float gx = std::floor(left + p.penX + g.xoff + 0.5f), gy = baseline + g.yoff;
            DrawTexture tex{g.page, {}};
            for (int pass = 0; pass < (p.bold ? 2 : 1); ++pass) {
                float dx = float(pass);
                if (!p.italic) {
                    list_.AddRect(tex, clip_, gx + dx, gy, gx + dx + g.w, gy + g.h, g.u0, g.v0, g.u1, g.v1, p.rgba);
                    continue;
                }
                // The top edge leans right by a fifth of the height, 4 pixels for a glyph 20 high.
                // The result is no longer an upright rectangle, hence AddQuad.
                float skew = g.h * 0.2f;
                const float xy[8] = {gx + dx + skew, gy,      gx + dx + g.w + skew, gy, gx + dx + g.w, gy + g.h,
                                     gx + dx,        gy + g.h};
                list_.AddQuad(tex, clip_, xy, g.u0, g.v0, g.u1, g.v1, p.rgba);
            }
        }
        top += l.height;
    }
}

// The new clip can only narrow the current one, so nested clips stay within their parents.
void DrawContext::PushClip(float x, float y, float w, float h) {
    stack_.push_back(clip_);
    float s = scale_;
    clip_.x0 = std::max(clip_.x0, x * s), clip_.y0 = std::max(clip_.y0, y * s);
    clip_.x1 = std::min(clip_.x1, (x + w) * s), clip_.y1 = std::min(clip_.y1, (y + h) * s);
}

void DrawContext::PopClip() {
    // A surplus PopClip does nothing.
    if (stack_.empty()) return;
    clip_ = stack_.back();
    stack_.pop_back();
}

// Merely touching the clip's edge counts as outside, the same rule AddRect and AddQuad apply.
bool DrawContext::Visible(float x, float y, float w, float h) const {
    float s = scale_;
    return (x + w) * s > clip_.x0 && x * s < clip_.x1 && (y + h) * s > clip_.y0 && y * s < clip_.y1;
}

} // namespace Engine::UI
