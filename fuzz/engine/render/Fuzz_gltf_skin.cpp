// Skinned glTF from outside: decoded and made into meshes. Every mesh that
// comes out must be drawable: bone slots inside its bind poses and weights
// that sum to 1.
#include "engine/base/Debug.h"
#include "engine/content/detail/Archive.h"
#include "engine/content/detail/Decode.h"
#include "engine/content/detail/Gltf.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

// Makes the smallest valid zip: the 22-byte end-of-central-directory record alone, with its
// signature and all counts zero. The process id in the name keeps fuzz processes running side by
// side off each other's file.
std::shared_ptr<Engine::Content::Archive> EmptyArchive() {
    std::string path = "/tmp/parlor-fuzz-skin-" + std::to_string(getpid()) + ".zip";
    std::string end(22, '\0');
    end[0] = 'P', end[1] = 'K', end[2] = 5, end[3] = 6;
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // Open reads them.
    std::ofstream(path, std::ios::binary) << end;
    std::string error;
    return Engine::Content::Archive::Open(path, 0, 0, error);
}

void CheckSkin(const Engine::Mesh& m) {
    if (m.bindposes.empty()) return;
    for (size_t v = 0; v < m.boneIndices.size(); ++v) {
        float sum = 0;
        for (int k = 0; k < 4; ++k) {
            if (m.boneIndices[v][k] >= m.bindposes.size()) std::abort();
            sum += m.boneWeights[v][k];
        }
        // Written as a negation so that a NaN sum aborts too. A sum of 0.995 passes, 0.98 does
        // not.
        if (!(std::abs(sum - 1) < 1e-2f)) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto archive = EmptyArchive();
    if (!archive) return 0;
    Engine::Debug::SetConsoleOutput(false);
    Engine::Content::ModelData model;
    std::string error;
    if (!Engine::Content::DecodeModel(std::string(reinterpret_cast<const char*>(data), size), "A/m.gltf", *archive,
                                      model, error))
        return 0;
    Engine::Content::ModelParts parts = Engine::Content::MakeParts(model);
    for (auto& mesh : parts.meshes)
        if (mesh) CheckSkin(*mesh);
    // Destroyed at once, so objects do not pile up over many inputs in one process.
    for (Engine::Object* o : parts.All()) Engine::DestroyImmediate(o);
    return 0;
}
