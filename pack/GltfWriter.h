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
// Coordinates are glTF's (right-handed); the loader mirrors z into engine space.
#include <nlohmann/json.hpp>

#include <array>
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

    // Components of a template's root: the scene's extras.
    nlohmann::json rootExtras;

    std::string ToJson() const;

private:
    struct Channel {
        int node;
        int input, output; // accessors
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
    std::string buffer_;
};

} // namespace Parlor::Pack
