/*
 * Casts rays against box volumes and reports the nearest hit. Raycast filters the boxes by enabled
 * flag and layer mask and hands each one left to HitBox, which tests it in the box's local space
 * and fills in a world-space point, normal and distance. Raycast adds the collider itself and
 * keeps the closest result.
 */
#include "engine/core/Physics.h"

#include "engine/core/GameObject.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace Engine {

Ray::Ray(const Vector3& o, const Vector3& d) : origin(o) {
    float len = glm::length(d);
    // A zero-length direction has no heading, so it becomes +Z. For example (0, 3, 4) has length 5
    // and becomes (0, 0.6, 0.8).
    direction = len > 0 ? d / len : Vector3(0, 0, 1);
}

Transform* RaycastHit::transform() const { return collider ? collider->transform() : nullptr; }

void BoxCollider::Deserialize(const nlohmann::json& fields) {
    auto vec = [&](const char* key, Vector3& out) {
        auto it = fields.find(key);
        if (it != fields.end() && it->is_array() && it->size() == 3 && (*it)[0].is_number())
            out = {(*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>()};
    };
    vec("center", center);
    vec("size", size);
    if (auto it = fields.find("layer"); it != fields.end() && it->is_number_integer()) layer = it->get<int>();
}

namespace {

// Slab test in the box's local space; the distance is measured in world units.
bool HitBox(const Ray& ray, const BoxCollider& box, RaycastHit& hit) {
    const Transform* t = box.transform();
    Matrix4x4 toLocal = t->worldToLocalMatrix();
    Vector3 o = Vector3(toLocal * Vector4(ray.origin, 1));
    // The w of 0 leaves translation out. d is not normalised again, so tNear means the same step
    // along the local and the world ray.
    Vector3 d = Vector3(toLocal * Vector4(ray.direction, 0));
    Vector3 half = glm::abs(box.size) * 0.5f;
    Vector3 lo = box.center - half, hi = box.center + half;
    float tNear = -INFINITY, tFar = INFINITY;
    int axis = -1;
    float sign = 0;
    for (int i = 0; i < 3; ++i) {
        if (std::abs(d[i]) < 1e-12f) {
            if (o[i] < lo[i] || o[i] > hi[i]) return false;
            continue;
        }
        // With o.z = -5, d.z = 1 and a unit box, t1 is 4.5 and t2 is 5.5: the ray enters by the -Z
        // face and sign stays -1.
        float t1 = (lo[i] - o[i]) / d[i], t2 = (hi[i] - o[i]) / d[i];
        float s = -1;
        if (t1 > t2) {
            std::swap(t1, t2);
            s = 1;
        }
        if (t1 > tNear) {
            tNear = t1;
            axis = i;
            sign = s;
        }
        tFar = std::min(tFar, t2);
        if (tNear > tFar || tFar < 0) return false;
    }
    if (tNear < 0) return false; // starting inside a box does not hit it
    Vector3 local = o + d * tNear;
    Matrix4x4 toWorld = t->localToWorldMatrix();
    hit.point = Vector3(toWorld * Vector4(local, 1));
    hit.distance = glm::length(hit.point - ray.origin);
    Vector3 n(0);
    if (axis >= 0) n[axis] = sign;
    // The inverse transpose keeps the normal perpendicular to its face under uneven scale.
    hit.normal = glm::normalize(Vector3(glm::transpose(toLocal) * Vector4(n, 0)));
    return true;
}

} // namespace

bool Physics::Raycast(const Ray& ray, float maxDistance, int layerMask) {
    RaycastHit hit;
    return Raycast(ray, hit, maxDistance, layerMask);
}

bool Physics::Raycast(const Ray& ray, RaycastHit& hit, float maxDistance, int layerMask) {
    bool found = false;
    RaycastHit best;
    for (BoxCollider* box : FindObjectsOfType<BoxCollider>()) {
        // Only the low five bits of layer count, so layer 33 tests bit 1.
        if (!box->enabled || !(layerMask & (1 << (box->layer & 31)))) continue;
        RaycastHit h;
        if (!HitBox(ray, *box, h) || h.distance > maxDistance) continue;
        if (!found || h.distance < best.distance) {
            best = h;
            best.collider = box;
            found = true;
        }
    }
    // A miss leaves the caller's hit untouched.
    if (found) hit = best;
    return found;
}

} // namespace Engine
