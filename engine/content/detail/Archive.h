#pragma once
// A ZIP archive read in place from a byte range of a file (a story container
// holds many of them back to back). Safe to read from several threads.
//
// Archives whose records can be followed from the start (sizes in the local
// headers, entries stored or deflated, not encrypted) are indexed once from
// their central directory and read with positioned reads of one file handle
// shared by every archive of the same file: no lock, no per-entry set-up.
// Any other archive is read through libzip.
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
    // An archive at this place was indexed before: opening it again is cheap
    // (when the file is unchanged), cheap enough for the main thread.
    static bool Remembers(const std::string& path, uint64_t offset);
    ~Archive();
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    const std::vector<std::string>& names() const { return index_->names; }
    // The entry index for a path, ignoring case; -1 when absent.
    int Find(std::string_view name) const;
    // The entry's unpacked size when known without reading (indexed archives).
    bool KnownSize(int index, uint64_t& size) const {
        if (!file_ || index < 0 || size_t(index) >= index_->entries.size()) return false;
        size = index_->entries[size_t(index)].size;
        return true;
    }
    // The entry's bytes, uncompressed.
    bool Read(int index, std::string& out, std::string& error);
    // Reads several entries of an indexed archive, neighbours in one file read;
    // each result (and error) as Read gives it.
    void ReadMany(const std::vector<int>& indices, std::vector<std::string>& outs,
                  std::vector<std::string>& errors) const;
    // Like Read, by path (relative references inside glTF files).
    bool ReadByName(std::string_view name, std::string& out, std::string& error);

    struct Entry {
        uint64_t data = 0;   // file position of the entry's packed bytes
        uint64_t packed = 0; // packed size
        uint64_t size = 0;   // unpacked size
        uint32_t crc = 0;
        bool deflated = false;
    };

    // Entry paths ignoring ASCII case, looked up without making a lowered copy.
    struct FoldHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const;
    };
    struct FoldEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };
    // What opening learns about an archive; shared by every archive opened
    // at the same place of the same unchanged file.
    struct Index {
        std::vector<std::string> names;
        std::vector<Entry> entries; // indexed archives only
        std::unordered_map<std::string, int, FoldHash, FoldEqual> lower;
        uint64_t length = 0; // bytes from the archive's offset to its end
        // Indexed archives: the central directory as read, checked against the
        // file when the index is used again (a same-size rewrite within the
        // file clock's tick keeps size and time).
        uint64_t central = 0;
        std::string centralBytes;
    };

private:
    Archive() = default;
    bool ReadIndexed(const Entry& e, std::string& out, std::string& error) const;
    // The entry from its packed bytes: inflated when deflated, CRC checked.
    bool Unpack(const Entry& e, const char* packed, std::string& out, std::string& error) const;
    bool OpenWithLibzip(const std::string& path, uint64_t offset, uint64_t length, Index& index, std::string& error);
    std::shared_ptr<const void> file_; // indexed archives: keeps the shared handle open
    int fd_ = -1;
    zip_t* zip_ = nullptr; // everything else
    std::mutex mutex_;     // libzip reads one file handle
    std::shared_ptr<const Index> index_;
};

} // namespace Engine::Content
