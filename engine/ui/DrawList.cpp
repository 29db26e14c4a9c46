#include "engine/ui/DrawList.h"

#include "engine/content/AssetKinds.h"
#include "engine/ui/DrawContext.h"
#include "engine/ui/FontAtlas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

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
    DrawVertex* v = BeginQuads(tex, 1);
    v[0] = {xy[0], xy[1], u0, v0, rgba};
    v[1] = {xy[2], xy[3], u1, v0, rgba};
    v[2] = {xy[4], xy[5], u1, v1, rgba};
    v[3] = {xy[6], xy[7], u0, v1, rgba};
    Commit(1);
}

DrawVertex* DrawList::BeginQuads(const DrawTexture& tex, size_t n) {
    if (batches.empty() || !(batches.back().texture == tex)) batches.push_back({tex, uint32_t(indices.size()), 0});
    open_ = vertices.size();
    return vertices.Grow(n * 4);
}

void DrawList::Commit(size_t written) {
    vertices.Truncate(open_ + written * 4);
    if (written == 0) {
        if (batches.back().indexCount == 0) batches.pop_back(); // opened for nothing
        return;
    }
    auto base = uint32_t(open_);
    uint32_t* idx = indices.Grow(written * 6);
    for (size_t q = 0; q < written; ++q, base += 4, idx += 6) {
        idx[0] = base, idx[1] = base + 1, idx[2] = base + 2;
        idx[3] = base, idx[4] = base + 2, idx[5] = base + 3;
    }
    batches.back().indexCount += uint32_t(written * 6);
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

// Page 0 of the last batch's atlas when it is one (every atlas has the white
// block), so fills between labels of another font stay in their batch.
DrawTexture White(const DrawList& list, const FontAtlas* fallback) {
    if (!list.batches.empty() && list.batches.back().texture.atlasPage == 0) return list.batches.back().texture;
    return DrawTexture{0, {}, fallback};
}
constexpr float kWhiteUV = 1.0f / FontAtlas::kPageSize; // centre of the 2x2 white block

} // namespace

