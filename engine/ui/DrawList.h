#pragma once
// One frame of UI drawing for the render layer: textured, coloured
// triangles in screen pixels (origin top-left, y down), grouped in batches
// that share a texture (quads are clipped on the CPU: no scissor needed). Solid colour uses the white
// texel of a glyph atlas's page 0 (every atlas has one), so plain rectangles and text batch together.
//
//   Engine::UI::DrawList list;
//   Engine::UI::Stage::BuildDrawList(list);
//   for (auto& b : list.batches) Submit(b.texture, list, b.firstIndex, b.indexCount);
#include "engine/core/Object.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

namespace Engine::UI {

class FontAtlas;

struct DrawVertex {
    float x, y;    // screen pixels
    float u, v;    // 0..1 in the batch's texture
    uint32_t rgba; // 0xRRGGBBAA, multiplies the texel
};

// What a batch samples: a page of a font's glyph atlas (8-bit coverage,
// FontAtlas::Page: sample it as alpha with white colour) or an engine texture
// (Texture2D, RGBA).
struct DrawTexture {
    int atlasPage = -1;  // >= 0: page of `atlas`
    Ref<Object> texture; // otherwise this texture
    const FontAtlas* atlas = nullptr;
    bool operator==(const DrawTexture& o) const {
        return atlasPage == o.atlasPage && atlas == o.atlas && texture.Get() == o.texture.Get();
    }
};

struct ClipRect {
    float x0 = -1e9f, y0 = -1e9f, x1 = 1e9f, y1 = 1e9f;
    bool operator==(const ClipRect&) const = default;
};

// A growable array of plain values for the frame's geometry. Unlike a
// vector it grows without initialising what it adds (the writer fills every
// element), and Clear keeps its memory, so a warm frame allocates nothing.
template <class T>
class PodArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    PodArray() = default;
    PodArray(const PodArray& o) { *this = o; }
    PodArray& operator=(const PodArray& o) {
        if (this != &o) {
            size_ = 0;
            std::memcpy(Grow(o.size_), o.data(), o.size_ * sizeof(T));
        }
        return *this;
    }
    PodArray(PodArray&&) noexcept = default;
    PodArray& operator=(PodArray&&) noexcept = default;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* data() { return data_.get(); }
    const T* data() const { return data_.get(); }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }
    T* begin() { return data(); }
    T* end() { return data() + size_; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size_; }
    T& back() { return data_[size_ - 1]; }
    void clear() { size_ = 0; }
    void push_back(const T& v) { *Grow(1) = v; }
    // Shrinks to n (n <= size()).
    void Truncate(size_t n) { size_ = n < size_ ? n : size_; }
    // n more elements, uninitialised; the pointer is valid until the next Grow.
    T* Grow(size_t n) {
        if (size_ + n > capacity_) Reserve(std::max(size_ + n, capacity_ * 2));
        T* at = data_.get() + size_;
        size_ += n;
        return at;
    }
    void Reserve(size_t n) {
        if (n <= capacity_) return;
        std::unique_ptr<T[]> bigger(new T[n]);
        if (size_) std::memcpy(bigger.get(), data_.get(), size_ * sizeof(T));
        data_ = std::move(bigger);
        capacity_ = n;
    }

private:
    std::unique_ptr<T[]> data_;
    size_t size_ = 0, capacity_ = 0;
};

// Quads are clipped on the CPU, so batches need no scissor.
struct DrawBatch {
    DrawTexture texture;
    uint32_t firstIndex = 0;
    uint32_t indexCount = 0;
};

class DrawList {
public:
    PodArray<DrawVertex> vertices;
    PodArray<uint32_t> indices;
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

    // Room for n more quads of `tex` (batched with the last when it matches):
    // write 4 vertices per quad at the pointer, then Commit how many were
    // written. Indices follow at Commit.
    DrawVertex* BeginQuads(const DrawTexture& tex, size_t n);
    void Commit(size_t written);

private:
    void Emit(const DrawTexture& tex, const float (&xy)[8], float u0, float v0, float u1, float v1, uint32_t rgba);
    size_t open_ = 0; // vertices before the quads BeginQuads opened
};

// Multiplies a colour's alpha.
uint32_t WithAlpha(uint32_t rgba, float alpha);

} // namespace Engine::UI
