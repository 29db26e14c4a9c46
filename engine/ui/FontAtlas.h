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
    float Ascent(float size) const;
    float LineHeight(float size) const;
    const std::string& path() const { return path_; }

    int pageCount() const { return int(pages_.size()); }
    const std::vector<uint8_t>& Page(int index) const { return pages_[size_t(index)]; }
    // Bumps when a page's pixels change (the render layer re-uploads).
    uint64_t PageVersion(int index) const { return versions_[size_t(index)]; }
    int glyphCount() const;

    ~FontAtlas();
    struct Impl;

private:
    FontAtlas() = default;
    bool Open(const std::string& path);
    void NewPage();
    void Clear();

    std::string path_;
    std::unique_ptr<Impl> impl_;
    std::vector<std::vector<uint8_t>> pages_;
    std::vector<uint64_t> versions_;
    int penX_ = 2, penY_ = 0, rowH_ = 0;
};

// Decodes one UTF-8 code point at `i` (advancing it); bad bytes give U+FFFD.
uint32_t NextCodepoint(std::string_view s, size_t& i);

} // namespace Engine::UI
