/*
 * Splits a received payload into name and body by checking its sizes first, then copying it into a
 * reusable buffer and reading the parts back in order.
 */
#include "net/MessageFraming.h"

#include <stdexcept>

namespace VFramework::Network {

bool FrameMessage(ByteBuffer& buffer, std::span<const uint8_t> payload, FramedMessage& out, std::string& error) {
    buffer.Clear();
    if (payload.size() > size_t(buffer.Capacity())) {
        error = "the message is larger than " + std::to_string(buffer.Capacity()) + " bytes";
        return false;
    }
    if (payload.size() < 2) {
        error = "the message is shorter than its 2-byte name length";
        return false;
    }
    // The bytes 01 02 give 1 * 256 + 2 = 258, so the payload needs at least 260 bytes; exactly 260
    // passes and leaves an empty body.
    size_t nameLength = size_t(payload[0]) << 8 | payload[1];
    if (payload.size() < 2 + nameLength) {
        error = "the message is shorter than its name length " + std::to_string(nameLength);
        return false;
    }
    try {
        buffer.WriteBytes(payload);
        out.name = buffer.ReadString();
        out.body = buffer.ReadBytes(buffer.length() - buffer.position());
    } catch (const std::out_of_range& e) {
        error = e.what();
        return false;
    }
    return true;
}

} // namespace VFramework::Network
