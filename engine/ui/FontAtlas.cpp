/*
 * Turns font files into glyph bitmaps packed on square coverage pages, rasterising each character
 * and size the first time it is asked for. A font name leads to a path and then to one shared
 * atlas per path, owned by a static map. Glyph requests end in Find, which answers from its map or
 * draws into the newest page at the pen; Refill keeps a compact copy in a small table. Clear
 * starts an atlas over, so glyph references and texel positions taken before it no longer hold.
 */
#include "engine/ui/FontAtlas.h"

#include "engine/base/Debug.h"
#include "engine/ui/UIConfig.h"

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb/stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <unordered_map>

namespace Engine::UI {

struct FontAtlas::Impl {
    // stbtt_fontinfo points into these bytes instead of copying them, so they must stay unchanged
    // while info is in use.
    std::vector<unsigned char> bytes;
    stbtt_fontinfo info{};
    std::unordered_map<uint64_t, Glyph> glyphs;
    float ascent = 0, descent = 0, lineGap = 0; // font units
};

namespace {

// Keyed by resolved path; a null value records a file that could not be opened.
std::map<std::string, std::unique_ptr<FontAtlas>, std::less<>>& Atlases() {
    static std::map<std::string, std::unique_ptr<FontAtlas>, std::less<>> atlases;
    return atlases;
}

// Font names already resolved (cleared with the atlases).
std::map<std::string, FontAtlas*, std::less<>>& ByName() {
    // Bare pointers into Atlases(), hence the two maps must be cleared together.
    static std::map<std::string, FontAtlas*, std::less<>> byName;
    return byName;
}

constexpr const char* kNotoDir = "/usr/share/fonts/opentype/noto/";

// A font name or path to a file: an existing path as it is; otherwise the
// system's CJK sans (the default font names stand for it), bold when the
// name says so.
std::string ResolveFont(std::string_view font) {
    std::error_code ec;
    if (!font.empty() && std::filesystem::is_regular_file(std::filesystem::path(font), ec)) return std::string(font);
    // Case-sensitive, and also applied to a path that does not exist: "Missing-Bold.ttf" gives the
    // bold face, "missing-bold.ttf" the regular one.
    bool bold = font.find("Bold") != std::string_view::npos;
    return std::string(kNotoDir) + (bold ? "NotoSansCJK-Bold.ttc" : "NotoSansCJK-Regular.ttc");
}

} // namespace

FontAtlas::~FontAtlas() = default;

FontAtlas* FontAtlas::Get(std::string_view font) {
    // By name first: resolving a name asks the file system.
    auto& byName = ByName();
    std::string_view name = font.empty() ? std::string_view(UIConfig::defaultFont) : font;
    if (auto it = byName.find(name); it != byName.end()) return it->second;
    std::string path = ResolveFont(name);
    auto& all = Atlases();
    // Different names can resolve to one path and then share its atlas, or its recorded failure.
    if (auto it = all.find(path); it != all.end()) return byName[std::string(name)] = it->second.get();
    std::unique_ptr<FontAtlas> atlas(new FontAtlas());
    if (!atlas->Open(path)) {
        Debug::LogError("UI font: cannot read " + path + "; text is not drawn");
        all[path] = nullptr; // logged once
        return byName[std::string(name)] = nullptr;
    }
    return byName[std::string(name)] = (all[path] = std::move(atlas)).get();
}

// Invalidates every pointer Get returned. Files that failed are tried again at the next Get.
void FontAtlas::ResetAll() {
    ByName().clear();
    Atlases().clear();
}

// Drops all glyphs of an oversized atlas, not just the oldest. Batches already recorded keep page
// numbers and uvs of the old contents, so draw them first.
void FontAtlas::TrimAll() {
    for (auto& [path, atlas] : Atlases())
        if (atlas && atlas->pageCount() > kMaxPages) atlas->Clear();
}

void FontAtlas::Clear() {
    // Unique across atlases: a new atlas at a freed one's address is still told apart.
    static uint64_t generations = 0;
    generation_ = ++generations;
    impl_->glyphs.clear();
    std::fill(recent_.begin(), recent_.end(), PackedGlyph{});
    // Read before versions_ is emptied, because NewPage restarts at 1: a page 0 at version 7 comes
    // back as 8.
    uint64_t version = versions_.empty() ? 1 : versions_[0] + 1;
    pages_.clear();
    versions_.clear();
    NewPage();
    versions_[0] = version; // the render layer sees page 0 changed
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) pages_[0][size_t(y * kPageSize + x)] = 255;
    // Makes the first shelf at least as tall as the white block, so the next one starts below it.
    rowH_ = 2;
}

