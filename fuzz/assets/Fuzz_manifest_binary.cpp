// Any bytes as a story container: the reader either fills the manifest or
// throws ManifestReadError, never crashes and never sizes anything by a count.
#include "assets/Manifest.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VEngine::Manifest m;
    size_t reported = 0;
    m.onReadAsset = [&](const std::string&) { ++reported; };
    try {
        m.ReadBinary(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const VEngine::ManifestReadError&) {
        return 0;
    }
    for (const auto& b : *m.bundles) {
        try {
            (void)m.GetDependencies(b);
        } catch (const std::out_of_range&) {
        }
        (void)m.GetBundle(b->name);
    }
    return 0;
}
