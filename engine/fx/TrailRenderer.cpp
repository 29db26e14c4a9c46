/*
 * Keeps a time-ordered list of world-space points and turns it into a ribbon mesh on demand.
 * Advance ages the list and appends the object's position; FrameMesh then has Build refill one
 * reused mesh from those points plus the live head, so nothing is drawn until Advance has recorded
 * a point. WidthAt and ColorAt take age as a fraction of `time`.
 */
#include "engine/fx/TrailRenderer.h"

#include "engine/core/GameObject.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/fx/Fx.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace Engine::Fx {

TrailRenderer::TrailRenderer() {
    materials = {Ref<Material>(DefaultTrailMaterial())};
    detail::Track(this);
}

// Settings are listed by hand: a new field left out here falls back to its default in copies. With
// recorded_ false, the copy's first emitting Advance records a point at once.
TrailRenderer::TrailRenderer(const TrailRenderer& other)
    : Cloneable(other), time(other.time), minVertexDistance(other.minVertexDistance), startWidth(other.startWidth),
      endWidth(other.endWidth), widthCurve(other.widthCurve), widthMultiplier(other.widthMultiplier),
      useWidthCurve(other.useWidthCurve), startColor(other.startColor), endColor(other.endColor),
      colorGradient(other.colorGradient), useColorGradient(other.useColorGradient), emitting(other.emitting) {
    detail::Track(this); // a copy starts with no points and builds its own mesh
}

TrailRenderer::~TrailRenderer() {
    if (Mesh* m = mesh_.Get()) DestroyImmediate(m);
}

void TrailRenderer::Clear() {
    points_.clear();
    recorded_ = false;
}

Vector3 TrailRenderer::GetPosition(int index) const {
    if (index < 0 || index >= positionCount())
        throw std::out_of_range("TrailRenderer.GetPosition: index " + std::to_string(index) + " is outside 0.." +
                                std::to_string(positionCount() - 1));
    return points_[size_t(index)].position;
}

// With the defaults 1 to 0 and a multiplier of 2, t = 0.25 gives 0.75 * 2 = 1.5. Negative results
// become 0, so the two edges can't swap sides.
float TrailRenderer::WidthAt(float t) const {
    float w = useWidthCurve ? widthCurve.Evaluate(t) : startWidth + (endWidth - startWidth) * t;
    return std::max(0.0f, w * widthMultiplier);
}

Vector4 TrailRenderer::ColorAt(float t) const {
    return useColorGradient ? colorGradient.Evaluate(t) : startColor + (endColor - startColor) * t;
}

void TrailRenderer::Advance() {
    double now = Time::time();
    // A point whose age equals `life` is dropped too: with time 5 and now 12, one from 7.0 goes
    // and one from 7.5 stays. This runs before the emitting test, so a stopped trail still fades
    // out.
    float life = std::max(time, 0.0f);
    // Oldest first: drop from the front while past their time.
    auto alive = std::find_if(points_.begin(), points_.end(), [&](const Point& p) { return now - p.time < life; });
    points_.erase(points_.begin(), alive);
    if (!emitting) return;
    // Measured from the last point recorded, even once dropped: an object
    // standing still leaves no trail.
    Vector3 here = transform()->position();
    if (!recorded_ || glm::length(here - last_) >= std::max(minVertexDistance, 0.0f)) {
        points_.push_back({here, now});
        last_ = here;
        recorded_ = true;
    }
}

