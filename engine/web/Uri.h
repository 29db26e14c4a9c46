#pragma once
// A parsed absolute URI of the forms the web client speaks:
// scheme://host[:port][/path][?query]. Hosts may be names, IPv4 or [IPv6].
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Engine::Web {

struct Uri {
    std::string scheme; // lower case: "ws", "wss", "http", "https", "file"
    std::string host;   // without the IPv6 brackets
    uint16_t port = 0;  // the scheme's default when none is given
    std::string target; // path and query, at least "/"

    bool IsSecure() const { return scheme == "wss" || scheme == "https"; }
    // "host:port", brackets kept for IPv6, for the Host header.
    std::string Authority() const;
    std::string ToString() const;

    // Returns nothing for text that is not an absolute URI with a known scheme,
    // a valid host and a port in 1..65535.
    static std::optional<Uri> Parse(std::string_view text);
};

} // namespace Engine::Web