bool FontAtlas::Open(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    impl_ = std::make_unique<Impl>();
    impl_->bytes.assign(std::istreambuf_iterator<char>(in), {});
    const unsigned char* data = impl_->bytes.data();
    if (stbtt_GetNumberOfFonts(data) <= 0) return false;
    // The simplified-Chinese face of a collection, else its first face.
    int offset = stbtt_FindMatchingFont(data, "Noto Sans CJK SC", STBTT_MACSTYLE_DONTCARE);
    if (offset < 0) offset = stbtt_GetFontOffsetForIndex(data, 0);
    if (offset < 0 || !stbtt_InitFont(&impl_->info, data, offset)) return false;
    int a = 0, d = 0, g = 0;
    stbtt_GetFontVMetrics(&impl_->info, &a, &d, &g);
    impl_->ascent = float(a), impl_->descent = float(d), impl_->lineGap = float(g);
    path_ = path;
    Clear(); // page 0 with the white texel for solid fills
    return true;
}

void FontAtlas::NewPage() {
    pages_.emplace_back(size_t(kPageSize) * kPageSize, 0);
    versions_.push_back(1);
    penX_ = 2, penY_ = 0, rowH_ = 0;
}

float FontAtlas::Ascent(float size) const { return impl_->ascent * stbtt_ScaleForPixelHeight(&impl_->info, size); }

// stb's descent is negative below the baseline, so subtracting it adds. With ascent 880, descent
// -120 and gap 100, size 20 scales by 20 / 1000 and gives 22 pixels.
float FontAtlas::LineHeight(float size) const {
    return (impl_->ascent - impl_->descent + impl_->lineGap) * stbtt_ScaleForPixelHeight(&impl_->info, size);
}

int FontAtlas::glyphCount() const { return impl_ ? int(impl_->glyphs.size()) : 0; }

const Glyph& FontAtlas::GlyphOf(uint32_t codepoint, float size) {
    // NaN and huge sizes are dealt with before the cast, which is undefined for them. 15.5 becomes
    // 16, 0.2 becomes 1, 900 becomes 256.
    return GlyphAt(codepoint, int((std::isnan(size) ? 1.0f : std::clamp(size, 1.0f, 256.0f)) + 0.5f));
}

const PackedGlyph& FontAtlas::Refill(uint32_t codepoint, int px) {
    const Glyph& g = Find(codepoint, px);
    // Each key has one slot, and a colliding glyph overwrites it, so the returned reference is
    // good only until the slot is refilled.
    PackedGlyph& slot = recent_[(codepoint + uint32_t(px) * 613u) % kRecent];
    // Bitmap offsets and sizes are whole texels well inside 16 bits (sizes stop at 256 pixels).
    slot.key = codepoint << 9 | uint32_t(px);
    slot.advance = g.advance;
    slot.xoff = int16_t(g.xoff), slot.yoff = int16_t(g.yoff);
    slot.w = uint16_t(g.w), slot.h = uint16_t(g.h), slot.page = uint16_t(g.page);
    slot.x = uint16_t(std::lround(g.u0 * kPageSize)), slot.y = uint16_t(std::lround(g.v0 * kPageSize));
    return slot;
}

const Glyph& FontAtlas::Find(uint32_t codepoint, int px) {
    uint64_t key = uint64_t(codepoint) << 16 | uint64_t(px);
    if (auto it = impl_->glyphs.find(key); it != impl_->glyphs.end()) return it->second;
    Glyph g;
    float scale = stbtt_ScaleForPixelHeight(&impl_->info, float(px));
    int adv = 0, lsb = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // A character the font lacks yields index 0, its missing-glyph shape.
    int index = stbtt_FindGlyphIndex(&impl_->info, int(codepoint));
    stbtt_GetGlyphHMetrics(&impl_->info, index, &adv, &lsb);
    stbtt_GetGlyphBitmapBox(&impl_->info, index, scale, scale, &x0, &y0, &x1, &y1);
    g.advance = float(adv) * scale;
    int w = x1 - x0, h = y1 - y0;
    // Blank or oversized glyphs get only an advance but are still cached. The size limit
    // guarantees that whatever passes fits on an empty page.
    if (w > 0 && h > 0 && w < kPageSize - 4 && h < kPageSize - 4) {
        // Shelf packing with a one-pixel gutter.
        if (penX_ + w + 1 > kPageSize) penX_ = 2, penY_ += rowH_ + 1, rowH_ = 0;
        // Tested after the row change, which may have moved penY_. Pages are added without
        // evicting any, so positions handed out earlier stay valid until Clear.
        if (penY_ + h + 1 > kPageSize) NewPage();
        int page = pageCount() - 1;
        unsigned char* dst = pages_[size_t(page)].data() + size_t(penY_) * kPageSize + size_t(penX_);
        stbtt_MakeGlyphBitmap(&impl_->info, dst, w, h, kPageSize, scale, scale, index);
        ++versions_[size_t(page)];
        g.page = page;
        g.u0 = float(penX_) / kPageSize, g.v0 = float(penY_) / kPageSize;
        g.u1 = float(penX_ + w) / kPageSize, g.v1 = float(penY_ + h) / kPageSize;
        g.xoff = float(x0), g.yoff = float(y0), g.w = float(w), g.h = float(h);
        penX_ += w + 1;
        rowH_ = std::max(rowH_, h);
    }
    // Rehashing an unordered_map does not move its elements, so this reference survives later
    // insertions.
    return impl_->glyphs.emplace(key, g).first->second;
}

} // namespace Engine::UI
