/*
 * Builds the four shapes as meshes and puts them on objects, from code through Create or from
 * scene data through PrimitiveMesh. The builders append vertices and triangles, and FaceOutward
 * then corrects the winding. GetMesh keeps one shared mesh per shape, while the materials made
 * here belong to a single object's setup. PrimitiveMesh only stores its fields in Deserialize;
 * Awake turns them into components.
 */
#include "engine/render/Primitives.h"

#include <glm/gtc/constants.hpp>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>

namespace Engine::Render {
namespace {

// Front faces wind clockwise, which in this left-handed space makes
// cross(b - a, c - a) point out of them: turn triangles whose cross product
// disagrees with `outward`.
void FaceOutward(Mesh& m, size_t firstIndex, const std::function<Vector3(Vector3)>& outward) {
    for (size_t i = firstIndex; i + 2 < m.indices.size(); i += 3) {
        Vector3 a = m.vertices[m.indices[i]], b = m.vertices[m.indices[i + 1]], c = m.vertices[m.indices[i + 2]];
        // The centroid is handed to `outward`. For the Quad's first triangle, b - a = (0, 1, 0)
        // and c - a = (1, 1, 0) cross to (0, 0, -1), which agrees with its normal, so it stays. A
        // triangle without area gives 0 and is left alone.
        if (glm::dot(glm::cross(b - a, c - a), outward((a + b + c) / 3.0f)) < 0)
            std::swap(m.indices[i + 1], m.indices[i + 2]);
    }
}

// Adds a quad a, b, c, d (corners in order) facing `n`.
void AddQuad(Mesh& m, Vector3 a, Vector3 b, Vector3 c, Vector3 d, Vector3 n) {
    // Taken before the push, so the indices point at this quad's own four vertices. Quads share
    // none, which keeps each face's normal flat.
    uint32_t base = uint32_t(m.vertices.size());
    size_t first = m.indices.size();
    for (const Vector3& v : {a, b, c, d}) m.vertices.push_back(v), m.normals.push_back(n);
    for (const Vector2& t : {Vector2(0, 0), Vector2(0, 1), Vector2(1, 1), Vector2(1, 0)}) m.uv.push_back(t);
    for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) m.indices.push_back(base + i);
    FaceOutward(m, first, [n](Vector3) { return n; });
}

void BuildCube(Mesh& m) {
    const float h = 0.5f;
    // `up` must be a unit vector perpendicular to `n`. For n = (0, 0, -1) and up = (0, 1, 0),
    // right is (1, 0, 0) and the first corner is (-0.5, -0.5, -0.5).
    auto face = [&](Vector3 n, Vector3 up) {
        Vector3 right = glm::cross(n, up);
        Vector3 c = n * h;
        AddQuad(m, c - right * h - up * h, c - right * h + up * h, c + right * h + up * h, c + right * h - up * h, n);
    };
    face({0, 0, -1}, {0, 1, 0});
    face({0, 0, 1}, {0, 1, 0});
    face({1, 0, 0}, {0, 1, 0});
    face({-1, 0, 0}, {0, 1, 0});
    // Top and bottom take z as up, because y is parallel to their normals and the cross product
    // would be zero.
    face({0, 1, 0}, {0, 0, 1});
    face({0, -1, 0}, {0, 0, -1});
}

void BuildSphere(Mesh& m, int rings = 24, int segments = 48) {
    // Both loops include their end: the last column repeats the first position with u = 1 instead
    // of 0, so the texture closes at the seam. The defaults give 25 * 49 = 1225 vertices.
    for (int r = 0; r <= rings; ++r)
        for (int s = 0; s <= segments; ++s) {
            float v = float(r) / float(rings), u = float(s) / float(segments);
            float theta = v * glm::pi<float>(), phi = u * glm::two_pi<float>();
            Vector3 n(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
            m.vertices.push_back(n * 0.5f);
            m.normals.push_back(n);
            m.uv.push_back({u, 1 - v});
        }
    // A row is segments + 1 vertices long, so at(1, 0) is 49 by default.
    auto at = [&](int r, int s) { return uint32_t(r * (segments + 1) + s); };
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s)
            for (uint32_t i : {at(r, s), at(r, s + 1), at(r + 1, s + 1), at(r, s), at(r + 1, s + 1), at(r + 1, s)})
                m.indices.push_back(i);
    // The sphere is centred on the origin, so a triangle's centroid is itself the outward
    // direction.
    FaceOutward(m, 0, [](Vector3 p) { return p; });
}

} // namespace

