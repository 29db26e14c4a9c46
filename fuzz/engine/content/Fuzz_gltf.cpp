// glTF text or binary from outside, decoded to model data. External files
// resolve in an empty archive, so only embedded data is read.
#include "engine/content/detail/Archive.h"
#include "engine/content/detail/Decode.h"

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

namespace {

// The empty ZIP archive: just its end record.
std::shared_ptr<Engine::Content::Archive> EmptyArchive() {
    std::string path = "/tmp/parlor-fuzz-gltf-" + std::to_string(getpid()) + ".zip";
    std::string end(22, '\0');
    end[0] = 'P', end[1] = 'K', end[2] = 5, end[3] = 6;
    std::ofstream(path, std::ios::binary) << end;
    std::string error;
    return Engine::Content::Archive::Open(path, 0, 0, error);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto archive = EmptyArchive();
    if (!archive) return 0;
    Engine::Content::ModelData model;
    std::string error;
    Engine::Content::DecodeModel(std::string(reinterpret_cast<const char*>(data), size), "A/m.gltf", *archive, model,
                                 error);
    return 0;
}
