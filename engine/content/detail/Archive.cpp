/*
 * Finds, checks and unpacks ZIP archives that start at a given offset inside a larger file.
 * Opening shares one descriptor per unchanged file, then either reuses a cached index or walks the
 * records from the offset and matches the central directory against the local entries passed on
 * the way. If that works, entries are fetched with positioned reads and no lock; if not, libzip
 * opens the same byte range and a mutex serialises its reads. An open archive is in one of these
 * two modes, told apart by whether file_ is set.
 */
#include "engine/content/detail/Archive.h"

#include <zip.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <deque>

namespace Engine::Content {
namespace {

// Bigger entries are refused rather than allocated: a damaged or hostile
// archive can claim any size.
constexpr uint64_t kMaxEntrySize = uint64_t(1) << 30;

// Builds the value byte by byte, so alignment and host byte order do not matter. The bytes 50 4B
// 03 04 give 0x04034B50, the local entry signature that Step tests for.
uint32_t Le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }
uint64_t Le64(const unsigned char* p) { return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32; }

// One open handle per file, shared by every archive read from it, so a story
// container of many bundles costs one descriptor. Positioned reads need no lock.
struct FileHandle {
    int fd = -1;
    // These four fields identify the file as it was when opened. OpenShared compares them with a
    // new stat, and IndexCache stores them beside each index.
    dev_t dev = 0;
    ino_t ino = 0;
    uint64_t size = 0;
    int64_t mtime = 0;
    // Runs when the last share is dropped. Archives copy the raw fd, so they must also hold the
    // handle for as long as they read.
    ~FileHandle() {
        if (fd >= 0) ::close(fd);
    }
};

int64_t MtimeOf(const struct stat& st) { return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec; }

// The shared handle for `path`; a file replaced or rewritten since gets a fresh one.
std::shared_ptr<FileHandle> OpenShared(const std::string& path) {
    static std::mutex mutex;
    // Weak pointers let a file close once no archive uses it; the map alone does not keep a
    // descriptor open.
    static auto* open = new std::unordered_map<std::string, std::weak_ptr<FileHandle>>(); // outlives the archives
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    std::lock_guard lock(mutex);
    // A path not seen before gets an empty slot here, whose lock() gives null and falls through to
    // opening the file.
    auto& slot = (*open)[path];
    if (auto f = slot.lock();
        f && f->dev == st.st_dev && f->ino == st.st_ino && f->size == uint64_t(st.st_size) && f->mtime == MtimeOf(st))
        return f;
    auto f = std::make_shared<FileHandle>();
    f->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // The path may have been replaced since the stat above, so the identity recorded below comes
    // from the descriptor itself. On failure the handle's destructor closes whatever was opened.
    if (f->fd < 0 || ::fstat(f->fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    f->dev = st.st_dev;
    f->ino = st.st_ino;
    f->size = uint64_t(st.st_size);
    f->mtime = MtimeOf(st);
    // The sweep can erase the very entry that slot refers to, so the map is indexed again
    // afterwards instead of writing through slot.
    std::erase_if(*open, [](auto& kv) { return kv.second.expired(); });
    (*open)[path] = f;
    return f;
}

// Loops because pread may return fewer bytes than asked. Reaching the end of the file counts as
// failure, so true means the whole buffer was filled; a count of zero succeeds without a read.
bool ReadAt(int fd, uint64_t pos, char* buf, size_t n) {
    while (n > 0) {
        ssize_t got = ::pread(fd, buf, n, off_t(pos));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        buf += got;
        n -= size_t(got);
        pos += uint64_t(got);
    }
    return true;
}

// Reads records through a window of the file, so the small records of an
// archive cost one positioned read between them, not one each.
struct Reader {
    const FileHandle& file;
    std::string window;
    uint64_t base = 0;
    static constexpr size_t kWindow = 16 << 10;

    explicit Reader(const FileHandle& f) : file(f) {}
    // The pointer returned leads into the window, and the next call may refill or reallocate it.
    // Callers must copy the values they need before calling again.
    const unsigned char* At(uint64_t pos, size_t n) {
        // Written as a subtraction because pos + n could wrap round for a position taken from
        // damaged records.
        if (pos > file.size || n > file.size - pos) return nullptr;
        if (pos < base || pos + n > base + window.size()) {
            // Asking for 30 bytes at position 1000 loads 16384 bytes, enough for requests up to
            // position 17384, or less near the end of the file. The check above ensures that want
            // is never below n.
            size_t want = size_t(std::min<uint64_t>(std::max(n, kWindow), file.size - pos));
            window.resize(want);
            base = pos;
            if (!ReadAt(file.fd, pos, window.data(), want)) {
                // An emptied window makes the next call read again instead of serving bytes from a
                // failed read.
                window.clear();
                return nullptr;
            }
        }
        return reinterpret_cast<const unsigned char*>(window.data()) + (pos - base);
    }
};

struct LocalRecord {
    // Both positions count from the start of the file, not of the archive: pos is the record's
    // header, data the first packed byte after name and extra field.
    uint64_t pos, data, packed;
};

// What a walk over an archive's records finds.
struct Layout {
    std::vector<LocalRecord> locals;
    // A central of 0 also means that no directory entry has been met, which Step and BuildIndex
    // both test.
    uint64_t central = 0, centralEnd = 0; // file positions of the central directory
    uint64_t end = 0;                     // one past the end record
    bool zip64 = false;
};

// The packed size of a local entry whose header says 0xFFFFFFFF: the zip64
// extra field holds it after the unpacked size.
bool Zip64PackedSize(Reader& r, uint64_t extraPos, uint16_t extraLen, bool hasUnpacked, uint64_t& out) {
    const unsigned char* extra = r.At(extraPos, extraLen);
    if (!extra) return false;
    for (size_t i = 0; i + 4 <= extraLen;) {
        uint16_t id = Le16(extra + i), len = Le16(extra + i + 2);
        // Skips the block's 4-byte header and, when present, the 8-byte unpacked size. With both
        // sizes in a 16-byte block at i = 0, field is 12 and its value ends at 20, exactly where
        // the block ends.
        size_t field = i + 4 + (hasUnpacked ? 8 : 0);
        if (id == 0x0001 && field + 8 <= i + 4 + len && field + 8 <= extraLen) {
            out = Le64(extra + field);
            return true;
        }
        i += 4 + size_t(len);
    }
    return false;
}

// One record at `pos`; advances `pos`, sets `done` at the end record.
bool Step(Reader& r, uint64_t& pos, Layout& lay, bool& done) {
    const unsigned char* h = r.At(pos, 4);
    if (!h) return false;
    switch (Le32(h)) {
    case 0x04034b50: { // local entry
        if (!(h = r.At(pos, 30))) return false;
        // Without a size in the header the next record cannot be located, so the walk stops and
        // Open turns to libzip.
        if (Le16(h + 6) & 0x0008) return false; // sizes trail the data
        uint64_t packed = Le32(h + 18);
        uint16_t nameLen = Le16(h + 26), extraLen = Le16(h + 28);
        // Must be read before Zip64PackedSize runs, since that call may move the window and leave
        // h dangling.
        bool unpacked64 = Le32(h + 22) == 0xFFFFFFFFu;
        if (packed == 0xFFFFFFFFu && !Zip64PackedSize(r, pos + 30 + nameLen, extraLen, unpacked64, packed))
            return false;
        uint64_t data = pos + 30 + uint64_t(nameLen) + extraLen;
        // Keeps the packed bytes inside the file without a sum that could overflow. Later reads
        // through the index rely on this bound.
        if (packed > r.file.size || data > r.file.size - packed) return false;
        // Records are met at rising positions, so locals stays sorted by pos, as the binary search
        // in BuildIndex requires.
        lay.locals.push_back({pos, data, packed});
        // An entry at 0 with a 5-byte name, no extra field and 100 packed bytes has its data at 35
        // and the next record at 135.
        pos = data + packed;
        return true;
    }
    case 0x02014b50: // central directory entry
        if (!(h = r.At(pos, 46))) return false;
        if (lay.central == 0) lay.central = pos;
        pos += 46 + uint64_t(Le16(h + 28)) + Le16(h + 30) + Le16(h + 32);
        lay.centralEnd = pos;
        return true;
    case 0x06064b50: // zip64 end record
        if (!(h = r.At(pos, 12))) return false;
        lay.zip64 = true;
        // Bounding the claimed size first keeps the addition below from wrapping pos back to an
        // earlier record.
        if (Le64(h + 4) > r.file.size) return false;
        pos += 12 + Le64(h + 4);
        return true;
    case 0x07064b50: // zip64 end locator
        pos += 20;
        return true;
    case 0x06054b50: // end of central directory
        if (!(h = r.At(pos, 22))) return false;
        // The last field is the length of the archive comment, which belongs to the archive and so
        // counts towards its end.
        pos += 22 + uint64_t(Le16(h + 20));
        done = true;
        lay.end = pos;
        return pos <= r.file.size;
    default: return false;
    }
}

// Each successful step moves pos forward by at least 12 bytes, so the loop ends even on damaged
// data. Leaving the file without having met the end record is a failure.
bool Walk(Reader& r, uint64_t offset, Layout& lay) {
    bool done = false;
    for (uint64_t pos = offset; pos < r.file.size;) {
        if (!Step(r, pos, lay, done)) return false;
        if (done) return true;
    }
    return false;
}

// Works through a 64 KiB buffer, so checking a large archive needs no more memory than a small
// one. On a failed read crc is left as the caller set it.
bool CrcOfRange(const FileHandle& f, uint64_t offset, uint64_t length, uint32_t& crc) {
    std::vector<char> buf(1 << 16);
    uLong value = crc32(0L, Z_NULL, 0);
    while (length > 0) {
        size_t n = size_t(std::min<uint64_t>(length, buf.size()));
        if (!ReadAt(f.fd, offset, buf.data(), n)) return false;
        value = crc32(value, reinterpret_cast<const Bytef*>(buf.data()), uInt(n));
        length -= n;
        offset += n;
    }
    crc = uint32_t(value);
    return true;
}

bool IsAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Zip64 values of a central record: those whose 32-bit field is all ones, in order.
bool CentralZip64(const unsigned char* extra, uint16_t extraLen, uint64_t* fields[3]) {
    for (size_t i = 0; i + 4 <= extraLen;) {
        uint16_t id = Le16(extra + i), len = Le16(extra + i + 2);
        // A block that claims more bytes than the extra field holds makes the whole record
        // unusable.
        if (i + 4 + len > extraLen) return false;
        if (id == 0x0001) {
            size_t at = i + 4;
            for (int k = 0; k < 3; ++k) {
                // Only overflowed fields take a value from the block. If just the local offset is
                // all ones, the first 8 bytes go to fields[2], not to the unpacked size.
                if (*fields[k] != 0xFFFFFFFFu) continue;
                if (at + 8 > i + 4 + len) return false;
                *fields[k] = Le64(extra + at);
                at += 8;
            }
            return true;
        }
        i += 4 + size_t(len);
    }
    return true;
}

std::string ZipError(zip_error_t* e) { return zip_error_strerror(e); }

} // namespace

std::string LowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

bool FindZipLength(const std::string& path, uint64_t offset, uint64_t& length) {
    auto file = OpenShared(path);
    if (!file) return false;
    Reader r(*file);
    Layout lay;
    if (!Walk(r, offset, lay)) return false;
    length = lay.end - offset;
    return true;
}

namespace {

// The index of an archive whose records were all followed: every central
// record must match a local one and be stored or deflated, unencrypted, with
// a name that reads the same in every encoding. False leaves it to libzip.
bool BuildIndex(Reader& r, const Layout& lay, uint64_t offset, std::vector<std::string>& names,
                std::vector<Archive::Entry>& entries) {
    // An archive with nothing but an end record is a valid empty index. Local entries without a
    // directory, or a zip64 end record, are left to libzip.
    if (lay.zip64 || lay.central == 0) return lay.central == 0 && lay.locals.empty() && !lay.zip64;
    for (uint64_t pos = lay.central; pos < lay.centralEnd;) {
        const unsigned char* h = r.At(pos, 46);
        // Walk accepts other records between directory entries, while this loop expects an
        // unbroken run, so the signature is checked again.
        if (!h || Le32(h) != 0x02014b50) return false;
        uint16_t flags = Le16(h + 8), method = Le16(h + 10);
        uint16_t nameLen = Le16(h + 28), extraLen = Le16(h + 30), commentLen = Le16(h + 32);
        Archive::Entry e;
        e.crc = Le32(h + 16);
        e.packed = Le32(h + 20);
        e.size = Le32(h + 24);
        uint64_t local = Le32(h + 42);
        e.deflated = method == 8;
        if ((flags & 0x0001) || (method != 0 && method != 8)) return false;
        // This may refill the window, which is why all fixed fields were copied out of h
        // beforehand and only rec is used from here on.
        const unsigned char* rec = r.At(pos, 46 + size_t(nameLen) + extraLen);
        if (!rec) return false;
        uint64_t* fields[3] = {&e.size, &e.packed, &local};
        if (!CentralZip64(rec + 46 + nameLen, extraLen, fields)) return false;
        std::string name(reinterpret_cast<const char*>(rec + 46), nameLen);
        // Flag 0x0800 marks the name as UTF-8. Plain ASCII needs no mark, as it reads the same
        // either way.
        if (!(flags & 0x0800) && !IsAscii(name)) return false; // libzip guesses the encoding
        if (local > UINT64_MAX - offset) return false;
        // The directory stores offsets relative to the archive, while locals holds file positions.
        // With the archive at 1000 and a stored offset of 50, a local record must start at exactly
        // 1050.
        auto it = std::lower_bound(lay.locals.begin(), lay.locals.end(), offset + local,
                                   [](const LocalRecord& l, uint64_t p) { return l.pos < p; });
        if (it == lay.locals.end() || it->pos != offset + local || it->packed != e.packed) return false;
        // The data position comes from the local record because its name and extra field may
        // differ in length from those in the directory.
        e.data = it->data;
        names.push_back(std::move(name));
        entries.push_back(e);
        pos += 46 + uint64_t(nameLen) + extraLen + commentLen;
    }
    return true;
}

} // namespace

namespace {

// Indexes of archives opened before, by place (file path and offset), so a
// bundle loaded again (unloaded between scenes, then asked for anew) skips
// walking its records. An index is used only while the file keeps its
// identity and its central directory reads as it did. Bounded: the oldest go.
class IndexCache {
public:
    using Index = Archive::Index;
    // Returns null when the place is unknown, the file's identity has changed or the directory
    // bytes differ. Open then builds a new index and Add replaces the old one.
    std::shared_ptr<const Index> Find(const std::string& path, const FileHandle& f, uint64_t offset) {
        std::shared_ptr<const Index> index;
        {
            std::lock_guard lock(mutex_);
            auto it = map_.find(PlaceOf(path, offset));
            if (it == map_.end() || !(it->second.id == IdOf(f))) return nullptr;
            index = it->second.index;
        }
        // The file is read after the lock is released, so a slow disk does not hold up other
        // threads. The shared pointer keeps the index alive even if another thread evicts it
        // meanwhile.
        std::string now(index->centralBytes.size(), '\0');
        if (!ReadAt(f.fd, index->central, now.data(), now.size()) || now != index->centralBytes) return nullptr;
        return index;
    }
    void Add(const std::string& path, const FileHandle& f, uint64_t offset, std::shared_ptr<const Index> index) {
        std::lock_guard lock(mutex_);
        std::string place = PlaceOf(path, offset);
        auto [it, fresh] = map_.try_emplace(place);
        it->second = {IdOf(f), std::move(index)};
        // The place is already queued in order_. Pushing it twice would let an early eviction
        // remove an entry that still has a place in the queue.
        if (!fresh) return; // a stale one, replaced
        order_.push_back(std::move(place));
        // Eviction follows the order of first insertion, not of last use: adding a 1025th place
        // drops the first one.
        if (order_.size() > kKeep) {
            map_.erase(order_.front());
            order_.pop_front();
        }
    }
    bool Has(const std::string& path, uint64_t offset) {
        std::lock_guard lock(mutex_);
        return map_.count(PlaceOf(path, offset)) > 0;
    }

private:
    static constexpr size_t kKeep = 1024;
    struct Identity {
        dev_t dev;
        ino_t ino;
        uint64_t size;
        int64_t mtime;
        bool operator==(const Identity&) const = default;
    };
    struct Known {
        Identity id;
        std::shared_ptr<const Index> index;
    };
    static Identity IdOf(const FileHandle& f) { return {f.dev, f.ino, f.size, f.mtime}; }
    // The NUL separates path and number, so path "a" with offset 12 and path "a1" with offset 2
    // make different keys.
    static std::string PlaceOf(const std::string& path, uint64_t offset) {
        return path + '\0' + std::to_string(offset);
    }
    std::mutex mutex_;
    std::unordered_map<std::string, Known> map_;
    std::deque<std::string> order_;
};

IndexCache& Indexes() {
    static auto* cache = new IndexCache(); // outlives the archives, like the handles
    return *cache;
}

bool CrcMatches(const FileHandle& f, uint64_t offset, uint64_t length, uint32_t crc, const std::string& path,
                std::string& error) {
    // Stays 0 if the range cannot be read, and the message then reports 0 as the calculated value.
    uint32_t actual = 0;
    if (CrcOfRange(f, offset, length, actual) && actual == crc) return true;
    error = "CRC Mismatch. Provided " + std::to_string(crc) + ", calculated " + std::to_string(actual) +
            " from data. Will not load the archive " + path;
    return false;
}

} // namespace

// Only looks the place up and does not touch the file, so Open may still find the index stale and
// walk the records again.
bool Archive::Remembers(const std::string& path, uint64_t offset) { return Indexes().Has(path, offset); }

std::shared_ptr<Archive> Archive::Open(const std::string& path, uint64_t offset, uint32_t crc, std::string& error) {
    std::shared_ptr<FileHandle> file = OpenShared(path);
    if (!file) {
        error = "Unable to open archive file: " + path;
        return nullptr;
    }
    if (offset >= file->size) {
        error = "Unable to read the archive " + path + ": offset " + std::to_string(offset) +
                " is past the end of the file (" + std::to_string(file->size) + " bytes)";
        return nullptr;
    }
    // The constructor is private, so make_shared cannot be used here.
    std::shared_ptr<Archive> a(new Archive());
    if (auto known = Indexes().Find(path, *file, offset)) {
        // A cached index spares the walk but not the checksum: a non-zero crc is compared with the
        // archive's bytes on every open.
        if (crc != 0 && !CrcMatches(*file, offset, known->length, crc, path, error)) return nullptr;
        a->index_ = std::move(known);
        // The plain descriptor stays valid only because file_ keeps the shared handle alive; the
        // two are set together.
        a->fd_ = file->fd;
        a->file_ = file;
        return a;
    }
    Reader r(*file);
    Layout lay;
    bool walked = Walk(r, offset, lay);
    auto index = std::make_shared<Index>();
    index->length = walked ? lay.end - offset : file->size - offset; // unwalkable: let libzip judge the rest
    // Done before any entry is interpreted. After a failed walk the range reaches to the end of
    // the file, so the checksum covers everything behind the archive too.
    if (crc != 0 && !CrcMatches(*file, offset, index->length, crc, path, error)) return nullptr;
    const bool indexed = walked && BuildIndex(r, lay, offset, index->names, index->entries);
    if (indexed) {
        a->fd_ = file->fd;
        a->file_ = file;
    } else {
        // BuildIndex may have stopped halfway. Leftover names would shift those added by libzip,
        // and positions in names must equal libzip's entry numbers.
        index->names.clear();
        index->entries.clear();
        if (!a->OpenWithLibzip(path, offset, index->length, *index, error)) return nullptr;
    }
    index->lower.reserve(index->names.size());
    // Folder entries and empty names cannot be looked up. emplace keeps the first of several names
    // that differ only in case, so the lowest index wins.
    for (size_t i = 0; i < index->names.size(); ++i)
        if (!index->names[i].empty() && index->names[i].back() != '/') index->lower.emplace(index->names[i], int(i));
    // Only indexed archives with a directory are cached, since Find needs those bytes to prove
    // that the index still fits. If reading them fails, the archive still opens and is merely not
    // remembered.
    if (indexed && lay.central != 0) {
        index->central = lay.central;
        index->centralBytes.resize(size_t(lay.centralEnd - lay.central));
        if (ReadAt(file->fd, lay.central, index->centralBytes.data(), index->centralBytes.size()))
            Indexes().Add(path, *file, offset, index);
    }
    a->index_ = std::move(index);
    return a;
}

bool Archive::OpenWithLibzip(const std::string& path, uint64_t offset, uint64_t length, Index& index,
                             std::string& error) {
    zip_error_t zerr;
    zip_error_init(&zerr);
    zip_source_t* src = zip_source_file_create(path.c_str(), offset, zip_int64_t(length), &zerr);
    if (!src) {
        error = "Unable to open archive file: " + path + " (" + ZipError(&zerr) + ")";
        zip_error_fini(&zerr);
        return false;
    }
    zip_t* zip = zip_open_from_source(src, ZIP_RDONLY, &zerr);
    if (!zip) {
        error = "Failed to read the archive " + path + " at offset " + std::to_string(offset) + ": " + ZipError(&zerr);
        zip_error_fini(&zerr);
        // On success the archive takes over the source, but after a failed open it still belongs
        // to the caller and has to be freed here.
        zip_source_free(src);
        return false;
    }
    zip_error_fini(&zerr);
    // Stored before the names are read, so the destructor releases the archive from this point on.
    zip_ = zip;
    zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        // An unreadable name becomes an empty string rather than being skipped, which keeps the
        // numbering aligned with libzip.
        const char* name = zip_get_name(zip, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        index.names.push_back(name ? name : "");
    }
    return true;
}

Archive::~Archive() {
    // Closes without trying to write anything back; zip_ is null for indexed archives.
    if (zip_) zip_discard(zip_);
}

namespace {
char Fold(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
} // namespace

// Must fold exactly as FoldEqual does, because names that compare equal have to hash equal:
// "A/B.png" and "a/b.PNG" land in the same bucket. The uint8_t cast stops bytes above 0x7F from
// being sign-extended.
size_t Archive::FoldHash::operator()(std::string_view s) const {
    uint64_t h = 1469598103934665603ull; // FNV-1a over the folded bytes
    for (char c : s) h = (h ^ uint8_t(Fold(c))) * 1099511628211ull;
    return size_t(h);
}

bool Archive::FoldEqual::operator()(std::string_view a, std::string_view b) const {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i])) return false;
    return true;
}