void DrawContext::Fill(float x, float y, float w, float h, uint32_t rgba) {
    const FontAtlas* atlas = FontAtlas::Get();
    if (!atlas) return; // the white texel lives in the atlas
    float s = scale_;
    list_.AddRect(White(list_, atlas), clip_, x * s, y * s, (x + w) * s, (y + h) * s, kWhiteUV, kWhiteUV, kWhiteUV,
                  kWhiteUV, rgba);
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

constexpr float kInf = std::numeric_limits<float>::infinity();

struct Line {
    size_t first = 0, count = 0; // into the laid-out glyphs (those with a bitmap)
    bool started = false;        // holds a character, inked or not
    // Every glyph so far got this line's ascent at its baseline (no taller
    // run joined after it), so top-aligned text needs no second pass.
    bool uniform = true;
    float width = 0, ascent = 0, height = 0;
    float top = 0; // the sum of the lines' heights above it
    // Where its bitmaps reach: x from the line's start, y from its baseline.
    float x0 = kInf, x1 = -kInf, y0 = kInf, y1 = -kInf;
};

// Lays runs out into lines at `first` (x from the line's start, baselines as
// for top alignment) and returns how many glyphs it wrote. The line being
// filled is a local, so its pen and metrics stay in registers.
size_t BreakLines(std::span<const TextSpan> runs, FontAtlas& atlas, float s, float boxW, bool singleLine,
                  LaidGlyph* first, std::vector<Line>& lines, bool& styled) {
    LaidGlyph* o = first;
    const bool wrap = !singleLine && boxW > 0;
    Line line;
    auto close = [&] {
        line.count = size_t(o - first) - line.first;
        lines.push_back(line);
    };
    auto next = [&] { // the line below, whose top follows from this one's final height
        close();
        float top = line.top + line.height;
        line = Line{size_t(o - first)};
        line.top = top;
    };
    for (const TextSpan& run : runs) {
        float px = std::clamp(std::round(run.style.size * s), 1.0f, 256.0f);
        const int ipx = int(px);
        const float ascent = atlas.Ascent(px), lineHeight = atlas.LineHeight(px);
        const uint32_t rgba = run.style.color;
        const bool bold = run.style.bold, italic = run.style.italic;
        styled = styled || bold || italic;
        const float extra = bold ? 1 : 0;
        const char* text = run.text.data();
        const size_t n = run.text.size();
        bool sized = false; // the line holds this run's ascent and height
        auto size = [&] {
            if (ascent > line.ascent)
                line.uniform = line.uniform && size_t(o - first) == line.first, line.ascent = ascent;
            line.height = std::max(line.height, lineHeight);
            sized = true;
        };
        for (size_t i = 0; i < n;) {
            uint32_t cp = uint8_t(text[i]);
            if (cp < 0x80) {
                ++i;
                if (cp == '\n') {
                    if (singleLine) continue;
                    if (!line.started && !sized) size(); // a blank line is as tall as its run's lines
                    next(), sized = false;
                    continue;
                }
                if (cp == '\r') continue;
            } else {
                cp = NextCodepoint(run.text, i);
            }
            const PackedGlyph& g = atlas.Packed(cp, ipx);
            if (wrap && line.width + g.advance > boxW && line.started) next(), sized = false;
            if (!sized) size();
            // x holds the pen until the line's alignment is known; an empty bitmap (a space) only advances.
            if (g.w > 0) {
                const float gx = line.width + float(g.xoff), gy = g.yoff, gw = g.w, gh = g.h;
                constexpr float t = FontAtlas::kTexel;
                *o++ = LaidGlyph{gx,
                                 line.top + line.ascent,
                                 gy,
                                 gw,
                                 gh,
                                 float(g.x) * t,
                                 float(g.y) * t,
                                 float(g.x + g.w) * t,
                                 float(g.y + g.h) * t,
                                 rgba,
                                 g.page,
                                 bold,
                                 italic};
                line.x0 = std::min(line.x0, gx), line.x1 = std::max(line.x1, gx + gw);
                line.y0 = std::min(line.y0, gy), line.y1 = std::max(line.y1, gy + gh);
            }
            line.started = true;
            line.width += g.advance + extra;
        }
    }
    close();
    return size_t(o - first);
}

// Aligns the lines in a boxW x boxH box (screen pixels) and returns where
// the glyphs reach.
TextLayout::Extent PlaceLines(const std::vector<Line>& lines, PodArray<LaidGlyph>& out, float boxW, float boxH,
                              AlignH align, AlignV valign) {
    float total = 0;
    for (auto& l : lines) total += l.height;
    float top = 0;
    if (valign == AlignV::Middle)
        top += (boxH - total) / 2;
    else if (valign == AlignV::Bottom)
        top += boxH - total;
    TextLayout::Extent e{kInf, kInf, -kInf, -kInf};
    for (auto& l : lines) {
        float left = 0;
        if (align == AlignH::Center)
            left += (boxW - l.width) / 2;
        else if (align == AlignH::Right)
            left += boxW - l.width;
        float baseline = top + l.ascent;
        // Left- and top-aligned glyphs already stand where they belong.
        if (left != 0 || valign != AlignV::Top || !l.uniform)
            for (size_t k = l.first; k < l.first + l.count; ++k) out[k].x += left, out[k].baseline = baseline;
        if (l.count) {
            e.x0 = std::min(e.x0, left + l.x0), e.x1 = std::max(e.x1, left + l.x1);
            e.y0 = std::min(e.y0, baseline + l.y0), e.y1 = std::max(e.y1, baseline + l.y1);
        }
        top += l.height;
    }
    return e;
}

} // namespace

void DrawContext::LayoutText(std::span<const TextSpan> runs, FontAtlas& atlas, float w, float h, AlignH align,
                             AlignV valign, bool singleLine, TextLayout& layout) const {
    layout.drawn.seen = layout.drawn.valid = false;
    layout.atlas = &atlas;
    static thread_local std::vector<Line> lines; // reused: layout allocates nothing once warm
    lines.clear();
    size_t bytes = 0;
    for (const TextSpan& run : runs) bytes += run.text.size();
    // At most one glyph per byte; what is not written is cut off.
    PodArray<LaidGlyph>& out = layout.glyphs;
    out.clear();
    layout.styled = false;
    LaidGlyph* first = out.Grow(bytes);
    out.Truncate(BreakLines(runs, atlas, scale_, w * scale_, singleLine, first, lines, layout.styled));
    layout.extent = PlaceLines(lines, out, w * scale_, h * scale_, align, valign);
}

