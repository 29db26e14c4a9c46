/*
 * Box tests and growth for Bounds, worked out on the corners from min() and max() and written back
 * through SetMinMax as centre and half size. Touching faces count as contact.
 */
#include "engine/core/Bounds.h"

#include "engine/core/Physics.h"

#include <cmath>

namespace Engine {

bool Bounds::Contains(const Vector3& p) const {
    Vector3 lo = min(), hi = max();
    return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
}

bool Bounds::Intersects(const Bounds& o) const {
    Vector3 lo = min(), hi = max(), olo = o.min(), ohi = o.max();
    return lo.x <= ohi.x && hi.x >= olo.x && lo.y <= ohi.y && hi.y >= olo.y && lo.z <= ohi.z && hi.z >= olo.z;
}

void Bounds::Encapsulate(const Vector3& p) { SetMinMax(glm::min(min(), p), glm::max(max(), p)); }

void Bounds::Encapsulate(const Bounds& o) {
    Encapsulate(o.min());
    Encapsulate(o.max());
}

Vector3 Bounds::ClosestPoint(const Vector3& p) const { return glm::clamp(p, min(), max()); }

// Zero for a point inside, as clamping leaves it where it is.
float Bounds::SqrDistance(const Vector3& p) const {
    Vector3 d = ClosestPoint(p) - p;
    return glm::dot(d, d);
}

// Clips the ray against the two planes of each axis and keeps the overlap tNear to tFar, in
// lengths of ray.direction. Planes at x 1 and 3, met from x 0 along (1, 0, 0), give 1 and 3. As
// tNear starts at 0, a box behind the origin has a negative tFar and is missed.
bool Bounds::IntersectRay(const Ray& ray, float& distance) const {
    Vector3 lo = min(), hi = max();
    float tNear = 0, tFar = INFINITY;
    for (int i = 0; i < 3; ++i) {
        float o = ray.origin[i], d = ray.direction[i];
        // Parallel to these planes, the division would blow up; the ray misses unless its origin
        // lies between them.
        if (std::abs(d) < 1e-12f) {
            if (o < lo[i] || o > hi[i]) return false;
            continue;
        }
        float t1 = (lo[i] - o) / d, t2 = (hi[i] - o) / d;
        if (t1 > t2) std::swap(t1, t2);
        tNear = std::max(tNear, t1);
        tFar = std::min(tFar, t2);
        if (tNear > tFar) return false;
    }
    distance = tNear;
    return true;
}

} // namespace Engine
