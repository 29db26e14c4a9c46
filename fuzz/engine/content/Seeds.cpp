// Writes the seed corpus of the content fuzz targets: a bundle holding one
// entry of each kind, and glTF files (text and binary).
#include <sndfile.h>
#include <stb_image_write.h>
#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string, which Wav relies on when its scratch file
// was not made.
std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A triangle with an index buffer, in a glTF with a node carrying extras.
const char* kGltf = R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],
 "nodes": [{"name": "Body", "translation": [1, 2, 3], "mesh": 0, "children": [1],
            "extras": {"BoxCollider": {"center": [0, 1, 0], "size": [1, 1, 1]}}},
           {"name": "Door", "matrix": [1,0,0,0, 0,1,0,0, 0,0,1,0, 4,5,6,1]}],
 "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}],
 "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0,0,0], "max": [1,1,1]},
               {"bufferView": 1, "componentType": 5123, "count": 3, "type": "SCALAR"}],
 "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36}, {"buffer": 0, "byteOffset": 36, "byteLength": 6}],
 "buffers": [{"byteLength": 44, "uri": "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAIA/AAABAAIAAAA="}]})";

// Sparse positions over a base view and sparse normals over none; a node
// matrix with rotation and scale; extensions used and required.
const char* kSparseGltf = R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],
 "extensionsUsed": ["KHR_mesh_quantization", "EXT_unknown"], "extensionsRequired": ["KHR_mesh_quantization"],
 "nodes": [{"name": "Node", "mesh": 0, "matrix": [0,0,-2,0, 0,3,0,0, 4,0,0,0, 1,2,3,1]}],
 "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1}}]}],
 "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                "sparse": {"count": 1, "indices": {"bufferView": 1, "componentType": 5123}, "values": {"bufferView": 2}}},
               {"componentType": 5126, "count": 3, "type": "VEC3",
                "sparse": {"count": 3, "indices": {"bufferView": 3, "componentType": 5121}, "values": {"bufferView": 4}}}],
 "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36}, {"buffer": 0, "byteOffset": 36, "byteLength": 2},
                 {"buffer": 0, "byteOffset": 40, "byteLength": 12}, {"buffer": 0, "byteOffset": 52, "byteLength": 3},
                 {"buffer": 0, "byteOffset": 56, "byteLength": 36}],
 "buffers": [{"byteLength": 92, "uri": "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAAAgAAAAAAAAAAAIA/AACAPwABAgAAAAAAAAAAAAAAgD8AAAAAAAAAAAAAgD8AAAAAAAAAAAAAgD8="}]})";

// Encodes a 2 by 2 RGBA image in memory: four pixels of 4 bytes fill the 16 bytes, and each row
// takes 8, the stride passed below.
std::string Png() {
    unsigned char px[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    std::string out;
    // The callback is a plain function pointer, so the lambda captures nothing and reaches out
    // through ctx. It appends, so the result is right however many pieces arrive.
    stbi_write_png_to_func(
        [](void* ctx, void* data, int size) {
            static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size_t(size));
        },
        &out, 2, 2, 4, px, 8);
    return out;
}

// Goes through a scratch file, which is read back and then removed. The content is 64 samples of
// silence, 8 ms at 8000 Hz. When the file cannot be opened for writing, the result is an empty
// string and the caller carries on.
std::string Wav(const fs::path& scratch) {
    SF_INFO info{};
    info.channels = 1;
    info.samplerate = 8000;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(scratch.c_str(), SFM_WRITE, &info);
    float samples[64] = {};
    if (f) {
        sf_writef_float(f, samples, 64);
        // Closing completes the header and flushes the data, so it must come before Read.
        sf_close(f);
    }
    std::string bytes = Read(scratch);
    fs::remove(scratch);
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    fs::path root = argv[1];
    // These calls also create root, which the scratch file of Wav needs later.
    fs::create_directories(root / "bundle");
    fs::create_directories(root / "gltf");
    // Both glTF seeds carry their buffer as a data URI, because the glTF target resolves external
    // files in an empty archive and would find nothing there. Here 3 positions of 12 bytes take 36
    // and 3 indices of 2 bytes take 6, so the views end at byte 42 of 44.
    std::ofstream(root / "gltf" / "triangle.gltf", std::ios::binary) << kGltf;
    // The views are laid out with gaps that keep 4-byte alignment: 36 bytes of base positions, 2
    // of indices up to 38, values from 40 to 52, 3 index bytes up to 55, and normals from 56 to
    // 92, the buffer's length.
    std::ofstream(root / "gltf" / "sparse.gltf", std::ios::binary) << kSparseGltf;

    // Six entries stay under the 16 that the bundle target decodes per archive, so each of them is
    // reached. The scratch WAV lies in root, outside both corpus folders, and is gone before the
    // archive is built.
    std::vector<std::pair<std::string, std::string>> entries = {
        {"Assets/GameRes/Props/Box.gltf", kGltf},
        {"Assets/GameRes/Scenes/Hall.gltf", kGltf},
        {"Assets/GameRes/UI/a.png", Png()},
        {"Assets/GameRes/Audio/a.wav", Wav(root / "scratch.wav")},
        {"Assets/GameRes/Mat/a.mat.json",
         R"({"shader": "Standard", "floats": {"_A": 1}, "colors": {"_C": [1, 0, 0]}})"},
        {"Assets/GameRes/Lua/main.lua.txt", "return {}"},
    };
    fs::path zipPath = root / "bundle" / "seed.zip";
    int err = 0;
    // ZIP_TRUNCATE drops the entries of an earlier run instead of adding to them.
    zip_t* za = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za) return 1;
    // The loop must bind by reference: zip_source_buffer keeps a pointer to the bytes without
    // copying them, and libzip reads them only in zip_close. Entries therefore has to stay alive
    // and unchanged until then.
    for (auto& [name, bytes] : entries)
        zip_file_add(za, name.c_str(), zip_source_buffer(za, bytes.data(), bytes.size(), 0), ZIP_FL_ENC_UTF_8);
    // The archive is written here, so this result decides the exit code.
    return zip_close(za) == 0 ? 0 : 1;
}
