/*
 * Casts rays and tests points against 2D box and circle colliders. Physics2D walks the active
 * colliders, filters them by layer, and lets each one answer in its own local space, where a box
 * is axis-aligned and a circle is round whatever the transform does. HitCollider turns a local
 * answer back into a world point, normal and distance. The shapes' HitLocal methods rely on it to
 * deal with starts inside the shape first.
 */
#include "engine/core/Physics2D.h"

#include "engine/core/GameObject.h"
#include "engine/core/TypeRegistry.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace Engine {

namespace {

// Leaves out untouched unless the value is an array of exactly two numbers, so a missing or
// malformed field keeps the collider's current value.
bool ReadVec2(const nlohmann::json& fields, const char* key, Vector2& out) {
    auto it = fields.find(key);
    if (it == fields.end() || !it->is_array() || it->size() != 2 || !(*it)[0].is_number() || !(*it)[1].is_number())
        return false;
    out = {(*it)[0].get<float>(), (*it)[1].get<float>()};
    return true;
}

// With w = 1 the translation applies, as a point needs; with w = 0 it drops out, as a direction
// needs.
Vector2 ToLocal(const Transform* t, const Vector2& p, float w) {
    return Vector2(t->worldToLocalMatrix() * Vector4(p, 0, w));
}

bool Counts(const Collider2D* c, int layerMask) {
    const GameObject* go = c->gameObject();
    // Masking with 31 keeps the shift within the int's width for any layer value.
    return go && c->isActiveAndEnabled() && (layerMask & (1 << (go->layer & 31)));
}

// The cast against one collider, in its local space: the parameter along a
// unit world direction maps to world distance because the map is affine.
bool HitCollider(const Collider2D& c, const Vector2& origin, const Vector2& dir, RaycastHit2D& hit) {
    const Transform* t = c.transform();
    const Vector2 o = ToLocal(t, origin, 1), d = ToLocal(t, dir, 0);
    // A start inside the shape counts as a hit at distance 0, facing back along the ray. HitLocal
    // would report a miss there, since its entry point lies behind the origin.
    if (c.OverlapPoint(origin)) {
        hit.point = origin;
        hit.normal = -dir;
        hit.distance = 0;
        return true;
    }
    float along = 0;
    Vector2 n;
    // The local direction stays unnormalised on purpose. With scale 2, a unit box and a ray from x
    // = -5, local o is -2.5 and d is 0.5, so entry at -0.5 gives 4, the world distance.
    if (!c.HitLocal(o, d, along, n)) return false;
    hit.point = origin + dir * along;
    hit.distance = along;
    // Normals go through the inverse transpose, like the 3D boxes'.
    const Vector2 wn = Vector2(glm::transpose(t->worldToLocalMatrix()) * Vector4(n, 0, 0));
    // The length can be zero when the transform turns the normal out of the plane; normalising it
    // would then divide by zero.
    hit.normal = glm::length(wn) > 0 ? glm::normalize(wn) : -dir;
    return true;
}

} // namespace

void Collider2D::Deserialize(const nlohmann::json& fields) { ReadVec2(fields, "offset", offset); }

bool BoxCollider2D::OverlapPoint(const Vector2& point) const {
    const Vector2 p = ToLocal(transform(), point, 1) - offset, half = glm::abs(size) * 0.5f;
    return std::abs(p.x) <= half.x && std::abs(p.y) <= half.y;
}

// Slab test on both axes.
bool BoxCollider2D::HitLocal(const Vector2& o, const Vector2& d, float& t, Vector2& normal) const {
    const Vector2 half = glm::abs(size) * 0.5f, lo = offset - half, hi = offset + half;
    float tNear = -INFINITY, tFar = INFINITY;
    int axis = -1;
    float sign = 0;
    for (int i = 0; i < 2; ++i) {
        // A ray parallel to this slab never crosses its faces: it either misses outright or the
        // other axis decides.
        if (std::abs(d[i]) < 1e-12f) {
            if (o[i] < lo[i] || o[i] > hi[i]) return false;
            continue;
        }
        float t1 = (lo[i] - o[i]) / d[i], t2 = (hi[i] - o[i]) / d[i];
        float s = -1;
        // A swap means the ray enters through the high face, so the normal points to the positive
        // side.
        if (t1 > t2) std::swap(t1, t2), s = 1;
        if (t1 > tNear) tNear = t1, axis = i, sign = s;
        tFar = std::min(tFar, t2);
        // The box is missed once the ray leaves one slab before entering another, or when the box
        // lies wholly behind the origin.
        if (tNear > tFar || tFar < 0) return false;
    }
    // An axis of -1 means both direction components were near zero, so no face was entered.
    if (tNear < 0 || axis < 0) return false;
    t = tNear;
    normal = Vector2(0);
    normal[axis] = sign;
    return true;
}

