#pragma once
// Internal: what an object's Draw gets. Coordinates given to it are stage
// coordinates (design pixels); it scales them to screen pixels.
#include "engine/ui/DrawList.h"
#include "engine/ui/RichText.h"
#include "engine/ui/UIObjects.h"

#include <initializer_list>
#include <span>

namespace Engine::UI {

class FontAtlas;

// A run of text to lay out: a view of its characters (valid while it is
// laid out) and its style.
struct TextSpan {
    std::string_view text;
    TextStyle style;
};

// One glyph of laid-out text, in screen pixels from its text box's top-left
// corner (before the box's origin is added and rounded to whole pixels), in
// its run's colour (the object's alpha applies as it is drawn).
struct LaidGlyph {
    float x, baseline, yoff, w, h;
    float u0, v0, u1, v1;
    uint32_t rgba;
    int page;
    bool bold, italic;
};

// What text looks like once laid out, and what it was laid out from: a
// label keeps one and lays its text out again only when one of these
// changed (its text, style, box, alignment, the scale or the atlas; a fade
// only redraws).
struct TextLayout {
    struct Key {
        std::string text, font;
        TextStyle base;
        float w = -1, h = -1, scale = 0;
        AlignH align = AlignH::Left;
        AlignV valign = AlignV::Top;
        bool singleLine = false, rich = false;
        const FontAtlas* atlas = nullptr;
        uint64_t atlasGeneration = 0;
        bool operator==(const Key&) const = default;
    };
    Key key;
    PodArray<LaidGlyph> glyphs;
    const FontAtlas* atlas = nullptr; // whose pages the glyphs lie on
    // Where the glyphs' bitmaps reach, in the glyphs' own coordinates (empty:
    // x0 > x1), and whether any is bold or slanted: plain text that lies well
    // inside the clip is written without a test per glyph.
    struct Extent {
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    } extent;
    bool styled = false;
    // Where it was drawn last, and the quads once it was drawn twice in a
    // row at one place (kept when they lie on one atlas page, none cut):
    // copied again while the origin, the alpha and the clip stay the same.
    struct Drawn {
        bool seen = false, valid = false;
        float x = 0, y = 0, alpha = 1;
        ClipRect clip;
        int page = 0;
        std::vector<DrawVertex> vertices;
    } drawn;
};

class DrawContext {
public:
    DrawContext(DrawList& list, float scale) : list_(list), scale_(scale) {}

    // A solid rectangle.
    void Fill(float x, float y, float w, float h, uint32_t rgba);
    // A texture over a rectangle; slice = 9-slice borders in texture pixels.
    void Image(const UITexture& tex, float x, float y, float w, float h, const float (&slice)[4], uint32_t rgba);
    float scale() const { return scale_; }
    // Laid-out text inside the rectangle.
    void Text(std::initializer_list<TextSpan> runs, const std::string& font, float x, float y, float w, float h,
              AlignH align, AlignV valign, bool singleLine, float alpha);

    // Lays text out for a w x h box (stage pixels) at the context's scale.
    void LayoutText(std::span<const TextSpan> runs, FontAtlas& atlas, float w, float h, AlignH align, AlignV valign,
                    bool singleLine, TextLayout& out) const;
    // Draws laid-out text with its box at stage point (x, y), faded by alpha.
    void DrawText(TextLayout& layout, float x, float y, float alpha);

    // The advance of one line of plain text and its font's ascent and line
    // height, in stage pixels, as laid out at `scale`.
    struct LineSize {
        float width = 0, ascent = 0, height = 0;
    };
    static LineSize MeasureLine(FontAtlas& atlas, std::string_view text, float size, float scale);

    // Where the next vertex goes; with Transform, what an object drew since.
    size_t vertexMark() const { return list_.vertices.size(); }
    // Scales (sx, sy) and turns (degrees, clockwise) the vertices from `mark`
    // on about a stage point. Clipping happened before: what the object drew
    // is clipped as it would lie unscaled.
    void Transform(size_t mark, float pivotX, float pivotY, float sx, float sy, float degrees);

    // Intersects the clip with a stage rectangle until PopClip.
    void PushClip(float x, float y, float w, float h);
    void PopClip();
    // False when a stage rectangle lies wholly outside the clip (skip it).
    bool Visible(float x, float y, float w, float h) const;

private:
    DrawList& list_;
    float scale_;
    ClipRect clip_;
    std::vector<ClipRect> stack_;
};

} // namespace Engine::UI
