#pragma once
// One frame of UI drawing for the render layer: textured, coloured
// triangles in screen pixels (origin top-left, y down), grouped in batches
// that share a texture (quads are clipped on the CPU: no scissor needed). Solid colour uses the white
// texel of glyph atlas page 0, so plain rectangles and text batch together.
//
//   Engine::UI::DrawList list;
//   Engine::UI::Stage::BuildDrawList(list);
//   for (auto& b : list.batches) Submit(b.texture, list, b.firstIndex, b.indexCount);
#include "engine/core/Object.h"

#include <cstdint>
#include <vector>

namespace Engine::UI {

struct DrawVertex {
    float x, y;    // screen pixels
    float u, v;    // 0..1 in the batch's texture
    uint32_t rgba; // 0xRRGGBBAA, multiplies the texel
};

// What a batch samples: a glyph atlas page (8-bit coverage, FontAtlas::Page:
// sample it as alpha with white colour) or an engine texture (Texture2D, RGBA).
struct DrawTexture {
    int atlasPage = -1;  // >= 0: FontAtlas page
    Ref<Object> texture; // otherwise this texture
    bool operator==(const DrawTexture& o) const { return atlasPage == o.atlasPage && texture.Get() == o.texture.Get(); }
};

struct ClipRect {
    float x0 = -1e9f, y0 = -1e9f, x1 = 1e9f, y1 = 1e9f;
    bool operator==(const ClipRect&) const = default;
};

// Quads are clipped on the CPU, so batches need no scissor.
struct DrawBatch {
    DrawTexture texture;
    uint32_t firstIndex = 0;
    uint32_t indexCount = 0;
};

class DrawList {
public:
    std::vector<DrawVertex> vertices;
    std::vector<uint32_t> indices;
    std::vector<DrawBatch> batches;

    void Clear();
    // Corners clockwise from top-left; uv rectangle u0,v0 (top-left) .. u1,v1.
    // Dropped when its bounds lie wholly outside `clip`.
    void AddQuad(const DrawTexture& tex, const ClipRect& clip, const float (&xy)[8], float u0, float v0, float u1,
                 float v1, uint32_t rgba);
    // An axis-aligned quad, clipped to `clip` (uv follow the cut).
    void AddRect(const DrawTexture& tex, const ClipRect& clip, float x0, float y0, float x1, float y1, float u0,
                 float v0, float u1, float v1, uint32_t rgba);
    int quadCount() const { return int(indices.size() / 6); }

private:
    void Emit(const DrawTexture& tex, const float (&xy)[8], float u0, float v0, float u1, float v1, uint32_t rgba);
};

// Multiplies a colour's alpha.
uint32_t WithAlpha(uint32_t rgba, float alpha);

} // namespace Engine::UI
