/*
 * Turns address text into a Uri and back for the web client. Parse splits the text left to right
 * into scheme, authority and target, and gives up with an empty result at the first part that does
 * not fit. The helpers above it hold the rules for single parts: default ports, permitted
 * characters and port numbers. Nothing is decoded, so percent escapes stay as written.
 */
#include "engine/web/Uri.h"

#include <algorithm>
#include <cctype>

namespace Engine::Web {
namespace {

// The 0 doubles as the mark of an unknown scheme: Parse rejects the text on it, so a new scheme
// has to be added here first.
uint16_t DefaultPort(const std::string& scheme) {
    if (scheme == "ws" || scheme == "http") return 80;
    if (scheme == "wss" || scheme == "https") return 443;
    return 0;
}

bool IsHostChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' || c == '~' || c == '%';
}

// Controls, spaces and characters no URI may carry raw.
bool IsTargetChar(char c) {
    auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u != 0x7f && c != '"' && c != '<' && c != '>' && c != '\\' && c != '^' && c != '`' && c != '{' &&
           c != '|' && c != '}';
}

// Writes `port` on success only, so the caller's default survives a failure. Five digits at most
// keep the value under 100000, which cannot overflow; "00080" gives 80, while "0" and "65536"
// fail.
bool ParsePort(std::string_view text, uint16_t& port) {
    if (text.empty() || text.size() > 5) return false;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + unsigned(c - '0');
    }
    if (value == 0 || value > 65535) return false;
    port = uint16_t(value);
    return true;
}

} // namespace

std::string Uri::Authority() const {
    // A colon in the host can only mean IPv6 after Parse, since IsHostChar refuses it: host "::1"
    // with port 80 gives "[::1]:80".
    std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return h + ":" + std::to_string(port);
}

std::string Uri::ToString() const { return scheme + "://" + Authority() + target; }

std::optional<Uri> Uri::Parse(std::string_view text) {
    Uri uri;
    auto sep = text.find("://");
    if (sep == std::string_view::npos || sep == 0) return std::nullopt;
    uri.scheme = std::string(text.substr(0, sep));
    std::transform(uri.scheme.begin(), uri.scheme.end(), uri.scheme.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    uri.port = DefaultPort(uri.scheme);
    if (uri.port == 0) return std::nullopt;
    std::string_view rest = text.substr(sep + 3);
    auto slash = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, slash);
    std::string_view target = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (authority.find('@') != std::string_view::npos) return std::nullopt; // no credentials in addresses
    std::string_view host = authority, port;
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(1, close - 1);
        std::string_view after = authority.substr(close + 1);
        // Behind the bracket only nothing or ":port" may follow; "[::1]" keeps the scheme's
        // default port and "[::1]x" is rejected.
        if (!after.empty() && (after.front() != ':' || !ParsePort(after.substr(1), uri.port))) return std::nullopt;
        if (host.empty() || !std::all_of(host.begin(), host.end(), [](char c) {
                return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
            }))
            return std::nullopt;
    } else {
        // Searching from the right leaves earlier colons in the host, where IsHostChar refuses
        // them, so IPv6 without brackets fails. So does "host:", whose port is empty.
        auto colon = authority.rfind(':');
        if (colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
            if (!ParsePort(port, uri.port)) return std::nullopt;
        }
        if (host.empty() || !std::all_of(host.begin(), host.end(), IsHostChar)) return std::nullopt;
    }
    uri.host = std::string(host);
    // The fragment is cut off before the character check, so it neither reaches the server nor
    // makes the address invalid.
    auto hash = target.find('#');
    if (hash != std::string_view::npos) target = target.substr(0, hash);
    if (!std::all_of(target.begin(), target.end(), IsTargetChar)) return std::nullopt;
    uri.target = target.empty() || target.front() != '/' ? "/" + std::string(target) : std::string(target);
    return uri;
}

} // namespace Engine::Web
