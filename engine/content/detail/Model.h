#pragma once
// A decoded glTF model as plain data: made on a worker thread, turned into
// engine objects on the main thread.
#include "engine/core/Transform.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace Engine::Content {

struct NodeData {
    std::string name;
    Vector3 position{0, 0, 0}; // engine space
    Quaternion rotation{1, 0, 0, 0};
    Vector3 scale{1, 1, 1};
    int mesh = -1;
    int skin = -1;              // model skin index, with a mesh
    int camera = -1;            // model camera index
    int light = -1;             // KHR_lights_punctual light index
    std::vector<float> weights; // the node's morph weights (empty: the mesh's)
    std::vector<int> children;
    nlohmann::json extras; // an object, or null
};

struct SubMeshData {
    uint32_t indexStart = 0;
    uint32_t indexCount = 0;
    int material = -1; // model material index
};

struct MeshData {
    std::string name;
    std::vector<Vector3> vertices;
    std::vector<Vector3> normals;
    std::vector<Vector2> uv;
    std::vector<Vector2> uv2;
    std::vector<Vector4> colors;
    std::vector<Vector4> tangents;  // engine space (w flipped with the mirror)
    std::vector<glm::uvec4> joints; // skin joint slots
    std::vector<Vector4> weights;
    struct Target {
        std::vector<Vector3> positions, normals, tangents; // offsets, engine space
    };
    std::vector<Target> targets;
    std::vector<float> defaultWeights;
    std::vector<uint32_t> indices;
    std::vector<SubMeshData> subMeshes;
};

struct SkinData {
    std::vector<int> joints;            // node indices
    std::vector<Matrix4x4> inverseBind; // engine space, one per joint
};

struct CameraData {
    bool orthographic = false;
    float yfov = 60; // degrees
    float znear = 0.3f, zfar = 1000;
    float ymag = 5;
};

struct LightData {
    std::string type = "directional";
    Vector3 color{1, 1, 1};
    float intensity = 1;
    float range = 0;                                      // 0: unbounded
    float innerConeAngle = 0, outerConeAngle = 0.785398f; // spot, radians from the axis
};

struct SamplerData {
    int minFilter = 0, magFilter = 0, wrapS = 0, wrapT = 0; // GL enums; 0: default
};

struct ImageData {
    std::string name;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels; // RGBA8
    SamplerData sampler;         // of the first texture that uses the image
};

// A texture's KHR_texture_transform as rows of an affine map of the engine's
// texture coordinates: uv' = (dot(u, (uv, 1)), dot(v, (uv, 1))).
struct UvTransformData {
    Vector3 u{1, 0, 0}, v{0, 1, 0};
    bool identity() const { return u == Vector3(1, 0, 0) && v == Vector3(0, 1, 0); }
};

struct MaterialData {
    std::string name;
    Vector4 baseColor{1, 1, 1, 1};
    float metallic = 1;
    float roughness = 1;
    int baseColorImage = -1; // model image indices, -1: none
    int baseColorUv = 0;     // texture-coordinate sets of the maps: 0 or 1
    int metallicRoughnessUv = 0, normalUv = 0, occlusionUv = 0, emissiveUv = 0;
    UvTransformData baseColorTransform, metallicRoughnessTransform, normalTransform, occlusionTransform,
        emissiveTransform;
    int metallicRoughnessImage = -1;
    int normalImage = -1;
    float normalScale = 1;
    int occlusionImage = -1;
    float occlusionStrength = 1;
    int emissiveImage = -1;
    Vector3 emissive{0, 0, 0};
    int alphaMode = 0; // 0 opaque, 1 mask, 2 blend
    float alphaCutoff = 0.5f;
    bool doubleSided = false;
};

struct ChannelData {
    int node = -1;
    std::string property;
    std::string interpolation;
    std::vector<float> times;
    std::vector<float> values;
};

struct AnimationData {
    std::string name;
    std::vector<ChannelData> channels;
};

struct ModelData {
    std::string name; // the entry's file name without extension
    std::vector<NodeData> nodes;
    std::vector<int> roots;    // root nodes of the glTF scene shown
    nlohmann::json rootExtras; // the shown scene's extras: components of a template's root, or null
    std::vector<MeshData> meshes;
    std::vector<MaterialData> materials;
    std::vector<ImageData> images;
    std::vector<AnimationData> animations;
    std::vector<SkinData> skins;
    std::vector<CameraData> cameras;
    std::vector<LightData> lights;
};

} // namespace Engine::Content