namespace {

// The open run of glyph quads in a draw list: quads on one atlas page are
// written straight into the list, a page change starts another run.
struct QuadRun {
    DrawList& list;
    size_t room; // quads asked for per run: the most the text can make
    const FontAtlas* atlas;
    DrawVertex* v = nullptr;
    size_t written = 0;
    int page = -1, runs = 0;
    bool cut = false; // a glyph went the general way (cut, slanted or clear)

    void Close() {
        if (v) list.Commit(written), v = nullptr, page = -1;
    }
    void Put(int onPage, float x0, float y0, float x1, float y1, const LaidGlyph& g, uint32_t rgba) {
        if (!v || page != onPage || written == room) {
            if (v) list.Commit(written);
            page = onPage, written = 0, ++runs;
            v = list.BeginQuads(DrawTexture{page, {}, atlas}, room);
        }
        DrawVertex* q = v + written * 4;
        q[0] = {x0, y0, g.u0, g.v0, rgba};
        q[1] = {x1, y0, g.u1, g.v0, rgba};
        q[2] = {x1, y1, g.u1, g.v1, rgba};
        q[3] = {x0, y1, g.u0, g.v1, rgba};
        ++written;
    }
};

// A glyph that is slanted, cut by the clip or clear.
void PutGeneral(QuadRun& run, const ClipRect& c, const LaidGlyph& g, float x0, float y0, float x1, float y1,
                uint32_t rgba) {
    run.Close();
    run.cut = true;
    DrawTexture tex{g.page, {}, run.atlas};
    if (!g.italic) {
        run.list.AddRect(tex, c, x0, y0, x1, y1, g.u0, g.v0, g.u1, g.v1, rgba);
        return;
    }
    float skew = g.h * 0.2f;
    const float xy[8] = {x0 + skew, y0, x1 + skew, y0, x1, y1, x0, y1};
    run.list.AddQuad(tex, c, xy, g.u0, g.v0, g.u1, g.v1, rgba);
}

// Writes laid-out glyphs with their box at screen point (left, top). Unless
// kTested, every glyph is known to be plain and inside the clip.
template <bool kTested>
void PutGlyphs(QuadRun& run, const PodArray<LaidGlyph>& glyphs, float left, float top, float alpha, const ClipRect& c) {
    uint32_t runColor = 0, faded = 0; // the last run colour and its faded form
    bool fade = !(alpha >= 1), seen = false;
    float lastBaseline = std::numeric_limits<float>::quiet_NaN(), rowY = 0; // and its rounded screen row
    for (const LaidGlyph& g : glyphs) {
        uint32_t rgba = g.rgba;
        if (fade) {
            if (!seen || rgba != runColor) runColor = rgba, faded = WithAlpha(rgba, alpha), seen = true;
            rgba = faded;
        }
        if (!(g.baseline == lastBaseline)) lastBaseline = g.baseline, rowY = std::floor(top + g.baseline + 0.5f);
        float gx = std::floor(left + g.x + 0.5f), gy = rowY + g.yoff;
        if constexpr (!kTested) {
            if ((rgba & 0xFF) == 0)
                run.Close(), run.cut = true;
            else
                run.Put(g.page, gx, gy, gx + g.w, gy + g.h, g, rgba);
            continue;
        }
        for (int pass = 0; pass < (g.bold ? 2 : 1); ++pass) {
            float x0 = gx + float(pass), x1 = x0 + g.w, y0 = gy, y1 = gy + g.h;
            if (g.italic || x0 < c.x0 || y0 < c.y0 || x1 > c.x1 || y1 > c.y1 || (rgba & 0xFF) == 0)
                PutGeneral(run, c, g, x0, y0, x1, y1, rgba);
            else
                run.Put(g.page, x0, y0, x1, y1, g, rgba);
        }
    }
}

// True when plain laid-out text at (left, top) lies inside the clip with two
// pixels to spare for rounding, at coordinates small enough to round finely.
bool WellInside(const TextLayout& layout, float left, float top, const ClipRect& c) {
    const TextLayout::Extent& e = layout.extent;
    float x0 = left + e.x0 - 2, x1 = left + e.x1 + 2, y0 = top + e.y0 - 2, y1 = top + e.y1 + 2;
    constexpr float kFar = 1e6f;
    return !layout.styled && x0 >= c.x0 && x1 <= c.x1 && y0 >= c.y0 && y1 <= c.y1 && x0 > -kFar && y0 > -kFar &&
           x1 < kFar && y1 < kFar;
}

} // namespace

