/*
 * Enciphers and deciphers byte strings with XXTEA. Encrypt packs the bytes into 32-bit words,
 * appends the plain length as a last word and mixes them all in place; Decrypt undoes the mixing
 * and uses that length to cut off the padding. The Base64 variants wrap these two.
 */
#include "lua/XXTEA.h"

#include "engine/base/Base64.h"

#include <array>
#include <cstdint>
#include <vector>

namespace VFramework::Lua {
namespace {

constexpr uint32_t kDelta = 0x9E3779B9;

using Words = std::vector<uint32_t>;

// Bytes are packed lowest first by shifts, so the key words are the same on any host byte order.
std::array<uint32_t, 4> FixKey(std::string_view key) {
    std::array<uint8_t, 16> bytes{};
    for (size_t i = 0; i < bytes.size() && i < key.size(); ++i) bytes[i] = uint8_t(key[i]);
    std::array<uint32_t, 4> k{};
    for (size_t i = 0; i < 4; ++i)
        k[i] = uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8 | uint32_t(bytes[4 * i + 2]) << 16 |
               uint32_t(bytes[4 * i + 3]) << 24;
    return k;
}

// Five bytes with length give n = 2 and three words: two of data, the second zero-padded, then the
// value 5.
Words ToWords(std::string_view data, bool withLength) {
    size_t n = (data.size() + 3) / 4;
    Words w(withLength ? n + 1 : n, 0);
    for (size_t i = 0; i < data.size(); ++i) w[i / 4] |= uint32_t(uint8_t(data[i])) << ((i % 4) * 8);
    if (withLength) w[n] = uint32_t(data.size());
    return w;
}

std::optional<std::string> ToBytes(const Words& w, bool withLength) {
    size_t m = w.size() * 4;
    size_t n = m;
    if (withLength) {
        if (w.empty()) return std::nullopt;
        n = w.back();
        // The stored length must fit the word count. With three words m is 12, so only 5 to 8
        // pass.
        if (n + 7 < m || n + 4 > m) return std::nullopt;
    }
    std::string out(n, '\0');
    for (size_t i = 0; i < n; ++i) out[i] = char((w[i / 4] >> ((i % 4) * 8)) & 0xFF);
    return out;
}

uint32_t Mx(uint32_t sum, uint32_t y, uint32_t z, size_t p, uint32_t e, const std::array<uint32_t, 4>& k) {
    return ((z >> 5 ^ y << 2) + (y >> 3 ^ z << 4)) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
}

void Encipher(Words& v, const std::array<uint32_t, 4>& k) {
    size_t n = v.size();
    // Encrypt always brings at least two words, one of data and the length.
    if (n < 2) return;
    uint32_t rounds = uint32_t(6 + 52 / n), sum = 0, z = v[n - 1], y;
    while (rounds-- > 0) {
        sum += kDelta;
        uint32_t e = (sum >> 2) & 3;
        size_t p = 0;
        for (; p < n - 1; ++p) {
            y = v[p + 1];
            // z keeps the word just changed, which feeds the next one; the last word takes v[0] as
            // its neighbour.
            z = v[p] += Mx(sum, y, z, p, e, k);
        }
        y = v[0];
        z = v[n - 1] += Mx(sum, y, z, p, e, k);
    }
}

void Decipher(Words& v, const std::array<uint32_t, 4>& k) {
    size_t n = v.size();
    if (n < 2) return;
    // Starts from the sum Encipher ended with and walks rounds and words backwards. Three words
    // give 6 + 17 = 23 rounds on both sides.
    uint32_t rounds = uint32_t(6 + 52 / n), sum = rounds * kDelta, y = v[0], z;
    while (rounds-- > 0) {
        uint32_t e = (sum >> 2) & 3;
        size_t p = n - 1;
        for (; p > 0; --p) {
            z = v[p - 1];
            y = v[p] -= Mx(sum, y, z, p, e, k);
        }
        z = v[n - 1];
        y = v[0] -= Mx(sum, y, z, p, e, k);
        sum -= kDelta;
    }
}

} // namespace

std::string XXTEA::Encrypt(std::string_view data, std::string_view key) {
    if (data.empty()) return std::string(data);
    Words w = ToWords(data, true);
    Encipher(w, FixKey(key));
    // Without the length check ToBytes always returns a value, so the dereference holds.
    return *ToBytes(w, false);
}

std::string XXTEA::EncryptToBase64String(std::string_view data, std::string_view key) {
    return Engine::Base64Encode(Encrypt(data, key));
}

std::optional<std::string> XXTEA::Decrypt(std::string_view data, std::string_view key) {
    if (data.empty()) return std::string(data);
    Words w = ToWords(data, false);
    Decipher(w, FixKey(key));
    return ToBytes(w, true);
}

std::optional<std::string> XXTEA::DecryptBase64String(std::string_view base64, std::string_view key) {
    return Decrypt(Engine::Base64Decode(base64), key);
}

} // namespace VFramework::Lua
