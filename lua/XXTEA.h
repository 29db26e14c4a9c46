#pragma once
// The XXTEA block cipher with the byte, text and Base64 conveniences the
// enciphered script records use. Byte arrays are std::string (Lua-style).
// Keys are made exactly 16 bytes (zero-padded or cut); the plain length rides
// in an extra trailing word, checked on the way back.
#include <optional>
#include <string>
#include <string_view>

namespace VFramework::Lua {

class XXTEA {
public:
    XXTEA() = delete;

    static std::string Encrypt(std::string_view data, std::string_view key);
    static std::string EncryptToBase64String(std::string_view data, std::string_view key);
    // None when the length check fails (wrong key, damaged data).
    static std::optional<std::string> Decrypt(std::string_view data, std::string_view key);
    // Throws std::invalid_argument for text that is not valid Base64.
    static std::optional<std::string> DecryptBase64String(std::string_view base64, std::string_view key);
    static std::optional<std::string> DecryptToString(std::string_view data, std::string_view key) {
        return Decrypt(data, key);
    }
    static std::optional<std::string> DecryptBase64StringToString(std::string_view base64, std::string_view key) {
        return DecryptBase64String(base64, key);
    }
};

} // namespace VFramework::Lua
