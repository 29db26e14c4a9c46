#pragma once
// Ray casts and point tests against 2D colliders: boxes and circles in the
// x-y plane of their object, following its position, rotation about z and
// scale. Only enabled colliders on active objects count; layers are their
// object's layer bit.
//
//   RaycastHit2D hit = Physics2D::Raycast({0, 0}, {1, 0}, 10);
//   if (hit.collider) ... hit.point, hit.normal, hit.distance, hit.fraction
#include "engine/core/Component.h"
#include "engine/core/Transform.h"

#include <limits>

namespace Engine {

// A 2D collision shape; enabled and active as any behaviour.
class Collider2D : public Behaviour {
public:
    Vector2 offset{0, 0}; // the shape's centre in the object's local x-y
    // Whether the world point lies inside (edges included).
    virtual bool OverlapPoint(const Vector2& point) const = 0;
    // Where a ray in local space (origin o, direction d) first meets the
    // shape: t >= 0 along d and the outward normal there; false when it misses.
    virtual bool HitLocal(const Vector2& o, const Vector2& d, float& t, Vector2& normal) const = 0;
    // {"offset": [x, y]} (and the shape's own fields) from authored content.
    void Deserialize(const nlohmann::json& fields) override;
};

class BoxCollider2D final : public Cloneable<BoxCollider2D, Collider2D> {
public:
    Vector2 size{1, 1};
    bool OverlapPoint(const Vector2& point) const override;
    bool HitLocal(const Vector2& o, const Vector2& d, float& t, Vector2& normal) const override;
    void Deserialize(const nlohmann::json& fields) override;
};

class CircleCollider2D final : public Cloneable<CircleCollider2D, Collider2D> {
public:
    float radius = 0.5f;
    bool OverlapPoint(const Vector2& point) const override;
    bool HitLocal(const Vector2& o, const Vector2& d, float& t, Vector2& normal) const override;
    void Deserialize(const nlohmann::json& fields) override;
};

struct RaycastHit2D {
    Ref<Collider2D> collider; // null: nothing was hit (or the collider is gone since)
    Vector2 point{0, 0};
    Vector2 normal{0, 0};
    float distance = 0;
    float fraction = 0; // distance / the cast's distance (0 for an unbounded cast)
    Transform* transform() const;
};

class Physics2D {
public:
    static constexpr int DefaultRaycastLayers = ~0;
    // The nearest collider along the ray within `distance`; a ray that starts
    // inside a collider hits it at its origin (distance 0, normal against the
    // ray). A zero direction hits nothing. Of equally near colliders, the one
    // made first.
    static RaycastHit2D Raycast(const Vector2& origin, const Vector2& direction,
                                float distance = std::numeric_limits<float>::infinity(),
                                int layerMask = DefaultRaycastLayers);
    // The first collider (in creation order) that contains the point; null when none.
    static Collider2D* OverlapPoint(const Vector2& point, int layerMask = DefaultRaycastLayers);
    // Registers the collider types by name (AddComponent, node extras); again is harmless.
    static void RegisterTypes();
};

} // namespace Engine
