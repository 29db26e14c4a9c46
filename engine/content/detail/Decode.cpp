/*
 * Turns an archive entry's bytes into plain data, with the entry's path alone deciding which
 * decoder runs. DecodeEntry reads the bytes and hands them to DecodeRead, which asks KindOf for
 * the kind, fills the matching members of a Decoded and returns it. Failure travels as text: a
 * non-empty error in the result means the entry could not be used, and DecodeRead acts on that
 * string, not on the decoders' bool results. The name helpers derive asset names from the same
 * paths.
 */
#include "engine/content/detail/Decode.h"

#include "engine/content/detail/Archive.h"

#include <sndfile.h>
#include <stb_image.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>

namespace Engine::Content {
namespace {

std::string_view FileName(std::string_view path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// ASCII case-blind comparisons, without a lowered copy (a lookup per load).
bool SameFolded(std::string_view a, std::string_view lower) {
    // Only the first argument is folded, so the second must already be lowercase; an uppercase
    // letter there could never match.
    if (a.size() != lower.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char c = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] - 'A' + 'a') : a[i];
        if (c != lower[i]) return false;
    }
    return true;
}

bool EndsWithFolded(std::string_view s, std::string_view lowerTail) {
    return s.size() >= lowerTail.size() && SameFolded(s.substr(s.size() - lowerTail.size()), lowerTail);
}

bool InScenesFolder(std::string_view path) {
    size_t start = 0;
    // Tests only the parts that a slash follows, so the file's own name never counts as a folder.
    // In "a/Scenes/Hall.glb" it tests "a" and then "Scenes", and stops at the match.
    for (size_t slash; (slash = path.find('/', start)) != std::string_view::npos; start = slash + 1)
        if (SameFolded(path.substr(start, slash - start), "scenes")) return true;
    return false;
}

// libsndfile reads from memory through these.
struct MemoryFile {
    const std::string* bytes;
    sf_count_t pos = 0;
};

sf_count_t VioLength(void* user) { return sf_count_t(static_cast<MemoryFile*>(user)->bytes->size()); }
sf_count_t VioSeek(sf_count_t offset, int whence, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    // Any whence other than the current position or the end counts from the start. A target equal
    // to the size is allowed, since that is where a fully read file stands; one outside the data
    // is refused and leaves the position as it was.
    sf_count_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? sf_count_t(f->bytes->size()) : 0;
    sf_count_t to = base + offset;
    if (to < 0 || to > sf_count_t(f->bytes->size())) return -1;
    f->pos = to;
    return f->pos;
}
sf_count_t VioRead(void* ptr, sf_count_t count, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    // Clamping to what is left keeps the copy inside the string. At the end this gives 0, which
    // the library takes as end of file.
    sf_count_t left = sf_count_t(f->bytes->size()) - f->pos;
    sf_count_t n = count < left ? count : left;
    if (n <= 0) return 0;
    std::memcpy(ptr, f->bytes->data() + f->pos, size_t(n));
    f->pos += n;
    return n;
}
sf_count_t VioWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t VioTell(void* user) { return static_cast<MemoryFile*>(user)->pos; }

// A colour of three or four numbers; three are opaque.
bool ReadColor(const nlohmann::json& j, Vector4& out) {
    if (!j.is_array() || j.size() < 3 || j.size() > 4) return false;
    for (auto& v : j)
        if (!v.is_number()) return false;
    out = {j[0].get<float>(), j[1].get<float>(), j[2].get<float>(), j.size() > 3 ? j[3].get<float>() : 1.0f};
    return true;
}

} // namespace

AssetKind KindOf(std::string_view p) {
    // The longer endings must be tested before the plain ones: "Wood.mat.json" also ends in
    // ".json" and would otherwise be returned as Text.
    if (EndsWithFolded(p, ".mat.json")) return AssetKind::Material;
    if (EndsWithFolded(p, ".controller.json")) return AssetKind::Controller;
    for (const char* ext : {".txt", ".json", ".bytes"})
        if (EndsWithFolded(p, ext)) return AssetKind::Text; // .lua.txt ends in .txt
    for (const char* ext : {".png", ".jpg", ".jpeg"})
        if (EndsWithFolded(p, ext)) return AssetKind::Texture;
    for (const char* ext : {".wav", ".ogg", ".flac"})
        if (EndsWithFolded(p, ext)) return AssetKind::Audio;
    if (EndsWithFolded(p, ".gltf") || EndsWithFolded(p, ".glb"))
        return InScenesFolder(p) ? AssetKind::Scene : AssetKind::Model;
    return AssetKind::Raw;
}

