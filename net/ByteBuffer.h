#pragma once
// A byte reader with an append-only writer. Reads are big-endian (network
// order) unless `littleEndian` is set and count from the start of the readable
// window. Reads outside the byte array raise std::out_of_range and leave the
// data untouched; a sub-buffer (ReadBuffer) shares the array, the string table
// and the version of its parent.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace VFramework::Network {

class ByteBuffer {
public:
    // A colour read as four bytes, each channel scaled to 0..1.
    struct Color {
        float r = 0, g = 0, b = 0, a = 0;
    };

    bool littleEndian = false;
    std::shared_ptr<std::vector<std::string>> stringTable = std::make_shared<std::vector<std::string>>();
    int version = 0;

    // A zeroed array of `length` bytes; window, read position and writer index 0.
    explicit ByteBuffer(int length);
    // Reads `data` from `offset`; a `length` of -1 or less means to the end.
    explicit ByteBuffer(std::vector<uint8_t> data, int offset = 0, int length = -1);
    ByteBuffer(std::shared_ptr<std::vector<uint8_t>> data, int offset, int length);

    // Writer index, read position and offset to 0; the window length stays.
    void Clear();
    int Capacity() const { return int(_data->size()); }
    // Throws std::out_of_range when read position + `length` exceeds the capacity.
    void CheckWriterIndex(int length) const;

    // Copy to the writer index; writer index and window length become writer index + count.
    void WriteBytes(std::span<const uint8_t> data);
    void WriteBytes(std::span<const uint8_t> data, int offset, int count);
    void WriteByte(uint8_t value);
    // The two bytes of `value`, least significant first (whatever the byte order).
    void WriteUShort(uint16_t value);
    // The bytes 0 and 12, then the UTF-8 text; throws Engine::FormatError
    // "String length cannot be greater than 65535 !" for 65536 bytes or more.
    void WriteErrorMessage(std::string_view value);

    int position() const { return _pointer; }
    void position(int value) { _pointer = value; }
    int length() const { return _length; }
    bool bytesAvailable() const { return _pointer < _length; }
    const std::vector<uint8_t>& buffer() const { return *_data; }
    // Replaces the array: read position and offset 0, window = the whole array.
    void buffer(std::vector<uint8_t> data);

    int Skip(int count);
    uint8_t ReadByte();
    bool ReadBool();
    int16_t ReadShort();
    uint16_t ReadUshort();
    uint16_t ReadChar();
    int32_t ReadInt();
    uint32_t ReadUint();
    int64_t ReadLong();
    float ReadFloat();
    double ReadDouble();
    // A ReadUshort length, then that many bytes as UTF-8 (bad sequences become U+FFFD).
    std::string ReadString();
    std::string ReadString(int len);
    // A ReadShort index into the string table: -2 is null, -3 (65533) is "".
    std::optional<std::string> ReadS();
    std::vector<std::optional<std::string>> ReadSArray(int cnt);
    // Reads an index and stores `value` at it unless it is -2 or -3.
    void WriteS(std::string value);
    Color ReadColor();
    // Throws std::out_of_range when fewer than `count` bytes remain in the window.
    std::vector<uint8_t> ReadBytes(int count);
    std::vector<uint8_t>& ReadBytes(std::vector<uint8_t>& output, int destIndex, int count);
    // A ReadInt length n and a sub-buffer over the next n bytes of the same array.
    ByteBuffer ReadBuffer();
    // Looks block `blockIndex` up in the index table at `indexTablePos` and moves
    // there; false (read position unchanged) when the block is absent.
    bool Seek(int indexTablePos, int blockIndex);

private:
    // The array index of `count` bytes at the read position; throws when outside.
    size_t At(int count) const;
    template <class T>
    T ReadValue();

    int _writerIndex = 0;
    int _pointer = 0;
    int _offset = 0;
    int _length = 0;
    std::shared_ptr<std::vector<uint8_t>> _data;
    static inline std::array<uint8_t, 8> temp{};
};

// The bytes as valid UTF-8, bad sequences replaced by U+FFFD.
std::string DecodeUtf8(std::span<const uint8_t> bytes);

} // namespace VFramework::Network
