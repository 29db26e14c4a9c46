/*
 * Turns a string with size and color tags into a flat list of runs, where the style is constant
 * within a run. ParseRichText walks the bytes once and asks ReadTag about a '<', which in turn
 * tries NamedColor and HexColor for a color value. Open sizes and open colors sit on two separate
 * stacks, so the two kinds may close in either order. Text that is not a known tag stays in the
 * output as it was written.
 */
#include "engine/gui/Gui.h"

#include <cctype>
#include <cstdlib>
#include <string_view>
#include <unordered_map>

namespace Engine::Gui {

namespace {

bool NamedColor(std::string_view name, unsigned& rgba) {
    static const std::unordered_map<std::string_view, unsigned> names = {
        {"aqua", 0x00ffffff},    {"black", 0x000000ff},    {"blue", 0x0000ffff},      {"brown", 0xa52a2aff},
        {"cyan", 0x00ffffff},    {"darkblue", 0x0000a0ff}, {"fuchsia", 0xff00ffff},   {"green", 0x008000ff},
        {"grey", 0x808080ff},    {"gray", 0x808080ff},     {"lightblue", 0xadd8e6ff}, {"lime", 0x00ff00ff},
        {"magenta", 0xff00ffff}, {"maroon", 0x800000ff},   {"navy", 0x000080ff},      {"olive", 0x808000ff},
        {"orange", 0xffa500ff},  {"purple", 0x800080ff},   {"red", 0xff0000ff},       {"silver", 0xc0c0c0ff},
        {"teal", 0x008080ff},    {"white", 0xffffffff},    {"yellow", 0xffff00ff},
    };
    auto it = names.find(name);
    if (it == names.end()) return false;
    rgba = it->second;
    return true;
}

// "#rgb", "#rgba", "#rrggbb" or "#rrggbbaa".
bool HexColor(std::string_view hex, unsigned& rgba) {
    if (hex.empty() || hex[0] != '#') return false;
    hex.remove_prefix(1);
    for (char c : hex)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    std::string digits(hex);
    // Short forms double their digits: "#f80" becomes "ff8800", then gains opaque alpha below and
    // gives 0xff8800ff.
    if (digits.size() == 3 || digits.size() == 4) {
        std::string wide;
        for (char c : digits) wide += std::string(2, c);
        digits = wide;
    }
    if (digits.size() == 6) digits += "ff";
    // Catches the remaining lengths, such as a lone "#" or five digits; eight hex digits fit a
    // 32-bit value.
    if (digits.size() != 8) return false;
    rgba = static_cast<unsigned>(std::strtoul(digits.c_str(), nullptr, 16));
    return true;
}

// The length counts both brackets; size and color mean something only when ReadTag returned true
// for an opening tag.
struct Tag {
    bool open = false, isSize = false;
    int size = 0;
    unsigned color = 0;
    size_t length = 0;
};

// Reads a tag at text[at] == '<'; false when it is not one we know.
bool ReadTag(std::string_view text, size_t at, Tag& tag) {
    size_t end = text.find('>', at);
    if (end == std::string_view::npos) return false;
    std::string_view body = text.substr(at + 1, end - at - 1);
    tag.length = end - at + 1;
    if (body == "/size" || body == "/color") {
        tag.isSize = body == "/size";
        return true;
    }
    tag.open = true;
    if (body.starts_with("size=")) {
        std::string n(body.substr(5));
        char* stop = nullptr;
        long v = std::strtol(n.c_str(), &stop, 10);
        // The whole value must be a number from 1 to 1000: "20px" stops early, and a number too
        // large for long is clamped by strtol and fails the range.
        if (n.empty() || *stop != '\0' || v <= 0 || v > 1000) return false;
        tag.isSize = true, tag.size = int(v);
        return true;
    }
    if (body.starts_with("color=")) {
        std::string_view c = body.substr(6);
        // The length test keeps a single quote character from serving as both opening and closing
        // quote.
        if (c.size() >= 2 && (c.front() == '"' || c.front() == '\'') && c.back() == c.front())
            c = c.substr(1, c.size() - 2);
        return NamedColor(c, tag.color) || HexColor(c, tag.color);
    }
    return false;
}

} // namespace

std::vector<TextRun> ParseRichText(const std::string& text) {
    std::vector<TextRun> runs;
    std::vector<int> sizes;
    std::vector<unsigned> colors;
    TextRun cur;
    bool breakNext = false;
    // Ends the current run and starts one in the style on top of the stacks. An empty run is kept
    // when a break is pending, so "a\n\nb" gives "a", an empty run and "b", the last two with
    // lineBreak set.
    auto flush = [&] {
        if (!cur.text.empty() || breakNext) {
            cur.lineBreak = breakNext;
            runs.push_back(cur);
            breakNext = false;
        }
        cur.text.clear();
        cur.size = sizes.empty() ? 0 : sizes.back();
        cur.hasColor = !colors.empty();
        cur.color = colors.empty() ? 0 : colors.back();
    };
    for (size_t i = 0; i < text.size();) {
        Tag tag;
        if (text[i] == '\n') {
            flush();
            breakNext = true;
            ++i;
            continue;
        }
        // A closing tag with nothing open is text, as an unknown tag is.
        if (text[i] == '<' && ReadTag(text, i, tag) && (tag.open || (tag.isSize ? !sizes.empty() : !colors.empty()))) {
            // This flush must come before the stacks change, so that earlier text keeps its old
            // style; the second one then just loads the new style.
            flush();
            if (tag.open && tag.isSize)
                sizes.push_back(tag.size);
            else if (tag.open)
                colors.push_back(tag.color);
            else if (tag.isSize)
                sizes.pop_back();
            else
                colors.pop_back();
            flush();
            i += tag.length;
            continue;
        }
        cur.text += text[i++];
    }
    flush();
    return runs;
}

} // namespace Engine::Gui
