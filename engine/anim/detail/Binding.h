#pragma once
// A clip's curves bound to the nodes of one object tree: paths are looked up
// once, then every sample writes straight into the transforms (and morph
// weights) without allocating.
#include "engine/anim/AnimationClip.h"
#include "engine/core/MorphWeights.h"
#include "engine/core/Transform.h"

#include <memory>
#include <string_view>
#include <vector>

namespace Engine {
class GameObject;
class ModelAnimations;
} // namespace Engine

namespace Engine::Anim {

class Binding {
public:
    // Binds each curve to the node at its path below `root`. A node that is
    // missing leaves its curve idle. Weights curves give their node a
    // MorphWeights component when it has none.
    void Bind(std::shared_ptr<const ClipData> data, Transform* root);
    bool bound() const { return data_ != nullptr; }
    // Poses the bound nodes at clip time `time`. A weight below 1 blends from
    // each node's current value toward the clip's; 0 or less does nothing.
    void Sample(float time, float weight);

private:
    struct Target {
        const Curve* curve = nullptr;
        Ref<Transform> transform;
        Ref<MorphWeights> weights;
        unsigned hint = 0;
    };
    void SampleWeights(Target& t, float time, float weight);

    std::shared_ptr<const ClipData> data_;
    std::vector<Target> targets_;
    std::vector<float> scratch_; // the widest weights curve
};

// The node a curve path names below `root`. Besides a path below the root
// itself, a path may start with the root's own name, or (for a root of a
// scene) with the name of another root of the same scene.
Transform* FindTarget(Transform* root, std::string_view path);

// The model animations an animation behaviour on `go` plays: those on the
// object itself, else on its nearest ancestor, else on a root of its scene.
// Null when there are none.
const ModelAnimations* FindModelAnimations(const GameObject* go);

} // namespace Engine::Anim
