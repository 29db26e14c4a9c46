#pragma once
// Rich text: runs of text with a style, from <color=#rrggbb[aa]>…</color>,
// <size=n>…</size>, <b>…</b> and <i>…</i>. Tags nest; a closing tag ends the
// innermost open tag of its name. Anything that is not a well-formed known
// tag stays literal text, so no input is rejected.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Engine::UI {

struct TextStyle {
    uint32_t color = 0x000000FF;
    float size = 24;
    bool bold = false;
    bool italic = false;
    bool operator==(const TextStyle&) const = default;
};

struct TextRun {
    std::string text;
    TextStyle style;
};

std::vector<TextRun> ParseRichText(std::string_view source, const TextStyle& base);
// "#rrggbb" or "#rrggbbaa" to 0xRRGGBBAA; false when malformed.
bool ParseColor(std::string_view text, uint32_t& rgba);

} // namespace Engine::UI
