/*
 * Builds ZIP archives in memory with libzip and hashes byte strings. BuildArchive opens an archive
 * on an empty buffer source, adds the entries, lets zip_close write into that buffer and has
 * ReadSource copy the result out. Failures on the way are thrown as PackError.
 */
#include "pack/Archive.h"

#include "pack/Pack.h"

#include <zip.h>

#include <cstdio>
#include <memory>

namespace Parlor::Pack {

namespace {

// Kinds whose bytes are already compressed gain nothing from deflate.
bool AlreadyCompressed(const std::string& name) {
    for (const char* ext : {".png", ".jpg", ".jpeg", ".ogg", ".mp3", ".zip", ".bundle"}) {
        const size_t n = std::char_traits<char>::length(ext);
        // The size test keeps the subtraction from wrapping for names shorter than the extension.
        // The match is case-sensitive, so icon.png is stored while icon.PNG is still deflated.
        if (name.size() >= n && name.compare(name.size() - n, n, ext) == 0) return true;
    }
    return false;
}

[[noreturn]] void ZipFail(const char* what, zip_error_t* error) {
    // The text is copied before zip_error_fini, which releases the string that zip_error_strerror
    // returned.
    std::string text = std::string("cannot build a bundle archive (") + what + "): " + zip_error_strerror(error);
    zip_error_fini(error);
    throw PackError(text);
}

std::string ReadSource(zip_source_t* src) {
    zip_error_t* error = zip_source_error(src);
    if (zip_source_open(src) < 0) ZipFail("open", error);
    zip_source_seek(src, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(src);
    zip_source_seek(src, 0, SEEK_SET);
    std::string out(size_t(size < 0 ? 0 : size), '\0');
    const zip_int64_t got = zip_source_read(src, out.data(), out.size());
    zip_source_close(src);
    // A failed zip_source_tell gives size -1 and an empty buffer; the read then cannot return -1
    // as a success, so a short or failed read ends here too.
    if (got != size) ZipFail("read back", error);
    return out;
}

} // namespace

std::string BuildArchive(const std::map<std::string, const std::string*>& entries, bool compress) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!src) ZipFail("buffer", &error);
    // The archive gives up its own reference to src on closing; hold releases the remaining one
    // when the function ends.
    std::unique_ptr<zip_source_t, decltype(&zip_source_free)> hold(src, &zip_source_free);
    zip_source_keep(src); // survives zip_close, which writes into it
    zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, &error);
    if (!za) ZipFail("open", &error);
    for (const auto& [name, bytes] : entries) {
        // The last argument 0 leaves the bytes with the caller and libzip does not copy them, so
        // the strings in entries must stay unchanged until zip_close.
        zip_source_t* data = zip_source_buffer(za, bytes->data(), bytes->size(), 0);
        const zip_int64_t index = data ? zip_file_add(za, name.c_str(), data, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // zip_file_add takes over data when it succeeds; after a failure it still belongs to
            // this function.
            if (data) zip_source_free(data);
            std::string text = "cannot add " + name + " to a bundle archive: " + zip_strerror(za);
            zip_discard(za);
            throw PackError(text);
        }
        const auto i = zip_uint64_t(index);
        zip_set_file_compression(za, i, compress && !AlreadyCompressed(name) ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 9);
        zip_file_set_dostime(za, i, 0, (0 << 9) | (1 << 5) | 1, 0); // 1980-01-01 00:00, the ZIP epoch
        zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX, 0100644u << 16);
    }
    if (zip_close(za) < 0) {
        std::string text = std::string("cannot write a bundle archive: ") + zip_strerror(za);
        zip_discard(za);
        throw PackError(text);
    }
    return ReadSource(src);
}

std::string ContentHash(const std::string& bytes) {
    // With no bytes the loop does not run and the result is cbf29ce484222325. Each byte is xored
    // in before the multiplication, which wraps modulo 2^64.
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

} // namespace Parlor::Pack
