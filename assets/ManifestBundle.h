#pragma once
// One asset bundle as a manifest lists it.
#include "assets/PathList.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace VEngine {

struct ManifestBundle {
    int32_t id = 0;   // given by the build tool; not used for lookups
    std::string name; // key of the engine's loaded bundles
    // Asset paths in the bundle; absent when a binary manifest lists none.
    std::optional<PathList> assets;
    int64_t size = 0;
    uint32_t crc = 0;
    // Start of the bundle's data inside a story container; only the binary form
    // (and the built-in table) sets it.
    uint64_t offset = 0;
    std::string nameWithAppendHash;    // the bundle's file name
    std::vector<int32_t> dependencies; // positions in the owning manifest's bundle list

    // The placeholder that Manifest::AddAsset maps added paths to.
    static const std::shared_ptr<ManifestBundle> Empty;
};

using ManifestBundlePtr = std::shared_ptr<ManifestBundle>;

} // namespace VEngine