int Archive::Find(std::string_view name) const {
    auto it = index_->lower.find(name);
    return it == index_->lower.end() ? -1 : it->second;
}

namespace {

// The size checks every reader applies before it allocates.
bool SizeIsBelievable(uint64_t size, uint64_t packed, bool knowPacked, std::string& error) {
    // This cap applies even when the packed size is unknown. The ratio test below also needs that
    // size: 100 packed bytes may claim at most 175536 unpacked ones.
    if (size > kMaxEntrySize) {
        error = "the entry claims " + std::to_string(size) + " bytes, more than an asset may hold";
        return false;
    }
    // Deflate packs at most about 1032:1; a larger claim is damage or a bomb.
    if (knowPacked && size > packed * 1100 + 65536) {
        error = "the entry claims " + std::to_string(size) + " bytes from " + std::to_string(packed) + " packed bytes";
        return false;
    }
    return true;
}

// The caller must have sized out to the expected length, since the stream has to finish in one
// call and fill it exactly. Output that is too long or too short is reported as a size mismatch.
bool Inflate(const char* packed, size_t packedSize, std::string& out, std::string& error) {
    z_stream z{};
    // Negative window bits select raw deflate, as ZIP entries carry no zlib header or trailer.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) {
        error = "cannot start inflating";
        return false;
    }
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed));
    z.avail_in = uInt(packedSize);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    int rc = inflate(&z, Z_FINISH);
    bool ok = rc == Z_STREAM_END && z.total_out == out.size();
    if (!ok)
        error = rc == Z_DATA_ERROR ? "Zlib error: compressed data invalid" : "the entry's size differs from its header";
    inflateEnd(&z);
    return ok;
}

} // namespace