void DrawContext::DrawText(TextLayout& layout, float x, float y, float alpha) {
    float left = x * scale_, top = y * scale_;
    const ClipRect c = clip_;
    TextLayout::Drawn& drawn = layout.drawn;
    bool again = drawn.seen && drawn.x == left && drawn.y == top && drawn.alpha == alpha && drawn.clip == c;
    if (again && drawn.valid) {
        size_t n = drawn.vertices.size() / 4;
        if (n == 0) return;
        std::memcpy(list_.BeginQuads(DrawTexture{drawn.page, {}, layout.atlas}, n), drawn.vertices.data(),
                    n * 4 * sizeof(DrawVertex));
        list_.Commit(n);
        return;
    }
    size_t firstVertex = list_.vertices.size();
    QuadRun run{list_, layout.glyphs.size() * 2, layout.atlas};
    if (WellInside(layout, left, top, c))
        PutGlyphs<false>(run, layout.glyphs, left, top, alpha, c);
    else
        PutGlyphs<true>(run, layout.glyphs, left, top, alpha, c);
    int page = run.page;
    run.Close();
    // Drawn at the same place twice, on one page and nothing cut: the next
    // frame there copies these (text that moves or fades every frame never
    // pays for the copy).
    drawn.seen = true, drawn.x = left, drawn.y = top, drawn.alpha = alpha, drawn.clip = c;
    drawn.valid = again && !run.cut && run.runs <= 1;
    if (!drawn.valid) return;
    drawn.page = page;
    drawn.vertices.assign(list_.vertices.begin() + firstVertex, list_.vertices.end());
}

void DrawContext::Text(std::initializer_list<TextSpan> runs, const std::string& font, float x, float y, float w,
                       float h, AlignH align, AlignV valign, bool singleLine, float alpha) {
    FontAtlas* atlas = FontAtlas::Get(font);
    if (!atlas) return;
    static thread_local TextLayout scratch;
    LayoutText(std::span(runs.begin(), runs.size()), *atlas, w, h, align, valign, singleLine, scratch);
    DrawText(scratch, x, y, alpha);
}

DrawContext::LineSize DrawContext::MeasureLine(FontAtlas& atlas, std::string_view text, float size, float scale) {
    float s = scale > 0 ? scale : 1;
    float px = std::clamp(std::round(size * s), 1.0f, 256.0f);
    LineSize out{0, atlas.Ascent(px) / s, atlas.LineHeight(px) / s};
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = NextCodepoint(text, i);
        if (cp != '\n' && cp != '\r') out.width += atlas.Packed(cp, int(px)).advance;
    }
    out.width /= s;
    return out;
}

void DrawContext::Transform(size_t mark, float pivotX, float pivotY, float sx, float sy, float degrees) {
    float px = pivotX * scale_, py = pivotY * scale_;
    float rad = std::isfinite(degrees) ? degrees * std::numbers::pi_v<float> / 180 : 0;
    float c = std::cos(rad), sn = std::sin(rad);
    sx = std::isfinite(sx) ? sx : 1, sy = std::isfinite(sy) ? sy : 1;
    for (size_t i = mark; i < list_.vertices.size(); ++i) {
        DrawVertex& v = list_.vertices[i];
        float dx = (v.x - px) * sx, dy = (v.y - py) * sy;
        v.x = px + dx * c - dy * sn; // y points down: a positive angle turns clockwise on screen
        v.y = py + dx * sn + dy * c;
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
