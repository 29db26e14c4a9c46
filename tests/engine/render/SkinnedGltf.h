#pragma once
// A small skinned glTF scene written in code, for the render tests and the
// skin fuzzer's seeds.
#include "engine/base/Base64.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace Parlor::Testing {

// Builds the binary buffer and the accessor list of a glTF file.
struct GltfBuffer {
    std::string bytes;
    nlohmann::json views = nlohmann::json::array(), accessors = nlohmann::json::array();
    template <class T>
    int Add(const std::vector<T>& values, const char* type, int componentType, size_t components) {
        views.push_back({{"buffer", 0}, {"byteOffset", bytes.size()}, {"byteLength", values.size() * sizeof(T)}});
        for (T v : values) bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
        while (bytes.size() % 4) bytes.push_back('\0');
        accessors.push_back({{"bufferView", views.size() - 1},
                             {"componentType", componentType},
                             {"count", values.size() / components},
                             {"type", type}});
        return int(accessors.size() - 1);
    }
};

// A camera named "Main Camera" at +10 on glTF's z, a directional light, and a
// half-unit quad facing it whose lower corners ride joint "Hips" and upper
// corners joint "Head"; vertex colour (1, .5, .25), one morph target moving
// it half a unit along x, a double-sided masked material.
inline std::string SkinnedScene(uint16_t headJoint = 1) {
    GltfBuffer b;
    const float h = 0.25f;
    int pos = b.Add<float>({-h, -h, 0, h, -h, 0, h, h, 0, -h, h, 0}, "VEC3", 5126, 3);
    int idx = b.Add<uint16_t>({0, 1, 2, 0, 2, 3}, "SCALAR", 5123, 1);
    int col = b.Add<float>({1, .5f, .25f, 1, 1, .5f, .25f, 1, 1, .5f, .25f, 1, 1, .5f, .25f, 1}, "VEC4", 5126, 4);
    int joints = b.Add<uint16_t>({0, 0, 0, 0, 0, 0, 0, 0, headJoint, 0, 0, 0, headJoint, 0, 0, 0}, "VEC4", 5123, 4);
    int weights = b.Add<float>({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4", 5126, 4);
    int morph = b.Add<float>({.5f, 0, 0, .5f, 0, 0, .5f, 0, 0, .5f, 0, 0}, "VEC3", 5126, 3);
    int ibm = b.Add<float>({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0,  0, 1, //
                            1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -h, 0, 1},
                           "MAT4", 5126, 16);
    b.accessors[size_t(pos)]["min"] = {-h, -h, 0};
    b.accessors[size_t(pos)]["max"] = {h, h, 0};
    nlohmann::json doc = {
        {"asset", {{"version", "2.0"}}},
        {"extensionsUsed", {"KHR_lights_punctual"}},
        {"extensions", {{"KHR_lights_punctual", {{"lights", {{{"type", "directional"}, {"intensity", 0.5}}}}}}}},
        {"scene", 0},
        {"scenes", {{{"nodes", {0, 1, 2, 3}}}}},
        {"nodes",
         {{{"name", "Main Camera"}, {"translation", {0, 0, 10}}, {"camera", 0}},
          {{"name", "Sun"}, {"extensions", {{"KHR_lights_punctual", {{"light", 0}}}}}},
          {{"name", "Body"}, {"mesh", 0}, {"skin", 0}},
          {{"name", "Hips"}, {"children", {4}}},
          {{"name", "Head"}, {"translation", {0, h, 0}}}}},
        {"cameras",
         {{{"type", "orthographic"}, {"orthographic", {{"xmag", 1}, {"ymag", 1}, {"znear", 0.1}, {"zfar", 100}}}}}},
        {"skins", {{{"joints", {3, 4}}, {"inverseBindMatrices", ibm}}}},
        {"meshes",
         {{{"weights", {0}},
           {"primitives",
            {{{"attributes", {{"POSITION", pos}, {"COLOR_0", col}, {"JOINTS_0", joints}, {"WEIGHTS_0", weights}}},
              {"indices", idx},
              {"material", 0},
              {"targets", {{{"POSITION", morph}}}}}}}}}},
        {"materials",
         {{{"name", "Skin"},
           {"doubleSided", true},
           {"alphaMode", "MASK"},
           {"pbrMetallicRoughness", {{"metallicFactor", 0.0}}}}}},
        {"accessors", b.accessors},
        {"bufferViews", b.views},
        {"buffers",
         {{{"byteLength", b.bytes.size()},
           {"uri", "data:application/octet-stream;base64," + Engine::Base64Encode(b.bytes)}}}}};
    return doc.dump();
}

} // namespace Parlor::Testing
