#include "engine/content/detail/Archive.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace Engine::Content {
namespace {

// Bigger entries are refused rather than allocated: a damaged or hostile
// archive can claim any size.
constexpr uint64_t kMaxEntrySize = uint64_t(1) << 30;

uint32_t Le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }
uint64_t Le64(const unsigned char* p) { return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32; }

struct Reader {
    std::ifstream in;
    uint64_t size = 0;
    bool At(uint64_t pos, unsigned char* buf, size_t n) {
        if (pos > size || n > size - pos) return false;
        in.seekg(std::streamoff(pos));
        return bool(in.read(reinterpret_cast<char*>(buf), std::streamsize(n)));
    }
};

// The compressed size of a local entry whose header says 0xFFFFFFFF: the
// zip64 extra field holds it after the uncompressed size.
bool Zip64CompressedSize(Reader& r, uint64_t extraPos, uint16_t extraLen, bool hasUncompressed, uint64_t& out) {
    std::vector<unsigned char> extra(extraLen);
    if (!r.At(extraPos, extra.data(), extra.size())) return false;
    for (size_t i = 0; i + 4 <= extra.size();) {
        uint16_t id = Le16(&extra[i]), len = Le16(&extra[i + 2]);
        size_t field = i + 4 + (hasUncompressed ? 8 : 0);
        if (id == 0x0001 && field + 8 <= i + 4 + len && field + 8 <= extra.size()) {
            out = Le64(&extra[field]);
            return true;
        }
        i += 4 + size_t(len);
    }
    return false;
}

// One record at `pos`; advances `pos`, sets `end` at the end record.
bool Step(Reader& r, uint64_t& pos, bool& end) {
    unsigned char h[46];
    if (!r.At(pos, h, 4)) return false;
    switch (Le32(h)) {
    case 0x04034b50: { // local entry
        if (!r.At(pos, h, 30)) return false;
        if (Le16(h + 6) & 0x0008) return false; // sizes trail the data
        uint64_t packed = Le32(h + 18);
        uint16_t nameLen = Le16(h + 26), extraLen = Le16(h + 28);
        if (packed == 0xFFFFFFFFu &&
            !Zip64CompressedSize(r, pos + 30 + nameLen, extraLen, Le32(h + 22) == 0xFFFFFFFFu, packed))
            return false;
        pos += 30 + uint64_t(nameLen) + extraLen + packed;
        return true;
    }
    case 0x02014b50: // central directory entry
        if (!r.At(pos, h, 46)) return false;
        pos += 46 + uint64_t(Le16(h + 28)) + Le16(h + 30) + Le16(h + 32);
        return true;
    case 0x06064b50: // zip64 end record
        if (!r.At(pos, h, 12)) return false;
        pos += 12 + Le64(h + 4);
        return true;
    case 0x07064b50: // zip64 end locator
        pos += 20;
        return true;
    case 0x06054b50: // end of central directory
        if (!r.At(pos, h, 22)) return false;
        pos += 22 + uint64_t(Le16(h + 20));
        end = true;
        return pos <= r.size;
    default:
        return false;
    }
}

bool CrcOfRange(const std::string& path, uint64_t offset, uint64_t length, uint32_t& crc) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(std::streamoff(offset));
    std::vector<char> buf(1 << 16);
    uLong value = crc32(0L, Z_NULL, 0);
    while (length > 0 && in) {
        size_t n = size_t(std::min<uint64_t>(length, buf.size()));
        if (!in.read(buf.data(), std::streamsize(n))) return false;
        value = crc32(value, reinterpret_cast<const Bytef*>(buf.data()), uInt(n));
        length -= n;
    }
    crc = uint32_t(value);
    return length == 0;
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
    Reader r;
    r.in.open(path, std::ios::binary);
    std::error_code ec;
    r.size = std::filesystem::file_size(path, ec);
    if (!r.in || ec) return false;
    bool end = false;
    for (uint64_t pos = offset; pos < r.size;) {
        if (!Step(r, pos, end)) return false;
        if (end) {
            length = pos - offset;
            return true;
        }
    }
    return false;
}

