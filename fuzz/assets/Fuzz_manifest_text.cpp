// Any bytes as a text manifest.
#include "assets/Manifest.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VEngine::Manifest m;
    try {
        // Only ManifestReadError counts as a refusal; another exception escapes and ends the run
        // as a finding.
        m.ReadText(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const VEngine::ManifestReadError&) {
        return 0;
    }
    // An out_of_range for one bundle does not keep the rest from being tried.
    for (const auto& b : *m.bundles) {
        try {
            (void)m.GetDependencies(b);
        } catch (const std::out_of_range&) {
        }
    }
    return 0;
}
