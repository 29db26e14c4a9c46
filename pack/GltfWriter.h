#pragma once
// A small glTF 2.0 writer for generated content (test fixtures, demo
// stories): named nodes with their placement and extras (engine components,
// see engine/content/AssetKinds.h), box meshes with a material (optionally
// skinned to one joint), and translation animations. The buffer is embedded
// as a data: URI, so ToJson() is one self-contained .gltf text.
//
//   Pack::GltfWriter w;
//   int root = w.AddNode("hero");
//   w.SetMesh(root, w.AddBoxMesh("body", {1, 2, 1}, w.AddMaterial("skin", {1, 1, 1, 1})));
//   w.rootExtras = {{"BoxCollider", {{"center", {0, 1, 0}}, {"size", {1, 2, 1}}}}};
//   src.Add("Assets/GameRes/Roles/Character/hero.gltf", w.ToJson());
//
// Richer content (the demo story's generator) adds meshes of its own
// triangles with vertex colours and several joints, skins over a joint
// hierarchy, embedded PNG textures and keyframed channels.
//
// Coordinates are glTF's (right-handed); the loader mirrors z into engine space.
#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Parlor::Pack {

class GltfWriter {
public:
    using Vec3 = std::array<float, 3>;
    using Vec4 = std::array<float, 4>;
    struct Node {
        std::string name;
        int parent = -1;
        Vec3 translation{0, 0, 0};
        Vec4 rotation{0, 0, 0, 1}; // x, y, z, w
        Vec3 scale{1, 1, 1};
        nlohmann::json extras; // an object of component name -> fields, or null
        int mesh = -1;
        int skinJoint = -1; // a node index: the mesh is skinned to it
        int skin = -1;      // a skin made by AddSkin (wins over skinJoint)
    };
    // Triangles of one primitive; every per-vertex list is empty or as long as `positions`.
    struct MeshData {
        std::vector<Vec3> positions, normals;
        std::vector<std::array<float, 2>> uvs;
        std::vector<Vec4> colors;
        std::vector<std::array<uint16_t, 4>> joints; // indices into the skin's joint list
        std::vector<Vec4> weights;
        std::vector<uint32_t> indices;
    };

    // A node under `parent` (-1: a root of the scene); returns its index.
    int AddNode(std::string name, int parent = -1);
    Node& node(int index) { return nodes_.at(size_t(index)); }
    int AddMaterial(std::string name, Vec4 color);
    // An axis-aligned box of `size` centred on `center`, with normals; returns the mesh index.
    int AddBoxMesh(std::string name, Vec3 size, int material, Vec3 center = {0, 0, 0});
    // Gives the node a mesh; with skinJoint >= 0 the mesh is skinned to that node.
    void SetMesh(int node, int mesh, int skinJoint = -1);
    // An animation (one per name) moving `node` linearly from `from` to `to` in `seconds`.
    void AddTranslation(const std::string& animation, int node, Vec3 from, Vec3 to, float seconds);

    // A mesh of arbitrary triangles; returns the mesh index.
    int AddMesh(std::string name, const MeshData& data, int material);
    // A skin over `joints` (node indices). The inverse bind matrices come from
    // the joints' rest translations, so joints must not be rotated or scaled at rest.
    int AddSkin(const std::vector<int>& joints);
    void SetSkin(int node, int skin) { this->node(node).skin = skin; }
    // An embedded PNG picture; returns the image index.
    int AddImage(const std::vector<uint8_t>& png);
    // A double-sided, alpha-blended material showing `image`; with `glow` the
    // picture also lights itself (emission), so it reads the same in any light.
    int AddTexturedMaterial(std::string name, int image, bool glow);
    // A keyframed channel: `path` is "translation" (3 values a key), "rotation"
    // (4: x, y, z, w) or "scale" (3); linear between keys.
    void AddKeys(const std::string& animation, int node, const std::string& path, const std::vector<float>& times,
                 const std::vector<float>& values);

    // Components of a template's root: the scene's extras.
    nlohmann::json rootExtras;

    std::string ToJson() const;

private:
    struct Channel {
        int node;
        int input, output; // accessors
        std::string path = "translation";
    };
    struct Animation {
        std::string name;
        std::vector<Channel> channels;
    };
    int View(const std::string& bytes, int target = 0);
    int Accessor(int view, int componentType, int count, const char* type, nlohmann::json min = nullptr,
                 nlohmann::json max = nullptr);

    std::vector<Node> nodes_;
    nlohmann::json materials_ = nlohmann::json::array();
    nlohmann::json meshes_ = nlohmann::json::array();
    nlohmann::json views_ = nlohmann::json::array();
    nlohmann::json accessors_ = nlohmann::json::array();
    std::vector<Animation> animations_;
    std::vector<int> meshJoints_; // per mesh: its joint and weight accessors, or -1
    std::vector<int> meshWeights_;
    nlohmann::json skins_ = nlohmann::json::array();
    nlohmann::json images_ = nlohmann::json::array();
    nlohmann::json textures_ = nlohmann::json::array();
    std::string buffer_;
};

} // namespace Parlor::Pack
