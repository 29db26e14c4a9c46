#pragma once
// Standard Base64 (RFC 4648 alphabet, with padding).
#include <stdexcept>
#include <string>
#include <string_view>

namespace Engine {

std::string Base64Encode(std::string_view bytes);
// Throws std::invalid_argument for text that is not valid Base64.
std::string Base64Decode(std::string_view text);

} // namespace Engine
