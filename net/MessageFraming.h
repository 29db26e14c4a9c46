#pragma once
// The game server's binary message framing: a 2-byte big-endian name length n,
// n bytes of UTF-8 name, then the body.
#include "net/ByteBuffer.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace VFramework::Network {

struct FramedMessage {
    std::string name;
    std::vector<uint8_t> body;
};

// Frames `payload` through `buffer` (reset first, so a failed message never
// affects the next). Returns false with `error` set when the payload is larger
// than the buffer, shorter than 2 bytes, or shorter than its name.
bool FrameMessage(ByteBuffer& buffer, std::span<const uint8_t> payload, FramedMessage& out, std::string& error);

} // namespace VFramework::Network
