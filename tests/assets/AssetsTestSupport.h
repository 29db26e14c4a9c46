/*
 * Gives tests a scratch folder and a log recorder that clean up after themselves at the end of
 * their scope, whole-file reads and writes in binary, and a chainable byte builder. Container uses
 * that builder to join bundle data and a block and to append the offset at which the block starts.
 */
#pragma once
// Small helpers for the version-system tests: a temp folder, the engine log
// captured, files written and read, and a byte writer for hand-made containers.
#include "engine/base/Debug.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <stdlib.h>

namespace AssetsTest {

class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "parlor-assets-XXXXXX").string();
        // mkdtemp replaces the X's in the string itself, so it needs a writable buffer, and path_
        // is set only once the folder exists.
        if (mkdtemp(tmpl.data())) path_ = tmpl;
    }
    ~TempDir() {
        // The error_code overload reports failure without throwing, which a destructor must not
        // do.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would remove the folder while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string File(std::string_view name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// The handler holds `this`, so the object must stay where it is and take the handler away before
// it dies; hence no copying. Console output is turned off and is not turned on again here.
class LogCapture {
public:
    LogCapture() {
        Engine::Debug::SetMainThread();
        Engine::Debug::SetConsoleOutput(false);
        id_ = Engine::Debug::AddLogMessageHandler([this](const std::string& m, const std::string&, Engine::LogType t) {
            lines.push_back({t, m});
        });
    }
    ~LogCapture() { Engine::Debug::RemoveLogMessageHandler(id_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    // With the default empty text every message matches, so Count(type) counts all lines of that
    // type.
    int Count(Engine::LogType type, std::string_view text = {}) const {
        int n = 0;
        for (auto& l : lines) n += l.type == type && l.message.find(text) != std::string::npos;
        return n;
    }
    struct Line {
        Engine::LogType type;
        std::string message;
    };
    std::vector<Line> lines;

private:
    int id_ = 0;
};

inline void WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Little-endian writer for hand-made manifest blocks, independent of the pack writer.
class Bytes {
public:
    // Copies the value's bytes as they lie in memory, so the little-endian result relies on a
    // little-endian host.
    template <class T>
    Bytes& Put(T v) {
        char raw[sizeof(T)];
        std::memcpy(raw, &v, sizeof(T));
        data.append(raw, sizeof(T));
        return *this;
    }
    Bytes& I16(int16_t v) { return Put(v); }
    Bytes& I32(int32_t v) { return Put(v); }
    Bytes& U32(uint32_t v) { return Put(v); }
    Bytes& I64(int64_t v) { return Put(v); }
    Bytes& U64(uint64_t v) { return Put(v); }
    // Seven bits per byte, lowest first, with the top bit set while more follow: 300 becomes 0xAC
    // 0x02. The do loop makes zero one byte, not none.
    Bytes& VarUInt(uint64_t v) {
        do {
            uint8_t b = v & 0x7F;
            v >>= 7;
            if (v) b |= 0x80;
            data.push_back(char(b));
        } while (v);
        return *this;
    }
    Bytes& Str(std::string_view s) {
        VarUInt(s.size());
        data.append(s);
        return *this;
    }
    Bytes& Raw(std::string_view s) {
        data.append(s);
        return *this;
    }
    std::string data;
};

// A container: `prefix` (bundle data), the block, and a footer pointing at the block.
inline std::string Container(std::string_view block, std::string_view prefix = {}) {
    Bytes b;
    // With a 10-byte prefix and a 20-byte block, the last 8 bytes hold 10.
    b.Raw(prefix).Raw(block).U64(prefix.size());
    return b.data;
}

} // namespace AssetsTest