bool Archive::Unpack(const Entry& e, const char* packed, std::string& out, std::string& error) const {
    if (!SizeIsBelievable(e.size, e.packed, true, error)) return false;
    // A stored entry is copied by its unpacked size, so unequal sizes would read past the packed
    // bytes or drop some of them.
    if (!e.deflated && e.packed != e.size) {
        error = "the entry's size differs from its header";
        return false;
    }
    bool ok = true;
    if (e.deflated) {
        out.resize(size_t(e.size));
        ok = Inflate(packed, size_t(e.packed), out, error);
    } else {
        out.assign(packed, size_t(e.size));
    }
    if (ok &&
        uint32_t(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(out.data()), uInt(out.size()))) != e.crc) {
        error = "CRC error";
        ok = false;
    }
    // A failed entry leaves out empty, so callers do not see partly inflated or corrupt data.
    if (!ok) out.clear();
    return ok;
}

bool Archive::ReadIndexed(const Entry& e, std::string& out, std::string& error) const {
    if (!SizeIsBelievable(e.size, e.packed, true, error)) return false;
    thread_local std::string packed; // reused: most entries are small and many
    packed.resize(size_t(e.packed));
    bool ok = ReadAt(fd_, e.data, packed.data(), packed.size());
    if (!ok) error = "Read error: the archive's file ended early";
    ok = ok && Unpack(e, packed.data(), out, error);
    // Gives back a buffer above 1 MiB, or one large entry would hold that memory for the life of
    // each thread that read it.
    if (packed.capacity() > (1u << 20)) std::string().swap(packed);
    return ok;
}

