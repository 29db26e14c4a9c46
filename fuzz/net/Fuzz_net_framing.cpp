// The first byte picks the reader: 0 frames the rest as a received message
// (through the 1 MiB receive buffer), anything else runs a program of
// ByteBuffer reads over the rest, each op byte followed by its operand.
// Every failure must be a std::out_of_range (or the format error); nothing may crash.
#include "engine/base/Format.h"
#include "net/ByteBuffer.h"
#include "net/MessageFraming.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

using VFramework::Network::ByteBuffer;

namespace {

void Frame(std::span<const uint8_t> payload) {
    static ByteBuffer buffer(1048576);
    VFramework::Network::FramedMessage msg;
    std::string error;
    if (VFramework::Network::FrameMessage(buffer, payload, msg, error) && msg.body.size() + 2 > payload.size())
        __builtin_trap(); // the body can never be longer than the payload
}

void Step(ByteBuffer& b, uint8_t op, uint8_t arg) {
    switch (op % 18) {
    case 0: b.ReadByte(); break;
    case 1: b.ReadBool(); break;
    case 2: b.ReadShort(); break;
    case 3: b.ReadInt(); break;
    case 4: b.ReadLong(); break;
    case 5: b.ReadFloat(); break;
    case 6: b.ReadDouble(); break;
    case 7: b.ReadString(); break;
    case 8: b.ReadString(arg); break;
    case 9: b.ReadS(); break;
    case 10: b.ReadSArray(arg % 8); break;
    case 11: b.ReadColor(); break;
    case 12: b.ReadBytes(arg); break;
    case 13: (void)b.ReadBuffer().ReadByte(); break;
    case 14: b.Seek(arg, arg % 5); break;
    case 15: b.Skip(int8_t(arg)); break;
    case 16: b.littleEndian = !b.littleEndian; break;
    case 17: b.WriteS("s"); break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::span<const uint8_t> rest(data + 1, size - 1);
    if (data[0] == 0) {
        Frame(rest);
        return 0;
    }
    ByteBuffer b(std::vector<uint8_t>(rest.begin(), rest.end()));
    *b.stringTable = {"a", "b", "c"};
    for (size_t i = 0; i + 1 < rest.size() && i < 512; i += 2) {
        try {
            Step(b, rest[i], rest[i + 1]);
        } catch (const std::out_of_range&) {
        } catch (const Engine::FormatError&) {
        }
    }
    return 0;
}
