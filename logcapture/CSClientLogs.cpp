/*
 * Wraps one log text in a JSON-shaped string in a single forward pass, folding line breaks on the
 * way.
 */
#include "logcapture/CSClientLogs.h"

namespace VFramework::LogCapture {

std::string CSClientLogs::ToDataJsonStr() const {
    std::string out = "{\"logStr\": \"";
    out.reserve(out.size() + logStr.size() + 2);
    size_t i = 0;
    while (i < logStr.size()) {
        char c = logStr[i];
        if (c != '\r' && c != '\n') {
            out += c;
            ++i;
            continue;
        }
        // A run of "\r" belongs to the break only when "\n" ends it.
        size_t end = logStr.find_first_not_of('\r', i);
        if (end == std::string::npos) end = logStr.size();
        if (end < logStr.size() && logStr[end] == '\n') {
            // "a\r\r\nb" becomes "a--------b", one marker for the whole break.
            out += "--------";
            i = end + 1;
        } else {
            // No "\n" follows, so "a\rb" keeps its "\r".
            out.append(logStr, i, end - i);
            i = end;
        }
    }
    out += "\"}";
    return out;
}

} // namespace VFramework::LogCapture
