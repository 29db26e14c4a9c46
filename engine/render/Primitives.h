#pragma once
// Built-in shapes for quick scenes and tests: unit-sized, centred on their
// object, with normals and texture coordinates.
#include "engine/content/AssetKinds.h"
#include "engine/core/GameObject.h"

namespace Engine::Render {

enum class PrimitiveType { Quad, Plane, Cube, Sphere };

class Primitives {
public:
    // A shared mesh per shape (made on first use).
    static Mesh* GetMesh(PrimitiveType type);
    // An object with the shape's mesh and a "Standard" material of `color`.
    static GameObject* Create(PrimitiveType type, const std::string& name, const Vector4& color = {1, 1, 1, 1});
};

// Gives its object a shape on Awake, so built-in scene files can hold
// geometry: {"PrimitiveMesh": {"shape": "Cube" | "Sphere" | "Plane" | "Quad",
//  "shader": "Standard", "color": [r, g, b, a], "floats": {"_ToDark": 0.5}}}.
class PrimitiveMesh final : public Cloneable<PrimitiveMesh, Behaviour> {
public:
    PrimitiveType shape = PrimitiveType::Cube;
    std::string shader = "Standard";
    Vector4 color{1, 1, 1, 1};
    std::vector<std::pair<std::string, float>> floats;
    void Awake() override;
    void Deserialize(const nlohmann::json& fields) override;
};

} // namespace Engine::Render
