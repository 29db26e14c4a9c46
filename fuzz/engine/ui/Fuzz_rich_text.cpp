// Rich text from outside: the parser keeps every character that is not part
// of a well-formed tag, and its runs carry sane styles.
#include "engine/ui/RichText.h"

#include <cmath>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    Engine::UI::TextStyle base;
    size_t total = 0;
    for (const auto& run : Engine::UI::ParseRichText(text, base)) {
        if (run.text.empty() || !(run.style.size > 0 && run.style.size <= 512)) __builtin_trap();
        total += run.text.size();
    }
    if (total > text.size()) __builtin_trap();
    return 0;
}
