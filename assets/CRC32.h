#pragma once
// The standard CRC-32 (ISO 3309 / IEEE 802.3, as zlib computes it): reflected
// polynomial 0xEDB88320, register starting at 0xFFFFFFFF, result complemented.
// The CRC of "123456789" is 0xCBF43926.
#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <span>
#include <vector>

namespace VEngine {

class CRC32 {
public:
    // A new calculator; the first one builds the shared tables.
    CRC32();

    // Feeds `count` bytes of `buffer` from `offset`; throws std::out_of_range
    // when that range is not inside the buffer.
    void Accumulate(std::span<const uint8_t> buffer, size_t offset, size_t count);
    void Accumulate(const void* data, size_t size);
    // Feeds the rest of the stream (not rewound, not closed) and returns crc().
    uint32_t Compute(std::istream& stream);
    void ClearCrc() { _residue = 0xFFFFFFFFu; }
    uint32_t crc() const { return ~_residue; }

    // Bit `bitOrdinal` (modulo 32) of `data`. SetBit only ever sets: false leaves it.
    static bool GetBit(int bitOrdinal, uint32_t data) { return (data >> (unsigned(bitOrdinal) & 31)) & 1u; }
    static void SetBit(int bitOrdinal, uint32_t& data, bool value) {
        if (value) data |= 1u << (unsigned(bitOrdinal) & 31);
    }

    // The CRC of one buffer.
    static uint32_t Of(const void* data, size_t size);
    static const std::array<uint32_t, 256>& Table();

private:
    static void PrepareTables();

    uint32_t _residue = 0xFFFFFFFFu;

    static std::array<uint32_t, 256> _crc32Table;
    // Row j: the input bits whose parity gives bit j of a table entry.
    static std::array<std::vector<uint8_t>, 32> _maskingBitTable;
    static std::mutex _globalSync;
};

} // namespace VEngine
