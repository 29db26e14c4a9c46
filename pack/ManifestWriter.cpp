/*
 * Serializes a manifest as JSON or as a compact binary block. Both forms walk the same records,
 * but the block has no keys or padding, so its field order and widths are the format itself and a
 * reader must follow them exactly. Bundle offsets appear only in the block, and the caller has to
 * set them before writing it.
 */
#include "pack/ManifestWriter.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <cstring>

namespace Parlor::Pack {

namespace {

template <class T>
void Put(std::string& out, T v) {
    char raw[sizeof(T)];
    std::memcpy(raw, &v, sizeof(T)); // little-endian targets write the file order directly
    out.append(raw, sizeof(T));
}

// The length in bytes goes first, seven bits at a time with the lowest first; the high bit says
// that more follow. A length of 300 becomes 0xAC 0x02. The loop body runs at least once, so an
// empty string still writes one zero byte.
void PutString(std::string& out, std::string_view s) {
    uint32_t n = uint32_t(s.size());
    do {
        uint8_t b = n & 0x7F;
        n >>= 7;
        if (n) b |= 0x80;
        out.push_back(char(b));
    } while (n);
    out += s;
}

} // namespace

std::string WriteTextManifest(const VEngine::Manifest& m) {
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buffer);
    w.SetIndent(' ', 2);
    w.StartObject();
    w.Key("version");
    w.Int(m.version);
    w.Key("appVersion");
    // Passing the length keeps any zero byte inside a string, where a plain C string would end
    // early.
    w.String(m.appVersion.c_str(), rapidjson::SizeType(m.appVersion.size()));
    w.Key("originalName");
    w.String(m.originalName.c_str(), rapidjson::SizeType(m.originalName.size()));
    w.Key("scriptType");
    w.Int(m.scriptType);
    w.Key("bundles");
    w.StartArray();
    for (const auto& b : *m.bundles) {
        w.StartObject();
        w.Key("id");
        w.Int(b->id);
        w.Key("name");
        w.String(b->name.c_str(), rapidjson::SizeType(b->name.size()));
        w.Key("assets");
        w.StartArray();
        // A missing asset list is written as an empty array, so the two cases look the same in the
        // file.
        if (b->assets)
            for (const auto a : *b->assets) w.String(a.data(), rapidjson::SizeType(a.size()));
        w.EndArray();
        w.Key("size");
        w.Int64(b->size);
        w.Key("crc");
        w.Uint(b->crc);
        w.Key("nameWithAppendHash");
        w.String(b->nameWithAppendHash.c_str(), rapidjson::SizeType(b->nameWithAppendHash.size()));
        w.Key("dependencies");
        w.StartArray();
        for (int32_t d : b->dependencies) w.Int(d);
        w.EndArray();
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

std::string WriteManifestBlock(const VEngine::Manifest& m) {
    std::string out;
    Put<int32_t>(out, m.version);
    PutString(out, m.appVersion);
    PutString(out, m.originalName);
    Put<int16_t>(out, m.scriptType);
    Put<int32_t>(out, int32_t(m.bundles->size()));
    for (const auto& b : *m.bundles) {
        Put<int32_t>(out, b->id);
        PutString(out, b->name);
        // The count precedes the items because nothing marks the end of a list.
        Put<int32_t>(out, b->assets ? int32_t(b->assets->size()) : 0);
        if (b->assets)
            for (const auto a : *b->assets) PutString(out, a);
        Put<int64_t>(out, b->size);
        Put<uint32_t>(out, b->crc);
        Put<uint64_t>(out, b->offset);
        PutString(out, b->nameWithAppendHash);
        Put<int32_t>(out, int32_t(b->dependencies.size()));
        for (int32_t d : b->dependencies) Put<int32_t>(out, d);
    }
    return out;
}

std::string WriteContainer(const std::string& bundleData, const VEngine::Manifest& manifest) {
    std::string out = bundleData;
    out += WriteManifestBlock(manifest);
    // The data size equals the block's start, since the block follows directly. With 1000 bytes of
    // bundles and a 200-byte block, the footer holds 1000 and the file is 1208 bytes long.
    Put<uint64_t>(out, uint64_t(bundleData.size()));
    return out;
}

} // namespace Parlor::Pack
