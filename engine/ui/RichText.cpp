/*
 * Turns marked-up text into runs that each carry one style. A single pass collects characters in a
 * buffer and flushes it as a run when a tag is about to change the style. Open tags sit on a stack
 * with the style that held before them, so closing one restores that style. When a tag is refused,
 * its '<' alone is taken as text and scanning goes on from the next character.
 */
#include "engine/ui/RichText.h"

#include <charconv>

namespace Engine::UI {

namespace {

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

struct Open {
    std::string tag;
    TextStyle before;
};

// Applies an opening tag ("color=#fff000", "b", ...); false when it is not one.
bool ApplyOpen(std::string_view body, TextStyle& style, std::string& tag) {
    size_t eq = body.find('=');
    tag = std::string(body.substr(0, eq));
    std::string_view arg = eq == std::string_view::npos ? std::string_view{} : body.substr(eq + 1);
    if (tag == "b" || tag == "i") {
        if (eq != std::string_view::npos) return false;
        (tag == "b" ? style.bold : style.italic) = true;
        return true;
    }
    if (tag == "color") return eq != std::string_view::npos && ParseColor(arg, style.color);
    if (tag == "size") {
        int n = 0;
        auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), n);
        // The whole argument must be a number from 1 to 512, so "24px" is refused.
        if (ec != std::errc{} || end != arg.data() + arg.size() || n <= 0 || n > 512) return false;
        style.size = float(n);
        return true;
    }
    return false;
}

} // namespace

bool ParseColor(std::string_view s, uint32_t& rgba) {
    if (s.empty() || s[0] != '#' || (s.size() != 7 && s.size() != 9)) return false;
    uint32_t v = 0;
    for (size_t i = 1; i < s.size(); ++i) {
        int h = Hex(s[i]);
        if (h < 0) return false;
        v = v << 4 | uint32_t(h);
    }
    // Six digits get full alpha: #fff000 becomes 0xFFF000FF.
    rgba = s.size() == 7 ? (v << 8 | 0xFF) : v;
    return true;
}

std::vector<TextRun> ParseRichText(std::string_view src, const TextStyle& base) {
    std::vector<TextRun> runs;
    std::vector<Open> open;
    TextStyle style = base;
    std::string text;
    auto flush = [&] {
        if (text.empty()) return;
        // Equal neighbours merge, so a bold pair with nothing inside it does not split the text
        // around it.
        if (!runs.empty() && runs.back().style == style)
            runs.back().text += text;
        else
            runs.push_back({std::move(text), style});
        text.clear();
    };
    for (size_t i = 0; i < src.size();) {
        size_t close = src[i] == '<' ? src.find('>', i + 1) : std::string_view::npos;
        if (close == std::string_view::npos) {
            text += src[i++];
            continue;
        }
        std::string_view body = src.substr(i + 1, close - i - 1);
        if (!body.empty() && body[0] == '/') {
            std::string_view name = body.substr(1);
            // Ends the innermost open tag of that name; a stray one stays text.
            for (size_t k = open.size(); k-- > 0;) {
                if (open[k].tag != name) continue;
                flush();
                style = open[k].before;
                // Also drops the tags opened inside this one: when b closes around a still open i,
                // both end, and a later closing i stays text unless an outer i is open.
                open.resize(k);
                i = close + 1;
                break;
            }
            if (i != close + 1) text += src[i++];
            continue;
        }
        // A copy, because the text before the tag must still be flushed in the old style.
        TextStyle next = style;
        std::string tag;
        if (!ApplyOpen(body, next, tag)) {
            text += src[i++];
            continue;
        }
        flush();
        open.push_back({tag, style});
        style = next;
        i = close + 1;
    }
    flush();
    return runs;
}

} // namespace Engine::UI
