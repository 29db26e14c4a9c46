/*
 * Reads and writes binary values over a byte array held by shared pointer. Reads start at _offset
 * + _pointer and are checked by At against the whole array, while ReadBytes also respects the
 * window length. Writes go to _writerIndex, counted from the start of the array, and never enlarge
 * it. A sub-buffer from ReadBuffer looks at the same array with its own offset and read position.
 */
#include "net/ByteBuffer.h"

#include "engine/base/Format.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace VFramework::Network {
namespace {

[[noreturn]] void OutOfRange(const char* what) { throw std::out_of_range(what); }

// Negative values are refused before the unsigned casts, and the 64-bit sum cannot overflow for
// int arguments. Size 10 with offset 8 accepts a count of 2 but not 3.
bool ValidRange(size_t size, int64_t offset, int64_t count) {
    return offset >= 0 && count >= 0 && uint64_t(offset) + uint64_t(count) <= size;
}

// The length of a well-formed UTF-8 sequence at `p`, or 0.
size_t Utf8Sequence(const uint8_t* p, size_t left) {
    // Reads p[0] unchecked, so left must be at least 1; the loop in DecodeUtf8 guarantees that.
    uint8_t c = p[0];
    if (c < 0x80) return 1;
    // Continuation bytes and the overlong leads C0 and C1 get 0 here.
    size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (n == 0 || n > left || c > 0xF4) return 0;
    for (size_t i = 1; i < n; ++i)
        if ((p[i] & 0xC0) != 0x80) return 0;
    // The second byte exists by now, since n has been checked against left.
    if (c == 0xE0 && p[1] < 0xA0) return 0; // overlong
    if (c == 0xED && p[1] > 0x9F) return 0; // surrogates
    if (c == 0xF0 && p[1] < 0x90) return 0; // overlong
    if (c == 0xF4 && p[1] > 0x8F) return 0; // above U+10FFFF
    return n;
}

} // namespace

std::string DecodeUtf8(std::span<const uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        size_t n = Utf8Sequence(bytes.data() + i, bytes.size() - i);
        if (n == 0) {
            // Only one byte is skipped, so decoding resumes at the next possible lead. A text
            // ending in E2 82 yields two replacement characters, one for each byte.
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(reinterpret_cast<const char*>(bytes.data() + i), n);
            i += n;
        }
    }
    return out;
}

ByteBuffer::ByteBuffer(int length) {
    if (length < 0) OutOfRange("ByteBuffer: the length is negative");
    _data = std::make_shared<std::vector<uint8_t>>(size_t(length));
}

ByteBuffer::ByteBuffer(std::vector<uint8_t> data, int offset, int length)
    : ByteBuffer(std::make_shared<std::vector<uint8_t>>(std::move(data)), offset, length) {}

ByteBuffer::ByteBuffer(std::shared_ptr<std::vector<uint8_t>> data, int offset, int length) : _data(std::move(data)) {
    if (!_data) _data = std::make_shared<std::vector<uint8_t>>();
    int64_t size = int64_t(_data->size());
    // With 10 bytes, offset 4 and length -1 the window becomes 6 bytes. A bad offset leaves the
    // length negative, so the range check below throws.
    if (length < 0 && offset >= 0 && offset <= size) length = int(size - offset);
    if (!ValidRange(_data->size(), offset, length)) OutOfRange("ByteBuffer: offset and length exceed the array");
    _offset = offset;
    _length = length;
}

// The bytes themselves are kept; only the indices go back.
void ByteBuffer::Clear() {
    _writerIndex = 0;
    _pointer = 0;
    _offset = 0;
}

void ByteBuffer::CheckWriterIndex(int length) const {
    if (int64_t(_pointer) + length > Capacity()) OutOfRange("ByteBuffer: index out of range");
}

void ByteBuffer::WriteBytes(std::span<const uint8_t> data) { WriteBytes(data, 0, int(data.size())); }