Mesh* Primitives::GetMesh(PrimitiveType type) {
    static std::map<PrimitiveType, Ref<Mesh>> meshes;
    // operator[] adds an empty entry on first use; an empty reference means the mesh is built
    // below.
    if (Mesh* m = meshes[type].Get()) return m;
    // Indexed by the enum's value, so the order must match PrimitiveType.
    const char* names[] = {"Quad", "Plane", "Cube", "Sphere"};
    auto* m = ObjectTable::Adopt(std::make_unique<Mesh>(names[int(type)]));
    const float h = 0.5f;
    if (type == PrimitiveType::Quad) AddQuad(*m, {-h, -h, 0}, {-h, h, 0}, {h, h, 0}, {h, -h, 0}, {0, 0, -1});
    if (type == PrimitiveType::Plane) AddQuad(*m, {-5, 0, -5}, {-5, 0, 5}, {5, 0, 5}, {5, 0, -5}, {0, 1, 0});
    if (type == PrimitiveType::Cube) BuildCube(*m);
    if (type == PrimitiveType::Sphere) BuildSphere(*m);
    m->subMeshes = {{0, uint32_t(m->indices.size()), 0}};
    meshes[type] = Ref<Mesh>(m);
    return m;
}

GameObject* Primitives::Create(PrimitiveType type, const std::string& name, const Vector4& color) {
    auto* go = GameObject::Create(name);
    go->AddComponent<MeshFilter>()->mesh = Ref<Mesh>(GetMesh(type));
    // Each call makes a new material, so recolouring one object leaves the others alone although
    // they share the mesh.
    auto* mat = ObjectTable::Adopt(std::make_unique<Material>(name, "Standard"));
    mat->SetColor("_Color", color);
    go->AddComponent<MeshRenderer>()->materials = {Ref<Material>(mat)};
    return go;
}

void PrimitiveMesh::Awake() {
    GameObject* go = gameObject();
    if (!go->GetComponent<MeshFilter>()) go->AddComponent<MeshFilter>()->mesh = Ref<Mesh>(Primitives::GetMesh(shape));
    // Existing components win: a renderer already on the object ends the setup here, and `shader`,
    // `color` and `floats` go unused.
    if (go->GetComponent<MeshRenderer>()) return;
    auto* mat = ObjectTable::Adopt(std::make_unique<Material>(go->name(), shader));
    mat->SetColor("_Color", color);
    for (auto& [k, v] : floats) mat->SetFloat(k, v);
    go->AddComponent<MeshRenderer>()->materials = {Ref<Material>(mat)};
}

void PrimitiveMesh::Deserialize(const nlohmann::json& f) {
    std::string s = f.value("shape", std::string("Cube"));
    // An unknown shape name falls back to Cube.
    shape = s == "Sphere"  ? PrimitiveType::Sphere
            : s == "Plane" ? PrimitiveType::Plane
            : s == "Quad"  ? PrimitiveType::Quad
                           : PrimitiveType::Cube;
    shader = f.value("shader", shader);
    // Lists shorter than three keep the default colour. Three numbers get alpha 1, so [1, 0.5, 0]
    // becomes (1, 0.5, 0, 1).
    if (f.contains("color") && f["color"].is_array() && f["color"].size() >= 3) {
        auto& c = f["color"];
        color =
            Vector4(c[0].get<float>(), c[1].get<float>(), c[2].get<float>(), c.size() > 3 ? c[3].get<float>() : 1.0f);
    }
    if (f.contains("floats") && f["floats"].is_object())
        for (auto& [k, v] : f["floats"].items()) floats.emplace_back(k, v.get<float>());
}

} // namespace Engine::Render
