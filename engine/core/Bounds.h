#pragma once
// An axis-aligned box in world space: a centre and half its size.
#include "engine/core/Transform.h"

namespace Engine {

struct Ray;

struct Bounds {
    Vector3 center{0, 0, 0};
    Vector3 extents{0, 0, 0}; // half the size

    Bounds() = default;
    Bounds(const Vector3& c, const Vector3& size) : center(c), extents(size * 0.5f) {}

    Vector3 size() const { return extents * 2.0f; }
    void SetSize(const Vector3& s) { extents = s * 0.5f; }
    Vector3 min() const { return center - extents; }
    Vector3 max() const { return center + extents; }
    void SetMinMax(const Vector3& lo, const Vector3& hi) {
        center = (lo + hi) * 0.5f;
        extents = (hi - lo) * 0.5f;
    }

    bool Contains(const Vector3& p) const;
    bool Intersects(const Bounds& other) const;
    // Grows to hold the point or the other box.
    void Encapsulate(const Vector3& p);
    void Encapsulate(const Bounds& other);
    // Grows the size by `amount` on every axis.
    void Expand(float amount) { extents += Vector3(amount * 0.5f); }
    Vector3 ClosestPoint(const Vector3& p) const;
    float SqrDistance(const Vector3& p) const;
    // Whether the ray enters the box; `distance` is 0 when it starts inside.
    bool IntersectRay(const Ray& ray, float& distance) const;
    bool IntersectRay(const Ray& ray) const {
        float d;
        return IntersectRay(ray, d);
    }
    bool operator==(const Bounds& o) const = default;
};

} // namespace Engine
