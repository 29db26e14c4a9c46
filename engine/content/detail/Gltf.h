#pragma once
// glTF models: engine objects from decoded model data (main thread).
//
// Space: glTF is right-handed with +y up and the model facing +z; the engine
// is left-handed, +y up, +z forward. The decoder mirrors z: positions and
// normals get z negated, rotations (x, y, z, w) become (-x, -y, z, w) (the
// same rotation seen in the mirror), matrices M become S·M·S with
// S = diag(1, 1, -1), and triangle winding is reversed so front faces stay
// front. Texture coordinates get v = 1 - v: (0, 0) is the picture's bottom
// left, as the renderer uploads pictures bottom row first.
#include "engine/content/AssetKinds.h"
#include "engine/content/detail/Model.h"

#include <string>
#include <vector>

namespace Engine::Content {

// The engine objects a model's nodes share: one per glTF mesh, material,
// image and animation.
struct ModelParts {
    std::vector<Ref<Mesh>> meshes;
    std::vector<Ref<Material>> materials;
    std::vector<Ref<Texture2D>> textures;
    std::vector<Ref<ModelAnimation>> animations;
    std::vector<Object*> All() const;
};

ModelParts MakeParts(const ModelData& model);

// A hidden template: a root named after the file, the glTF scene's root nodes
// as its children. `assetPath` names the asset in warnings.
GameObject* BuildTemplate(const ModelData& model, const ModelParts& parts, const std::string& assetPath);

// The glTF scene's root nodes as roots of the scene being built.
void BuildSceneRoots(const ModelData& model, const ModelParts& parts, const std::string& assetPath);

// Registers MeshFilter, MeshRenderer and ModelAnimations with the type registry.
void RegisterTypes();

} // namespace Engine::Content
