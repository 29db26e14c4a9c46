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
    std::vector<uint32_t> indices;
    std::vector<SubMeshData> subMeshes;
};

struct ImageData {
    std::string name;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels; // RGBA8
};

struct MaterialData {
    std::string name;
    Vector4 baseColor{1, 1, 1, 1};
    float metallic = 1;
    float roughness = 1;
    int baseColorImage = -1; // model image index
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
};

} // namespace Engine::Content
