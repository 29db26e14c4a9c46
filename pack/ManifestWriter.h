#pragma once
// Writes manifests in both encodings: the text manifest "<name>.json" and the
// manifest block (plus footer) that ends a story container.
#include "assets/Manifest.h"

#include <string>

namespace Parlor::Pack {

// Pretty-printed JSON with the persisted keys in declaration order; no "offset".
std::string WriteTextManifest(const VEngine::Manifest& manifest);
// The block: version, appVersion, originalName, scriptType, then the bundle records.
std::string WriteManifestBlock(const VEngine::Manifest& manifest);
// `bundleData` (the bundles at their offsets), the block, and the 8-byte footer
// pointing at the block.
std::string WriteContainer(const std::string& bundleData, const VEngine::Manifest& manifest);

} // namespace Parlor::Pack