// Both ranges are checked before anything is copied, so a failed call leaves the array and the
// indices as they were.
void ByteBuffer::WriteBytes(std::span<const uint8_t> data, int offset, int count) {
    if (!ValidRange(data.size(), offset, count))
        OutOfRange("ByteBuffer.WriteBytes: the source range is outside the data");
    if (!ValidRange(_data->size(), _writerIndex, count))
        OutOfRange("ByteBuffer.WriteBytes: the data does not fit the buffer");
    if (count > 0) std::memcpy(_data->data() + _writerIndex, data.data() + offset, size_t(count));
    _writerIndex += count;
    _length = _writerIndex;
}

void ByteBuffer::WriteByte(uint8_t value) {
    if (!ValidRange(_data->size(), _writerIndex, 1)) OutOfRange("ByteBuffer.WriteByte: the buffer is full");
    (*_data)[size_t(_writerIndex++)] = value;
    _length = _writerIndex;
}

void ByteBuffer::WriteUShort(uint16_t value) {
    const uint8_t bytes[2] = {uint8_t(value & 0xff), uint8_t(value >> 8)};
    WriteBytes(bytes);
}

void ByteBuffer::WriteErrorMessage(std::string_view value) {
    // Checked before the two head bytes go out, so a text that is too long writes nothing. The
    // text length itself is not written.
    if (value.size() >= 65536)
        throw Engine::FormatError(Engine::Format("String length cannot be greater than {0} !", 65535));
    const uint8_t head[2] = {0, 12};
    WriteBytes(head);
    WriteBytes(std::span(reinterpret_cast<const uint8_t*>(value.data()), value.size()));
}

void ByteBuffer::buffer(std::vector<uint8_t> data) {
    // A new array is made, so sub-buffers taken earlier go on reading the old one.
    _data = std::make_shared<std::vector<uint8_t>>(std::move(data));
    _pointer = 0;
    _offset = 0;
    _length = int(_data->size());
}

// Not range-checked, and a negative count moves back; a position outside the array is caught by
// the next read through At.
int ByteBuffer::Skip(int count) {
    _pointer += count;
    return _pointer;
}

size_t ByteBuffer::At(int count) const {
    int64_t at = int64_t(_offset) + _pointer;
    if (!ValidRange(_data->size(), at, count)) OutOfRange("ByteBuffer: read beyond the end of the data");
    return size_t(at);
}

// Copies bytes rather than casting a pointer, because the value may lie at an unaligned address.
// The bytes are reversed when the wanted order differs from the host's: 01 02 read as int16_t
// gives 0x0102 by default and 0x0201 with littleEndian. The position advances only after At has
// accepted the range.
template <class T>
T ByteBuffer::ReadValue() {
    constexpr int n = sizeof(T);
    size_t at = At(n);
    std::memcpy(temp.data(), _data->data() + at, n);
    bool wantLittle = littleEndian;
    if (wantLittle != (std::endian::native == std::endian::little)) std::reverse(temp.begin(), temp.begin() + n);
    T value;
    std::memcpy(&value, temp.data(), n);
    _pointer += n;
    return value;
}

uint8_t ByteBuffer::ReadByte() {
    size_t at = At(1);
    ++_pointer;
    return (*_data)[at];
}

// Any byte other than 1 counts as false.
bool ByteBuffer::ReadBool() { return ReadByte() == 1; }
int16_t ByteBuffer::ReadShort() { return ReadValue<int16_t>(); }
// The cast keeps the bit pattern, so FF FE is -2 as a short and 65534 here, the form ReadS
// compares with.
uint16_t ByteBuffer::ReadUshort() { return uint16_t(ReadShort()); }
uint16_t ByteBuffer::ReadChar() { return uint16_t(ReadShort()); }
int32_t ByteBuffer::ReadInt() { return ReadValue<int32_t>(); }
uint32_t ByteBuffer::ReadUint() { return uint32_t(ReadInt()); }
int64_t ByteBuffer::ReadLong() { return ReadValue<int64_t>(); }
float ByteBuffer::ReadFloat() { return ReadValue<float>(); }
double ByteBuffer::ReadDouble() { return ReadValue<double>(); }

std::string ByteBuffer::ReadString() {
    // If the text turns out to be cut short, the position has already moved past this length.
    int len = ReadUshort();
    return ReadString(len);
}