void Archive::ReadMany(const std::vector<int>& indices, std::vector<std::string>& outs,
                       std::vector<std::string>& errors) const {
    // Neighbours closer than this share a read; a read spans at most kSpan.
    constexpr uint64_t kGap = 4 << 10, kSpan = 256 << 10;
    outs.assign(indices.size(), {});
    errors.assign(indices.size(), {});
    std::vector<size_t> order;
    for (size_t k = 0; k < indices.size(); ++k) {
        // Bad indices get an error of their own and do not spoil the rest. With a libzip archive
        // every request ends here.
        if (!file_ || indices[k] < 0 || size_t(indices[k]) >= index_->entries.size())
            errors[k] = "cannot read the entry's size";
        else
            order.push_back(k);
    }
    auto entry = [&](size_t k) -> const Entry& { return index_->entries[size_t(indices[k])]; };
    // Sorting by file position puts neighbours next to each other. Results are still stored under
    // k, so outs keeps the order of indices.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return entry(a).data < entry(b).data; });
    thread_local std::string span; // reused: a fresh one per call is a large allocation per bundle
    for (size_t first = 0; first < order.size();) {
        uint64_t begin = entry(order[first]).data, end = begin + entry(order[first]).packed;
        size_t last = first + 1;
        for (; last < order.size(); ++last) {
            const Entry& e = entry(order[last]);
            // The maximum matters when an entry is asked for twice or ranges overlap, as end must
            // not move backwards.
            uint64_t to = std::max(end, e.data + e.packed);
            // With end at 1500, an entry starting at 5000 joins because the limit is 5596; one
            // starting at 6000 begins a new group.
            if (e.data > end + kGap || to - begin > kSpan) break;
            end = to;
        }
        if (last == first + 1) { // alone (or too big to share): read by itself
            size_t k = order[first];
            ReadIndexed(entry(k), outs[k], errors[k]);
            first = last;
            continue;
        }
        // A shared group spans at most 256 KiB, so this buffer needs no trimming as in
        // ReadIndexed.
        span.resize(size_t(end - begin));
        bool read = ReadAt(fd_, begin, span.data(), span.size());
        for (size_t i = first; i < last; ++i) {
            size_t k = order[i];
            if (!read)
                errors[k] = "Read error: the archive's file ended early";
            else
                Unpack(entry(k), span.data() + (entry(k).data - begin), outs[k], errors[k]);
        }
        first = last;
    }
}

