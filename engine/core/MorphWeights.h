#pragma once
// Morph-target (blend-shape) weights of the mesh on this object. Animation
// writes them; the renderer reads them. Empty means the mesh's default weights.
#include "engine/core/Component.h"

#include <vector>

namespace Engine {

class MorphWeights final : public Cloneable<MorphWeights> {
public:
    std::vector<float> weights;
};

} // namespace Engine