std::string ByteBuffer::ReadString(int len) {
    size_t at = At(len);
    _pointer += len;
    return DecodeUtf8(std::span(_data->data() + at, size_t(len)));
}

std::optional<std::string> ByteBuffer::ReadS() {
    int index = ReadUshort();
    // The two reserved values must be tested before the table lookup, where they would count as
    // ordinary indices.
    if (index == 65534) return std::nullopt; // -2
    if (index == 65533) return std::string();
    if (size_t(index) >= stringTable->size()) OutOfRange("ByteBuffer.ReadS: the index is outside the string table");
    return (*stringTable)[size_t(index)];
}

std::vector<std::optional<std::string>> ByteBuffer::ReadSArray(int cnt) {
    std::vector<std::optional<std::string>> out;
    for (int i = 0; i < cnt; ++i) out.push_back(ReadS());
    return out;
}

// Takes the index from the read position and changes the string table, not the byte array. The
// table is shared with sub-buffers, so they see the new text as well.
void ByteBuffer::WriteS(std::string value) {
    int index = ReadUshort();
    if (index == 65534 || index == 65533) return;
    if (size_t(index) >= stringTable->size()) OutOfRange("ByteBuffer.WriteS: the index is outside the string table");
    (*stringTable)[size_t(index)] = std::move(value);
}

ByteBuffer::Color ByteBuffer::ReadColor() {
    size_t at = At(4);
    const uint8_t* p = _data->data() + at;
    _pointer += 4;
    // A byte of 255 gives 1 and 51 gives 0.2.
    return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
}

std::vector<uint8_t> ByteBuffer::ReadBytes(int count) {
    // A negative count would become a huge size; it is held at 0 here and the call below then
    // throws.
    std::vector<uint8_t> out(size_t(std::max(count, 0)));
    ReadBytes(out, 0, count);
    return out;
}

std::vector<uint8_t>& ByteBuffer::ReadBytes(std::vector<uint8_t>& output, int destIndex, int count) {
    // Subtracting keeps a large count from overflowing, as _pointer + count could. The output is
    // never resized, so the caller must provide the room.
    if (count < 0 || count > _length - _pointer) OutOfRange("ByteBuffer.ReadBytes: fewer bytes remain than asked for");
    if (!ValidRange(output.size(), destIndex, count)) OutOfRange("ByteBuffer.ReadBytes: the output is too small");
    size_t at = At(count);
    if (count > 0) std::memcpy(output.data() + destIndex, _data->data() + at, size_t(count));
    _pointer += count;
    return output;
}

ByteBuffer ByteBuffer::ReadBuffer() {
    int count = ReadInt();
    if (!ValidRange(_data->size(), int64_t(_offset) + _pointer, count))
        OutOfRange("ByteBuffer.ReadBuffer: the block is longer than the data");
    // The new offset is absolute in the shared array: a parent offset of 4 and a position of 6
    // after the length give 10. The parent then steps over the block.
    ByteBuffer sub(_data, _offset + _pointer, count);
    sub.stringTable = stringTable;
    sub.version = version;
    _pointer += count;
    return sub;
}

// The table holds a count byte, a byte that is 1 for two-byte entries, then the entries, each
// relative to indexTablePos. With the table at 10, short entries and block 2, the entry is read at
// 12 + 4 = 16; a value of 20 moves the position to 30.
bool ByteBuffer::Seek(int indexTablePos, int blockIndex) {
    int saved = _pointer;
    try {
        _pointer = indexTablePos;
        int count = ReadByte();
        if (blockIndex < count) {
            bool shortEntries = ReadByte() == 1;
            int entry;
            if (shortEntries) {
                _pointer += 2 * blockIndex;
                entry = ReadShort();
            } else {
                _pointer += 4 * blockIndex;
                entry = ReadInt();
            }
            // An entry of zero or less marks an absent block.
            if (entry > 0) {
                _pointer = indexTablePos + entry;
                return true;
            }
        }
    } catch (...) {
        // A table that runs off the array also leaves the caller's position unchanged.
        _pointer = saved;
        throw;
    }
    _pointer = saved;
    return false;
}

} // namespace VFramework::Network