bool Archive::Read(int index, std::string& out, std::string& error) {
    // Positioned reads do not move a shared file offset, so this branch can run on several threads
    // without the mutex.
    if (file_) {
        if (index < 0 || size_t(index) >= index_->entries.size()) {
            error = "cannot read the entry's size";
            return false;
        }
        return ReadIndexed(index_->entries[size_t(index)], out, error);
    }
    std::lock_guard lock(mutex_);
    zip_stat_t st;
    zip_stat_init(&st);
    if (index < 0 || zip_stat_index(zip_, zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
        error = "cannot read the entry's size";
        return false;
    }
    if (!SizeIsBelievable(st.size, st.comp_size, st.valid & ZIP_STAT_COMP_SIZE, error)) return false;
    zip_file_t* f = zip_fopen_index(zip_, zip_uint64_t(index), 0);
    if (!f) {
        error = zip_strerror(zip_);
        return false;
    }
    // Grown as bytes arrive, so memory follows the data rather than the header's claim.
    out.clear();
    // Reserves 1 MiB at most; larger entries grow as they are read.
    out.reserve(size_t(std::min<uint64_t>(st.size, 1 << 20)));
    char chunk[1 << 16];
    zip_int64_t got = 0;
    while (out.size() <= st.size && (got = zip_fread(f, chunk, sizeof chunk)) > 0) out.append(chunk, size_t(got));
    // The loop asks once more when out already has st.size bytes, so surplus data makes it too
    // long and a late read error shows as a negative got. Both are refused here.
    bool ok = got >= 0 && out.size() == st.size;
    // The message is copied before zip_fclose, which frees the handle it comes from.
    if (!ok) error = got < 0 ? std::string(zip_file_strerror(f)) : "the entry's size differs from its header";
    zip_fclose(f);
    if (!ok) out.clear();
    return ok;
}

bool Archive::ReadByName(std::string_view name, std::string& out, std::string& error) {
    int index = Find(name);
    if (index < 0) {
        error = "no entry " + std::string(name);
        return false;
    }
    return Read(index, out, error);
}

} // namespace Engine::Content
