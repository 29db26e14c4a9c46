/*
 * Test archives are built here in layers: the Make and Model functions produce file contents as
 * strings, MakeZip packs named entries into an archive, and Bundle writes that archive under temp
 * for AssetBundle to open. The libraries that need a real file write to a scratch path, which is
 * read back and deleted. ContentFixture starts the engine with the content layer, and Await steps
 * frames until a condition holds. The model exists as JSON and as binary from one shared buffer,
 * so tests can expect the same results from both.
 */
#pragma once
// Bundles made inside the test: ZIP archives written with libzip, pictures
// with stb_image_write, sounds with libsndfile, glTF text by hand.
#include "engine/base/FrameHooks.h"
#include "engine/content/AssetBundle.h"
#include "support/EngineFixture.h"

#include <sndfile.h>
#include <stb_image_write.h>
#include <zip.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace Parlor::Testing {

struct Entry {
    std::string name;
    std::string bytes;
    // Entries are deflated unless told otherwise. Tests that search for or alter content inside
    // the archive pass false, because stored bytes appear there unchanged.
    bool deflate = true;
};

// Binary mode keeps CRLF and NUL bytes intact. A file that cannot be opened gives an empty string.
inline std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    // The temporary stream is closed at the end of this statement, so the bytes are written out
    // before the caller opens the file.
    std::ofstream(p, std::ios::binary) << bytes;
}

// The bytes of a ZIP archive holding `entries`.
inline std::string MakeZip(const std::filesystem::path& scratch, const std::vector<Entry>& entries) {
    int err = 0;
    zip_t* za = zip_open(scratch.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za) return {};
    for (auto& e : entries) {
        // The final 0 leaves ownership with the caller: libzip neither frees the buffer nor reads
        // it before zip_close, so entries must stay alive until then.
        zip_source_t* src = zip_source_buffer(za, e.bytes.data(), e.bytes.size(), 0);
        // With the overwrite flag, a repeated name replaces the earlier entry instead of failing.
        zip_int64_t i = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        zip_set_file_compression(za, zip_uint64_t(i), e.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    }
    // libzip writes the archive only on closing, so the file must not be read before this.
    zip_close(za);
    std::string bytes = ReadFile(scratch);
    std::filesystem::remove(scratch);
    return bytes;
}

// Colours are 0xRRGGBBAA and are split by shifting, so the byte order does not depend on the
// machine: 0xff000080 gives ff 00 00 80. The list must hold w * h colours.
inline std::string MakePng(int w, int h, const std::vector<uint32_t>& rgba) {
    std::vector<unsigned char> px;
    for (uint32_t c : rgba)
        for (int s : {24, 16, 8, 0}) px.push_back((unsigned char)(c >> s));
    std::string out;
    stbi_write_png_to_func(
        [](void* ctx, void* data, int size) {
            // The writer may deliver its output in several pieces, so they are appended.
            static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size_t(size));
        },
        &out, w, h, 4, px.data(), w * 4);
    return out;
}

inline std::string MakeJpg(int w, int h) {
    std::vector<unsigned char> px(size_t(w * h * 3), 128);
    std::string out;
    stbi_write_jpg_to_func(
        [](void* ctx, void* data, int size) {
            static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size_t(size));
        },
        &out, w, h, 3, px.data(), 90);
    return out;
}

// A sound of `frames` frames: channel c of frame i holds (i % 50) / 100 + c / 10.
inline std::string MakeSound(const std::filesystem::path& scratch, int format, int channels, int rate, int frames) {
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = format;
    SNDFILE* f = sf_open(scratch.c_str(), SFM_WRITE, &info);
    if (!f) return {};
    // The samples are interleaved, with all channels of a frame next to each other, as
    // sf_writef_float expects. Its count is in frames, not in single floats.
    std::vector<float> data;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) data.push_back(float(i % 50) / 100.0f + float(c) / 10.0f);
    sf_writef_float(f, data.data(), frames);
    // Closing completes the file, so it comes before reading it back.
    sf_close(f);
    std::string bytes = ReadFile(scratch);
    std::filesystem::remove(scratch);
    return bytes;
}

inline std::string Base64(const std::string& in) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Writing the test as i + 2 < size avoids subtracting from an unsigned size, which would wrap
    // for inputs shorter than two bytes.
    for (; i + 2 < in.size(); i += 3) {
        // The casts through uint8_t stop bytes from 0x80 upwards being sign-extended into the
        // neighbouring bits.
        uint32_t v = uint32_t(uint8_t(in[i])) << 16 | uint32_t(uint8_t(in[i + 1])) << 8 | uint8_t(in[i + 2]);
        for (int s : {18, 12, 6, 0}) out += t[(v >> s) & 63];
    }
    // One byte left over gives two characters and "==", two give three and "=". The 76-byte model
    // buffer is 25 triples and one byte, so 104 characters ending in "==".
    if (i + 1 == in.size()) {
        uint32_t v = uint32_t(uint8_t(in[i])) << 16;
        out += t[(v >> 18) & 63], out += t[(v >> 12) & 63], out += "==";
    } else if (i + 2 == in.size()) {
        uint32_t v = uint32_t(uint8_t(in[i])) << 16 | uint32_t(uint8_t(in[i + 1])) << 8;
        out += t[(v >> 18) & 63], out += t[(v >> 12) & 63], out += t[(v >> 6) & 63], out += '=';
    }
    return out;
}

