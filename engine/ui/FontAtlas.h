#pragma once
// Glyphs rasterised on first use into atlas pages (stb_truetype), so large
// CJK fonts cost only the glyphs drawn. Page 0 keeps a white texel at
// (0,0)-(1,1) for solid fills. Pages are 8-bit coverage, kPageSize square.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Engine::UI {

struct Glyph {
    int page = 0;
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    float xoff = 0, yoff = 0; // from the pen on the baseline to the bitmap's top-left
    float w = 0, h = 0;       // bitmap size in pixels
    float advance = 0;
};

// What layout reads of a glyph, packed small: the glyphs of a frame's text
// stay in few cache lines. Its bitmap is w x h texels at (x, y) on `page`.
struct PackedGlyph {
    uint32_t key = 0; // codepoint << 9 | pixel size; no glyph has key 0 (sizes start at 1)
    float advance = 0;
    int16_t xoff = 0, yoff = 0;
    uint16_t w = 0, h = 0, x = 0, y = 0, page = 0;
};

class FontAtlas {
public:
    static constexpr int kPageSize = 1024;

    // The shared atlas of a font by name or path (empty: UIConfig::defaultFont,
    // then the system's Noto Sans CJK). Null when no font file can be read
    // (logged once).
    static FontAtlas* Get(std::string_view font = {});
    static void ResetAll();
    // Between frames: an atlas that grew past kMaxPages starts over empty
    // (glyphs return as they are drawn again), so memory stays bounded.
    static constexpr int kMaxPages = 4;
    static void TrimAll();

    // The glyph of a code point at a pixel size (size rounded to whole pixels).
    const Glyph& GlyphOf(uint32_t codepoint, float size);
    // The same at a whole pixel size in 1..256.
    const Glyph& GlyphAt(uint32_t codepoint, int px) { return Find(codepoint, px); }
    // What layout needs of it, from a direct-mapped front of the glyph map
    // (the layout's hot path; valid until the next lookup).
    const PackedGlyph& Packed(uint32_t codepoint, int px) {
        uint32_t key = codepoint << 9 | uint32_t(px);
        // Neighbouring code points take neighbouring slots, so a script's glyphs share cache lines.
        const PackedGlyph& r = recent_[(codepoint + uint32_t(px) * 613u) % kRecent];
        return r.key == key ? r : Refill(codepoint, px);
    }
    // A packed glyph's texture coordinates.
    static constexpr float kTexel = 1.0f / kPageSize;
    float Ascent(float size) const;
    float LineHeight(float size) const;
    const std::string& path() const { return path_; }

    int pageCount() const { return int(pages_.size()); }
    const std::vector<uint8_t>& Page(int index) const { return pages_[size_t(index)]; }
    // Bumps when a page's pixels change (the render layer re-uploads).
    uint64_t PageVersion(int index) const { return versions_[size_t(index)]; }
    int glyphCount() const;
    // Changes when the atlas starts over (glyphs laid out before are stale);
    // no two atlases share one.
    uint64_t generation() const { return generation_; }

    ~FontAtlas();
    struct Impl;

private:
    FontAtlas() = default;
    const Glyph& Find(uint32_t codepoint, int px);
    const PackedGlyph& Refill(uint32_t codepoint, int px);
    // Most frames draw the glyphs of the last.
    static constexpr size_t kRecent = 4096;
    std::vector<PackedGlyph> recent_ = std::vector<PackedGlyph>(kRecent);
    bool Open(const std::string& path);
    void NewPage();
    void Clear();

    std::string path_;
    std::unique_ptr<Impl> impl_;
    std::vector<std::vector<uint8_t>> pages_;
    std::vector<uint64_t> versions_;
    int penX_ = 2, penY_ = 0, rowH_ = 0;
    uint64_t generation_ = 0;
};

// Decodes one UTF-8 code point at `i` (advancing it); bad bytes give U+FFFD.
inline uint32_t NextCodepoint(std::string_view s, size_t& i) {
    uint8_t c = uint8_t(s[i]);
    if ((c & 0xF0) == 0xE0 && i + 2 < s.size()) { // three bytes (CJK), the common case past ASCII
        uint8_t b1 = uint8_t(s[i + 1]), b2 = uint8_t(s[i + 2]);
        if ((b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80) {
            i += 3;
            return uint32_t(c & 0x0F) << 12 | uint32_t(b1 & 0x3F) << 6 | (b2 & 0x3F);
        }
    }
    int n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (n == 0) return ++i, c;
    if (n < 0 || i + size_t(n) >= s.size()) return ++i, 0xFFFD;
    uint32_t cp = c & (0x3F >> n);
    for (int k = 1; k <= n; ++k) {
        uint8_t b = uint8_t(s[i + size_t(k)]);
        if ((b & 0xC0) != 0x80) return ++i, 0xFFFD;
        cp = cp << 6 | (b & 0x3F);
    }
    i += size_t(n) + 1;
    return cp > 0x10FFFF ? 0xFFFD : cp;
}

} // namespace Engine::UI