// Two vertices per point, across the ribbon; the object's position now is
// the head, so the ribbon follows it between recorded points.
void TrailRenderer::Build(Mesh& mesh, double now, const Vector3* camera) const {
    // Works on a copy, so the live head added below never enters the recorded list.
    std::vector<Point> pts = points_;
    Vector3 head = transform()->position();
    if (emitting && (pts.empty() || glm::length(head - pts.back().position) > 1e-5f)) pts.push_back({head, now});
    size_t n = pts.size();
    mesh.vertices.resize(n * 2);
    mesh.normals.resize(n * 2);
    mesh.uv.resize(n * 2);
    mesh.uv2.resize(n * 2);
    mesh.colors.resize(n * 2);
    mesh.indices.clear();
    // The floor keeps the age division below finite when `time` is 0 or negative.
    float life = std::max(time, 1e-4f);
    for (size_t i = 0; i < n; ++i) {
        // Direction from the previous to the next point, one-sided at the ends: for x = 0, 1, 3 it
        // is 1, 3, 2.
        Vector3 along = pts[std::min(i + 1, n - 1)].position - pts[i > 0 ? i - 1 : 0].position;
        // Subtracts in double before narrowing, so ages stay exact late in a long run.
        float t = std::clamp(float(now - pts[i].time) / life, 0.0f, 1.0f);
        float half = WidthAt(t) / 2;
        Vector4 color = ColorAt(t);
        for (size_t side = 0; side < 2; ++side) {
            size_t at = i * 2 + side;
            // Zero length would read as a billboard: a hair along x instead.
            Vector3 dir = glm::length(along) > 1e-6f ? along : Vector3(1e-6f, 0, 0);
            float offset = side ? half : -half;
            mesh.uv[at] = {1 - t, float(side)};
            if (camera) {
                // The cross product is perpendicular to both trail and view, which turns the
                // ribbon to the camera. Looking straight along the trail makes it zero, and both
                // edges then fall on the point.
                Vector3 toCamera = *camera - pts[i].position, across = glm::cross(dir, toCamera);
                float l = glm::length(across);
                mesh.vertices[at] = pts[i].position + (l > 1e-8f ? across / l * offset : Vector3(0));
                mesh.normals[at] = glm::length(toCamera) > 1e-8f ? glm::normalize(toCamera) : Vector3(0, 0, -1);
                mesh.uv2[at] = Vector2(0);
            } else {
                // Both vertices share the point; direction and signed half width travel in normal
                // and uv2.
                mesh.vertices[at] = pts[i].position;
                mesh.normals[at] = dir;
                mesh.uv2[at] = {offset, 0};
            }
            mesh.colors[at] = color;
        }
        if (i + 1 < n) {
            uint32_t b = uint32_t(i * 2);
            // Two triangles join this pair to the next: 0, 1, 3 and 0, 3, 2 for i = 0.
            mesh.indices.insert(mesh.indices.end(), {b, b + 1, b + 3, b, b + 3, b + 2});
        }
    }
    mesh.subMeshes = {{0, uint32_t(mesh.indices.size()), 0}};
    mesh.MarkModified();
}

Mesh* TrailRenderer::FrameMesh(const Matrix4x4& worldToCamera, Matrix4x4& model) {
    if (points_.empty()) return nullptr;
    EnsureShaders();
    if (!mesh_) mesh_ = ObjectTable::Adopt(std::make_unique<Mesh>("Trail"));
    Vector3 camera = Vector3(glm::inverse(worldToCamera)[3]);
    Build(*mesh_.Get(), Time::time(), UsesParticleShader(sharedMaterial(0)) ? nullptr : &camera);
    // A single point makes no quad, so there is nothing to draw yet.
    if (mesh_->indices.empty()) return nullptr;
    model = Matrix4x4(1); // points are in world space
    return mesh_.Get();
}

// Missing or wrongly typed values keep the current setting. A three-number colour leaves alpha as
// it was.
void TrailRenderer::Deserialize(const nlohmann::json& f) {
    if (!f.is_object()) return;
    auto num = [&](const char* key, float& out) {
        if (f.contains(key) && f[key].is_number()) out = f[key].get<float>();
    };
    auto color = [&](const char* key, Vector4& out) {
        if (!f.contains(key) || !f[key].is_array() || f[key].size() < 3) return;
        for (size_t i = 0; i < f[key].size() && i < 4; ++i)
            if (f[key][i].is_number()) out[int(i)] = f[key][i].get<float>();
    };
    num("time", time);
    num("minVertexDistance", minVertexDistance);
    num("startWidth", startWidth);
    num("endWidth", endWidth);
    color("startColor", startColor);
    color("endColor", endColor);
    if (f.contains("emitting") && f["emitting"].is_boolean()) emitting = f["emitting"].get<bool>();
}

} // namespace Engine::Fx