std::shared_ptr<Archive> Archive::Open(const std::string& path, uint64_t offset, uint32_t crc, std::string& error) {
    std::error_code ec;
    uint64_t fileSize = std::filesystem::file_size(path, ec);
    if (ec || !std::filesystem::is_regular_file(path, ec)) {
        error = "Unable to open archive file: " + path;
        return nullptr;
    }
    if (offset >= fileSize) {
        error = "Unable to read the archive " + path + ": offset " + std::to_string(offset) +
                " is past the end of the file (" + std::to_string(fileSize) + " bytes)";
        return nullptr;
    }
    uint64_t length = 0;
    if (!FindZipLength(path, offset, length)) length = fileSize - offset; // let libzip judge the rest
    if (crc != 0) {
        uint32_t actual = 0;
        if (!CrcOfRange(path, offset, length, actual) || actual != crc) {
            error = "CRC Mismatch. Provided " + std::to_string(crc) + ", calculated " + std::to_string(actual) +
                    " from data. Will not load the archive " + path;
            return nullptr;
        }
    }
    zip_error_t zerr;
    zip_error_init(&zerr);
    zip_source_t* src = zip_source_file_create(path.c_str(), offset, zip_int64_t(length), &zerr);
    if (!src) {
        error = "Unable to open archive file: " + path + " (" + ZipError(&zerr) + ")";
        zip_error_fini(&zerr);
        return nullptr;
    }
    zip_t* zip = zip_open_from_source(src, ZIP_RDONLY, &zerr);
    if (!zip) {
        error = "Failed to read the archive " + path + " at offset " + std::to_string(offset) + ": " + ZipError(&zerr);
        zip_error_fini(&zerr);
        zip_source_free(src);
        return nullptr;
    }
    zip_error_fini(&zerr);
    std::shared_ptr<Archive> a(new Archive());
    a->zip_ = zip;
    zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(zip, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        std::string n = name ? name : "";
        a->names_.push_back(n);
        if (!n.empty() && n.back() != '/') a->lower_.emplace(LowerAscii(n), int(i));
    }
    return a;
}

Archive::~Archive() {
    if (zip_) zip_discard(zip_);
}

int Archive::Find(std::string_view name) const {
    auto it = lower_.find(LowerAscii(name));
    return it == lower_.end() ? -1 : it->second;
}

bool Archive::Read(int index, std::string& out, std::string& error) {
    std::lock_guard lock(mutex_);
    zip_stat_t st;
    zip_stat_init(&st);
    if (index < 0 || zip_stat_index(zip_, zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
        error = "cannot read the entry's size";
        return false;
    }
    if (st.size > kMaxEntrySize) {
        error = "the entry claims " + std::to_string(st.size) + " bytes, more than an asset may hold";
        return false;
    }
    // Deflate packs at most about 1032:1; a larger claim is damage or a bomb.
    if ((st.valid & ZIP_STAT_COMP_SIZE) && st.size > st.comp_size * 1100 + 65536) {
        error = "the entry claims " + std::to_string(st.size) + " bytes from " + std::to_string(st.comp_size) +
                " packed bytes";
        return false;
    }
    zip_file_t* f = zip_fopen_index(zip_, zip_uint64_t(index), 0);
    if (!f) {
        error = zip_strerror(zip_);
        return false;
    }
    // Grown as bytes arrive, so memory follows the data rather than the header's claim.
    out.clear();
    out.reserve(size_t(std::min<uint64_t>(st.size, 1 << 20)));
    char chunk[1 << 16];
    zip_int64_t got = 0;
    while (out.size() <= st.size && (got = zip_fread(f, chunk, sizeof chunk)) > 0)
        out.append(chunk, size_t(got));
    bool ok = got >= 0 && out.size() == st.size;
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
