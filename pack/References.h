#pragma once
// Asset references inside templates, scenes and materials (the rule is
// documented in pack/Pack.h).
#include <string>
#include <vector>

namespace Parlor::Pack {

struct References {
    std::vector<std::string> required; // glTF uri targets: must exist
    std::vector<std::string> named;    // "Assets/..." strings: may name something outside the story
};

// The references of one asset; none for kinds that hold none. Throws
// PackError for a malformed glTF or material.
References FindReferences(const std::string& assetPath, const std::string& bytes);

} // namespace Parlor::Pack