template <class T>
void Put(std::string& buf, T v) {
    // The bytes go out in the machine's own order, which fits glTF only where that is
    // little-endian. The argument's type sets the width, hence the explicit uint32_t in the calls.
    buf.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// One triangle (0,0,0) (1,0,0) (0,1,1) with indices 0 1 2, and an animation
// of node 1's translation: times 0, 1; values (0,0,1), (0,0,2).
inline std::string ModelBuffer() {
    std::string b;
    for (float f : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 1.f}) Put(b, f);
    // Three indices take 6 bytes, from 36 to 42. The fourth value fills up to 44, so the floats
    // after it start on a multiple of 4.
    for (uint16_t i : {0, 1, 2, 0}) Put(b, i); // one pad
    // The two times occupy bytes 44 to 52 and the two translations 52 to 76. These positions are
    // repeated in the bufferViews of ModelJson and must change together with them.
    for (float f : {0.f, 1.f, 0.f, 0.f, 1.f, 0.f, 0.f, 2.f}) Put(b, f);
    return b; // 76 bytes
}

// Nodes "Body" (TRS, a mesh, components in extras) and its child "Door" (a matrix).
inline std::string ModelJson(const std::string& bufferUri, bool embedBuffer = true) {
    // With an embedded buffer the bufferUri argument is ignored, which is why callers pass an
    // empty string.
    std::string uri = embedBuffer ? "data:application/octet-stream;base64," + Base64(ModelBuffer()) : bufferUri;
    // The extras mix a known component, an unknown one and a plain string, so a loader must tell
    // all three apart.
    return R"({
  "asset": {"version": "2.0"},
  "scene": 0, "scenes": [{"nodes": [0]}],
  "nodes": [
    {"name": "Body", "translation": [1, 2, 3], "rotation": [0, 0.7071068, 0, 0.7071068], "scale": [2, 2, 2],
     "children": [1], "mesh": 0,
     "extras": {"BoxCollider": {"center": [0, 1, 0], "size": [2, 3, 4]}, "Wobble": {"speed": 1}, "note": "plain"}},
    {"name": "Door", "matrix": [1,0,0,0, 0,1,0,0, 0,0,1,0, 4,5,6,1]}
  ],
  "meshes": [{"name": "Tri", "primitives": [{"attributes": {"POSITION": 0}, "indices": 1, "material": 0}]}],
  "materials": [{"name": "Red", "pbrMetallicRoughness": {"baseColorFactor": [1, 0, 0, 1],
                 "metallicFactor": 0.5, "roughnessFactor": 0.25}}],
  "accessors": [
    {"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0,0,0], "max": [1,1,1]},
    {"bufferView": 1, "componentType": 5123, "count": 3, "type": "SCALAR"},
    {"bufferView": 2, "componentType": 5126, "count": 2, "type": "SCALAR", "min": [0], "max": [1]},
    {"bufferView": 3, "componentType": 5126, "count": 2, "type": "VEC3"}
  ],
  "bufferViews": [
    {"buffer": 0, "byteOffset": 0, "byteLength": 36},
    {"buffer": 0, "byteOffset": 36, "byteLength": 6},
    {"buffer": 0, "byteOffset": 44, "byteLength": 8},
    {"buffer": 0, "byteOffset": 52, "byteLength": 24}
  ],
  "buffers": [{"byteLength": 76, "uri": ")" +
           uri + R"("}],
  "animations": [{"name": "enter", "channels": [{"sampler": 0, "target": {"node": 1, "path": "translation"}}],
                  "samplers": [{"input": 2, "output": 3}]}]
})";
}

// The same model as a binary .glb.
inline std::string ModelGlb() {
    std::string json = ModelJson("");
    // Drop the data URI: a .glb's buffer 0 is its BIN chunk.
    size_t at = json.find(", \"uri\"");
    // Base64 contains no closing brace, so the next one ends the buffer object, and erasing up to
    // it leaves {"byteLength": 76}.
    size_t end = json.find('}', at);
    json.erase(at, end - at);
    while (json.size() % 4) json += ' ';
    // Chunks must be multiples of 4 long, with JSON padded by spaces and BIN by zeros. The
    // buffer's 76 bytes already fit.
    std::string bin = ModelBuffer();
    while (bin.size() % 4) bin += '\0';
    std::string glb = "glTF";
    Put(glb, uint32_t(2));
    // The total counts the 12-byte header and an 8-byte header for each chunk as well as the
    // padded contents, so it is computed after padding.
    Put(glb, uint32_t(12 + 8 + json.size() + 8 + bin.size()));
    Put(glb, uint32_t(json.size()));
    glb += "JSON" + json;
    Put(glb, uint32_t(bin.size()));
    // The chunk type is four bytes including a NUL, which the explicit length preserves.
    glb += std::string("BIN\0", 4) + bin;
    return glb;
}

// The engine on a virtual clock with the content layer installed (its pump
// in frame step 2, its reset at shutdown).
class ContentFixture : public EngineFixture {
protected:
    // The engine has to be running before the content layer is installed into it.
    void SetUp() override {
        EngineFixture::SetUp();
        Engine::Content::Install();
    }
    // Writes a bundle file; returns its path.
    std::string Bundle(const std::string& name, const std::vector<Entry>& entries) {
        auto p = temp / name;
        WriteFile(p, MakeZip(temp / (name + ".scratch"), entries));
        return p.string();
    }
    // Steps frames until `done` holds; workers run on the real clock, so
    // each frame also gives them a moment.
    template <class F>
    bool Await(F done, int maxFrames = 5000) {
        // The condition is tested before each step, so one that already holds costs no frame. The
        // limit turns a request that never finishes into a false result, after at least 5000 * 200
        // microseconds, or one second.
        for (int i = 0; i < maxFrames; ++i) {
            if (done()) return true;
            Step();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // The last step may have met the condition, so it is tested once more.
        return done();
    }
};

} // namespace Parlor::Testing
