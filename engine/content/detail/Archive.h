#pragma once
// A ZIP archive read in place from a byte range of a file (a story container
// holds many of them back to back). Safe to read from several threads.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

typedef struct zip zip_t;

namespace Engine::Content {

// ASCII lower case: entry lookups ignore case on the whole path.
std::string LowerAscii(std::string_view s);

// The length of the ZIP archive that starts at `offset` in the file, found by
// walking its records (local entries, central directory, end records). False
// when the records do not add up (data descriptors, damage).
bool FindZipLength(const std::string& path, uint64_t offset, uint64_t& length);

class Archive {
public:
    // Opens the archive at `offset`; with a non-zero `crc`, the archive's bytes
    // must have that CRC-32. Null with `error` set on failure.
    static std::shared_ptr<Archive> Open(const std::string& path, uint64_t offset, uint32_t crc, std::string& error);
    ~Archive();
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    const std::vector<std::string>& names() const { return names_; }
    // The entry index for a path, ignoring case; -1 when absent.
    int Find(std::string_view name) const;
    // The entry's bytes, uncompressed.
    bool Read(int index, std::string& out, std::string& error);
    // Like Read, by path (relative references inside glTF files).
    bool ReadByName(std::string_view name, std::string& out, std::string& error);

private:
    Archive() = default;
    zip_t* zip_ = nullptr;
    std::mutex mutex_; // libzip reads one file handle
    std::vector<std::string> names_;
    std::unordered_map<std::string, int> lower_;
};

} // namespace Engine::Content
