#pragma once
// Ray casts against box collision volumes.
#include "engine/core/Component.h"
#include "engine/core/Transform.h"

#include <limits>

namespace Engine {

struct Ray {
    Vector3 origin{0, 0, 0};
    Vector3 direction{0, 0, 1}; // normalised on construction
    Ray() = default;
    Ray(const Vector3& o, const Vector3& d);
    Vector3 GetPoint(float distance) const { return origin + direction * distance; }
};

class BoxCollider;

struct RaycastHit {
    BoxCollider* collider = nullptr;
    Vector3 point{0, 0, 0};
    Vector3 normal{0, 0, 0};
    float distance = 0;
    Transform* transform() const;
};

// An oriented box in its object's local space; it follows the transform
// (position, rotation and scale). Layers: its object's layer bit.
class BoxCollider final : public Cloneable<BoxCollider> {
public:
    Vector3 center{0, 0, 0};
    Vector3 size{1, 1, 1};
    int layer = 0;
    bool enabled = true;
    // {"center": [x, y, z], "size": [x, y, z]} from authored content.
    void Deserialize(const nlohmann::json& fields) override;
};

constexpr int DefaultRaycastLayers = ~0;

class Physics {
public:
    // The nearest enabled, active box the ray hits within maxDistance whose
    // layer is in layerMask.
    static bool Raycast(const Ray& ray, float maxDistance = std::numeric_limits<float>::infinity(),
                        int layerMask = DefaultRaycastLayers);
    static bool Raycast(const Ray& ray, RaycastHit& hit, float maxDistance = std::numeric_limits<float>::infinity(),
                        int layerMask = DefaultRaycastLayers);
};

} // namespace Engine