void BoxCollider2D::Deserialize(const nlohmann::json& fields) {
    Collider2D::Deserialize(fields);
    ReadVec2(fields, "size", size);
}

bool CircleCollider2D::OverlapPoint(const Vector2& point) const {
    const Vector2 p = ToLocal(transform(), point, 1) - offset;
    return glm::dot(p, p) <= radius * radius;
}

bool CircleCollider2D::HitLocal(const Vector2& o, const Vector2& d, float& t, Vector2& normal) const {
    const Vector2 m = o - offset;
    // Solves a*t*t + 2*b*t + c = 0, hence no factor 4 in the discriminant. For radius 0.5, m =
    // (-2, 0) and d = (1, 0): a = 1, b = -2, c = 3.75, disc = 0.25 and near = 1.5.
    const float a = glm::dot(d, d), b = glm::dot(m, d), c = glm::dot(m, m) - radius * radius;
    if (!(a > 0)) return false;
    const float disc = b * b - a * c;
    if (disc < 0) return false;
    const float near = (-b - std::sqrt(disc)) / a;
    if (near < 0) return false;
    t = near;
    // Its length is the radius, not 1; HitCollider normalises it after the transform.
    normal = m + d * near;
    return true;
}

void CircleCollider2D::Deserialize(const nlohmann::json& fields) {
    Collider2D::Deserialize(fields);
    if (auto it = fields.find("radius"); it != fields.end() && it->is_number()) radius = it->get<float>();
}

Transform* RaycastHit2D::transform() const { return collider ? collider->transform() : nullptr; }

RaycastHit2D Physics2D::Raycast(const Vector2& origin, const Vector2& direction, float distance, int layerMask) {
    RaycastHit2D best;
    const float len = glm::length(direction);
    // Written as !(len > 0) so that NaN is rejected too. An infinite distance is allowed.
    if (!(len > 0) || !std::isfinite(len) || std::isnan(distance) || distance < 0) return best;
    const Vector2 dir = direction / len;
    for (Collider2D* c : FindObjectsOfType<Collider2D>()) {
        if (!Counts(c, layerMask)) continue;
        RaycastHit2D h;
        if (!HitCollider(*c, origin, dir, h) || h.distance > distance) continue;
        // The strict comparison keeps the collider found first when two are equally far.
        if (!best.collider || h.distance < best.distance) {
            best = h;
            best.collider = Ref<Collider2D>(c);
        }
    }
    // An unlimited or zero-length cast has no meaningful ratio, so fraction is 0.
    if (best.collider) best.fraction = std::isfinite(distance) && distance > 0 ? best.distance / distance : 0;
    return best;
}

Collider2D* Physics2D::OverlapPoint(const Vector2& point, int layerMask) {
    // Returns the first match in search order, with no regard to depth or nearness.
    for (Collider2D* c : FindObjectsOfType<Collider2D>())
        if (Counts(c, layerMask) && c->OverlapPoint(point)) return c;
    return nullptr;
}

void Physics2D::RegisterTypes() {
    auto desc = [](const char* name) {
        TypeDesc d;
        d.module = "Engine";
        d.name = name;
        d.fullName = std::string("Engine.") + name;
        d.bases = {"Engine.Collider2D", "Engine.Behaviour", "Engine.Component", "Engine.Object"};
        return d;
    };
    // The Find checks let this run repeatedly without registering a type twice.
    if (!TypeRegistry::Find<BoxCollider2D>()) TypeRegistry::Register<BoxCollider2D>(desc("BoxCollider2D"));
    if (!TypeRegistry::Find<CircleCollider2D>()) TypeRegistry::Register<CircleCollider2D>(desc("CircleCollider2D"));
}

} // namespace Engine