std::string AssetNameOf(std::string_view entryPath) {
    std::string_view name = FileName(entryPath);
    size_t dot = name.find_last_of('.');
    // A name whose only dot comes first, such as ".hidden", is kept whole, as cutting there would
    // leave an empty name.
    return std::string(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
}

std::string SceneNameOf(std::string_view entryPath) { return AssetNameOf(entryPath); }

std::string MaterialNameOf(std::string_view entryPath) {
    std::string name(FileName(entryPath));
    // Cuts nine characters without checking that they are the suffix, so callers should pass only
    // paths that KindOf gives as Material. A name of nine characters or fewer comes back
    // unchanged.
    return name.size() > 9 ? name.substr(0, name.size() - 9) : name; // ".mat.json"
}

std::string ControllerNameOf(std::string_view entryPath) {
    std::string name(FileName(entryPath));
    return name.size() > 16 ? name.substr(0, name.size() - 16) : name; // ".controller.json"
}

bool DecodeImage(const std::string& bytes, ImageData& out, std::string& error) {
    int w = 0, h = 0, channels = 0;
    // The last argument asks for four channels whatever the file holds, so the rows are tightly
    // packed RGBA and the size below can rely on 4 bytes a pixel.
    stbi_uc* pixels =
        stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), int(bytes.size()), &w, &h, &channels, 4);
    if (!pixels) {
        error = std::string("the image cannot be decoded: ") + (stbi_failure_reason() ? stbi_failure_reason() : "?");
        return false;
    }
    out.width = w;
    out.height = h;
    // Widened to size_t before multiplying, so a large picture does not overflow int. A 256 by 256
    // image copies 262144 bytes. The copy comes before the library's buffer is freed.
    out.pixels.assign(pixels, pixels + size_t(w) * size_t(h) * 4);
    stbi_image_free(pixels);
    return true;
}

// A whole Ogg stream is a chain of complete pages ending with one flagged
// end-of-stream; a file cut short is not, though libsndfile would decode
// what is there without a word.
bool OggComplete(const std::string& bytes) {
    size_t at = 0;
    bool ended = false;
    while (at < bytes.size()) {
        if (bytes.size() - at < 27 || bytes.compare(at, 4, "OggS") != 0) return false;
        size_t segments = uint8_t(bytes[at + 26]);
        if (bytes.size() - at < 27 + segments) return false;
        size_t size = 27 + segments;
        // A page's length is its 27-byte header, its segment table and the sum of that table. With
        // two segments of 255 and 10 bytes that is 27 + 2 + 265 = 294, so the next page must start
        // 294 bytes further on.
        for (size_t i = 0; i < segments; ++i) size += uint8_t(bytes[at + 27 + i]);
        if (bytes.size() - at < size) return false;
        // Overwritten by each page, so the result speaks for the last page alone. Empty input
        // never enters the loop and counts as incomplete.
        ended = (uint8_t(bytes[at + 5]) & 0x04) != 0;
        at += size;
    }
    return ended;
}

bool DecodeAudio(const std::string& bytes, AudioData& out, std::string& error) {
    // Both this and the callback table live on the stack and are used by the library until
    // sf_close, so each way out after a successful open closes the handle first.
    MemoryFile file{&bytes};
    SF_VIRTUAL_IO io{VioLength, VioSeek, VioRead, VioWrite, VioTell};
    SF_INFO info{};
    SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &file);
    if (!sf) {
        error = std::string("the audio cannot be decoded: ") + sf_strerror(nullptr);
        return false;
    }
    if (info.channels <= 0 || info.frames < 0) {
        sf_close(sf);
        error = "the audio header is invalid";
        return false;
    }
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG && !OggComplete(bytes)) {
        sf_close(sf);
        error = "the audio is truncated";
        return false;
    }
    out.channels = info.channels;
    out.frequency = info.samplerate;
    // Read in blocks up to what the header claims, so a damaged header cannot
    // make us allocate for frames the data does not hold. The first guess
    // allows 64 frames a byte (a low-rate Vorbis clip), so a real clip is
    // read into one allocation.
    constexpr sf_count_t kBlock = 1 << 16;
    out.samples.reserve(size_t(std::min<sf_count_t>(info.frames, sf_count_t(bytes.size()) * 64)) *
                        size_t(info.channels));
    for (sf_count_t total = 0; total < info.frames;) {
        sf_count_t want = std::min(kBlock, info.frames - total);
        size_t at = out.samples.size();
        out.samples.resize(at + size_t(want) * size_t(info.channels));
        sf_count_t got = sf_readf_float(sf, out.samples.data() + at, want);
        // The buffer was grown for a full block, so it is cut back to the frames really delivered.
        // If 65536 stereo frames were asked for and 1000 came, 2000 floats of this block stay. A
        // read of zero or less ends the loop, and the frames already read are kept as a success.
        out.samples.resize(at + size_t(std::max<sf_count_t>(got, 0)) * size_t(info.channels));
        if (got <= 0) break;
        total += got;
    }
    sf_close(sf);
    return true;
}

