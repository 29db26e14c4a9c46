// Writes the seed corpus for the assets fuzz targets into DIR/{binary,text,version}.
#include "assets/ManifestVersion.h"
#include "pack/ManifestWriter.h"
#include "pack/Pack.h"

#include <filesystem>
#include <fstream>
#include <iostream>

namespace fs = std::filesystem;

namespace {

// Creates the parent folders first, because ofstream does not. The temporary stream closes at the
// end of its statement, so the file is complete on return.
void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: parlor_fuzz_assets_seeds DIR\n";
        return 2;
    }
    const fs::path dir = argv[1];
    Parlor::Pack::Source src;
    // The sources refer to each other: a.gltf names a.bin relative to itself, while m.mat.json
    // names the same file by its full path.
    src.Add("Assets/GameRes/main.lua.txt", "return {}");
    src.Add("Assets/GameRes/Roles/a.gltf", R"({"buffers": [{"uri": "a.bin"}]})");
    src.Add("Assets/GameRes/Roles/a.bin", "abcd");
    src.Add("Assets/GameRes/Common/m.mat.json", R"({"textures": {"t": "Assets/GameRes/Roles/a.bin"}})");
    const auto plan = Parlor::Pack::Plan(src, Parlor::Pack::Options::Download("Seed", {}));
    // A default manifest gives the binary target a container with no bundle bytes and no planned
    // content, next to the ordinary one.
    VEngine::Manifest empty;
    Write(dir / "binary" / "story", Parlor::Pack::WriteContainer("bundle-bytes", plan.manifest));
    Write(dir / "binary" / "empty", Parlor::Pack::WriteContainer("", empty));
    Write(dir / "text" / "story", Parlor::Pack::WriteTextManifest(plan.manifest));
    Write(dir / "text" / "empty", "{}");
    // ToJson builds the text from a real record, so the seed follows the format's current fields.
    Write(dir / "version" / "record", VEngine::ManifestVersion{0xCBF43926u, 1234, 5, "1.0"}.ToJson());
    return 0;
}
