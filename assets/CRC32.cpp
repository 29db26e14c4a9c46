#include "assets/CRC32.h"

#include <atomic>
#include <istream>
#include <stdexcept>

#if defined(__x86_64__)
#include <immintrin.h>
#define PARLOR_CRC_FOLD 1
#endif

namespace VEngine {

std::array<uint32_t, 256> CRC32::_crc32Table{};
std::array<std::vector<uint8_t>, 32> CRC32::_maskingBitTable{};
std::mutex CRC32::_globalSync;

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;

// Slicing tables: slice[k][i] is the register after byte i followed by k zero
// bytes, so eight bytes fold in with eight look-ups. slice[0] is the byte table.
uint32_t slice[8][256];
std::atomic<bool> prepared{false};

uint32_t Parity(uint32_t v) { return uint32_t(__builtin_parity(v)); }

#ifdef PARLOR_CRC_FOLD
bool canFold = false; // carry-less multiply available; decided with the tables

// Folds 64-byte blocks with carry-less multiplication, then reduces to the
// register (the method of Intel's "Fast CRC Computation for Generic
// Polynomials Using PCLMULQDQ", bit-reflected constants for 0xEDB88320).
#define PARLOR_FOLD_TARGET __attribute__((target("pclmul,sse4.1")))

PARLOR_FOLD_TARGET inline __m128i Load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

PARLOR_FOLD_TARGET inline __m128i Fold128(__m128i x, __m128i k, __m128i next) {
    const __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(hi, lo), next);
}

// Takes and returns the register; `len` is at least 64 and a multiple of 16.
PARLOR_FOLD_TARGET uint32_t Fold(const uint8_t* buf, size_t len, uint32_t reg) {
    alignas(16) static const uint64_t k1k2[] = {0x0154442bd4, 0x01c6e41596};
    alignas(16) static const uint64_t k3k4[] = {0x01751997d0, 0x00ccaa009e};
    alignas(16) static const uint64_t k5k0[] = {0x0163cd6124, 0x0000000000};
    alignas(16) static const uint64_t poly[] = {0x01db710641, 0x01f7011641};
    __m128i x1 = _mm_xor_si128(Load(buf), _mm_cvtsi32_si128(int(reg)));
    __m128i x2 = Load(buf + 16), x3 = Load(buf + 32), x4 = Load(buf + 48);
    __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
    for (buf += 64, len -= 64; len >= 64; buf += 64, len -= 64) {
        x1 = Fold128(x1, k, Load(buf));
        x2 = Fold128(x2, k, Load(buf + 16));
        x3 = Fold128(x3, k, Load(buf + 32));
        x4 = Fold128(x4, k, Load(buf + 48));
    }
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
    x1 = Fold128(Fold128(Fold128(x1, k, x2), k, x3), k, x4);
    for (; len >= 16; buf += 16, len -= 16) x1 = Fold128(x1, k, Load(buf));

    // 128 bits to 64, then Barrett reduction to 32.
    const __m128i mask = _mm_setr_epi32(~0, 0, ~0, 0);
    x2 = _mm_clmulepi64_si128(x1, k, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
    k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask), k, 0x00), x2);
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
    x2 = _mm_clmulepi64_si128(_mm_and_si128(x1, mask), k, 0x10);
    x2 = _mm_clmulepi64_si128(_mm_and_si128(x2, mask), k, 0x00);
    return uint32_t(_mm_extract_epi32(_mm_xor_si128(x1, x2), 1));
}
#endif

} // namespace

CRC32::CRC32() {
    if (!prepared.load(std::memory_order_acquire)) PrepareTables();
}

// The table is linear in its index: bit j of entry i is the parity of the bits
// of i that row j of the masking table lists. The rows come from the eight
// single-bit entries, computed by the usual shift-and-xor.
void CRC32::PrepareTables() {
    std::lock_guard<std::mutex> lock(_globalSync);
    if (prepared.load(std::memory_order_relaxed)) return;
    uint32_t single[8];
    for (int k = 0; k < 8; ++k) {
        uint32_t r = 1u << k;
        for (int step = 0; step < 8; ++step) r = (r & 1) ? (r >> 1) ^ kPolynomial : r >> 1;
        single[k] = r;
    }
    for (int j = 0; j < 32; ++j) {
        _maskingBitTable[j].clear();
        for (int k = 0; k < 8; ++k)
            if (GetBit(j, single[k])) _maskingBitTable[j].push_back(uint8_t(k));
    }
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t entry = 0;
        for (int j = 0; j < 32; ++j) {
            uint32_t mask = 0;
            for (uint8_t k : _maskingBitTable[j]) mask |= 1u << k;
            SetBit(j, entry, Parity(i & mask));
        }
        _crc32Table[i] = entry;
        slice[0][i] = entry;
    }
    for (int k = 1; k < 8; ++k)
        for (int i = 0; i < 256; ++i) slice[k][i] = (slice[k - 1][i] >> 8) ^ slice[0][slice[k - 1][i] & 0xFF];
#ifdef PARLOR_CRC_FOLD
    canFold = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
#endif
    prepared.store(true, std::memory_order_release);
}

const std::array<uint32_t, 256>& CRC32::Table() {
    CRC32 prepare;
    return _crc32Table;
}

void CRC32::Accumulate(std::span<const uint8_t> buffer, size_t offset, size_t count) {
    if (offset > buffer.size() || count > buffer.size() - offset)
        throw std::out_of_range("CRC32.Accumulate: offset and count run past the end of the buffer");
    Accumulate(buffer.data() + offset, count);
}

// Same result as the byte rule r = table[(r ^ b) & 0xFF] ^ (r >> 8): long runs
// fold with carry-less multiplication where the processor has it, the rest
// goes eight bytes at a time through the slicing tables.
void CRC32::Accumulate(const void* data, size_t size) {
    auto p = static_cast<const uint8_t*>(data);
    uint32_t r = _residue;
#ifdef PARLOR_CRC_FOLD
    if (canFold && size >= 64) {
        const size_t bulk = size & ~size_t(15);
        r = Fold(p, bulk, r);
        p += bulk;
        size -= bulk;
    }
#endif
    for (; size >= 8; size -= 8, p += 8) {
        const uint32_t lo = r ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
        r = slice[7][lo & 0xFF] ^ slice[6][(lo >> 8) & 0xFF] ^ slice[5][(lo >> 16) & 0xFF] ^ slice[4][lo >> 24] ^
            slice[3][p[4]] ^ slice[2][p[5]] ^ slice[1][p[6]] ^ slice[0][p[7]];
    }
    for (; size > 0; --size, ++p) r = slice[0][(r ^ *p) & 0xFF] ^ (r >> 8);
    _residue = r;
}

uint32_t CRC32::Compute(std::istream& stream) {
    char chunk[4096];
    for (;;) {
        stream.read(chunk, sizeof chunk);
        const std::streamsize got = stream.gcount();
        if (got < 1) break;
        Accumulate(chunk, size_t(got));
    }
    return crc();
}

uint32_t CRC32::Of(const void* data, size_t size) {
    CRC32 c;
    c.Accumulate(data, size);
    return c.crc();
}

} // namespace VEngine