bool DecodeMaterial(const std::string& bytes, MaterialFile& out, std::string& error) {
    try {
        auto doc = nlohmann::json::parse(bytes);
        if (!doc.is_object()) throw std::runtime_error("the material must be a JSON object");
        if (auto it = doc.find("shader"); it != doc.end() && it->is_string()) out.shader = it->get<std::string>();
        // The lambda returns a reference, so the fallback has to be a named object that outlives
        // the loops. A missing section, or one that is not an object, then simply yields no
        // entries; entries of the wrong type are skipped one by one.
        const auto empty = nlohmann::json::object();
        auto section = [&](const char* key) -> const nlohmann::json& {
            auto it = doc.find(key);
            return it != doc.end() && it->is_object() ? *it : empty;
        };
        for (auto& [k, v] : section("floats").items())
            if (v.is_number()) out.floats[k] = v.get<float>();
        for (auto& [k, v] : section("colors").items()) {
            Vector4 c;
            if (ReadColor(v, c)) out.colors[k] = c;
        }
        for (auto& [k, v] : section("textures").items())
            if (v.is_string()) out.textures[k] = v.get<std::string>();
        return true;
    } catch (const std::exception& e) {
        error = std::string("the material is malformed: ") + e.what();
        return false;
    }
}

Decoded DecodeEntry(Archive& archive, int index) {
    std::string bytes, error;
    // DecodeRead takes an empty message as a successful read, so a failure that came without a
    // text must be given one here.
    if (!archive.Read(index, bytes, error) && error.empty()) error = "the entry could not be read";
    return DecodeRead(archive, index, std::move(bytes), error);
}

Decoded DecodeRead(Archive& archive, int index, std::string bytes, const std::string& readError) {
    Decoded d;
    // The index must be a valid one into the archive's names; it is not checked here.
    const std::string& path = archive.names()[size_t(index)];
    d.kind = KindOf(path);
    if (!readError.empty()) {
        d.error = "cannot read " + path + ": " + readError;
        return d;
    }
    switch (d.kind) {
    case AssetKind::Text:
    case AssetKind::Raw: d.bytes = std::move(bytes); break;
    case AssetKind::Texture:
        DecodeImage(bytes, d.image, d.error);
        d.image.name = AssetNameOf(path);
        break;
    case AssetKind::Audio: DecodeAudio(bytes, d.audio, d.error); break;
    case AssetKind::Material: DecodeMaterial(bytes, d.material, d.error); break;
    case AssetKind::Controller:
        // Made before decoding, so the pointer is set even when decoding fails. Test the error,
        // not the pointer, to learn whether the data can be used.
        d.controller = std::make_shared<AnimatorControllerData>();
        DecodeController(bytes, *d.controller, d.error);
        break;
    case AssetKind::Model:
    case AssetKind::Scene:
        d.model = std::make_shared<ModelData>();
        // Set before DecodeModel runs, because that builds the names of unnamed images and
        // materials from it, such as "Hall_image0".
        d.model->name = SceneNameOf(path);
        DecodeModel(bytes, path, archive, *d.model, d.error);
        break;
    }
    // Puts the path in front unless the message already contains it, so that it is not named
    // twice.
    if (!d.error.empty() && d.error.find(path) == std::string::npos) d.error = path + ": " + d.error;
    return d;
}

} // namespace Engine::Content
