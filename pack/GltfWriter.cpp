/*
 * Collects nodes, meshes, materials, skins, images and animations in memory and turns them into
 * one self-contained glTF 2.0 JSON text. Binary data passes through View, which appends it to a
 * single buffer, and Accessor, which describes how to read it. The indices that the adding methods
 * return are the references later calls take, so a thing is added before whatever points to it.
 * ToJson derives child lists from parent links, adds the single-joint skins and embeds the buffer,
 * leaving the writer unchanged.
 */
#include "pack/GltfWriter.h"

#include "engine/base/Base64.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace Parlor::Pack {

using nlohmann::json;

namespace {

// glTF borrows these codes from OpenGL: the first line holds accessor component types, the second
// buffer view targets.
constexpr int kFloat = 5126, kUShort = 5123, kUInt = 5125;
constexpr int kArrayBuffer = 34962, kElementBuffer = 34963;

// Copies the elements' memory as it lies, so T must be trivially copyable and free of padding, and
// the host little-endian, as glTF buffers are.
template <class T>
std::string Bytes(const std::vector<T>& values) {
    std::string out(values.size() * sizeof(T), '\0');
    if (!values.empty()) std::memcpy(out.data(), values.data(), out.size());
    return out;
}

// The six faces of a box: normal axis, sign, and the two axes spanning the face.
struct Face {
    int axis, u, v;
    float sign;
};
// In each row the cross product of axis u and axis v points along sign times the normal axis, for
// example y cross z gives +x and z cross y gives -x. This keeps the corner order in AddBoxMesh
// counter-clockwise seen from outside; swapping u and v would turn that face inward.
constexpr Face kFaces[] = {{0, 1, 2, 1}, {0, 2, 1, -1}, {1, 2, 0, 1}, {1, 0, 2, -1}, {2, 0, 1, 1}, {2, 1, 0, -1}};

} // namespace

int GltfWriter::AddNode(std::string name, int parent) {
    // A parent must already have been added; any negative value makes the node a root.
    if (parent >= int(nodes_.size()))
        throw std::out_of_range("GltfWriter.AddNode: no parent node " + std::to_string(parent));
    Node n;
    n.name = std::move(name);
    n.parent = parent;
    nodes_.push_back(std::move(n));
    return int(nodes_.size()) - 1;
}

int GltfWriter::AddMaterial(std::string name, Vec4 color) {
    // The metallic factor is written out because glTF takes a missing one as 1, fully metallic.
    materials_.push_back(
        {{"name", std::move(name)}, {"pbrMetallicRoughness", {{"baseColorFactor", color}, {"metallicFactor", 0.0}}}});
    return int(materials_.size()) - 1;
}

// Pads the shared buffer to a multiple of four before taking the offset, so 6 bytes already held
// put the new view at offset 8. Accessors need offsets aligned to their component size, and four
// covers the float, uint and ushort used here. A target of 0 is left out of the view.
int GltfWriter::View(const std::string& bytes, int target) {
    while (buffer_.size() % 4) buffer_.push_back('\0');
    json v = {{"buffer", 0}, {"byteOffset", buffer_.size()}, {"byteLength", bytes.size()}};
    if (target) v["target"] = target;
    buffer_ += bytes;
    views_.push_back(std::move(v));
    return int(views_.size()) - 1;
}

// The count is in elements, not scalars: 24 VEC3 positions are 72 floats but count 24. Null bounds
// are omitted; glTF requires them for positions and for animation key times.
int GltfWriter::Accessor(int view, int componentType, int count, const char* type, json min, json max) {
    json a = {{"bufferView", view}, {"componentType", componentType}, {"count", count}, {"type", type}};
    if (!min.is_null()) a["min"] = std::move(min);
    if (!max.is_null()) a["max"] = std::move(max);
    accessors_.push_back(std::move(a));
    return int(accessors_.size()) - 1;
}

// Builds 24 vertices, four per face, rather than 8 shared corners, because each corner needs a
// different normal on each of its three faces. A negative material leaves the mesh without one.
int GltfWriter::AddBoxMesh(std::string name, Vec3 size, int material, Vec3 center) {
    std::vector<float> positions, normals;
    std::vector<uint32_t> indices;
    for (const Face& f : kFaces) {
        auto base = uint32_t(positions.size() / 3);
        for (auto [su, sv] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) {
            float p[3], n[3] = {0, 0, 0};
            // The face lies half the size away from the centre: centre 1 and size 4 put the
            // positive face at 3 and the negative one at -1.
            p[f.axis] = center[size_t(f.axis)] + f.sign * size[size_t(f.axis)] / 2;
            p[f.u] = center[size_t(f.u)] + float(su) * size[size_t(f.u)] / 2;
            p[f.v] = center[size_t(f.v)] + float(sv) * size[size_t(f.v)] / 2;
            n[f.axis] = f.sign;
            positions.insert(positions.end(), p, p + 3);
            normals.insert(normals.end(), n, n + 3);
        }
        // Two triangles share the diagonal from corner 0 to corner 2. The second face has base 4
        // and so gets 4, 5, 6, 4, 6, 7.
        for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(base + i);
    }
    int count = int(positions.size() / 3);
    Vec3 lo{}, hi{};
    for (size_t k = 0; k < 3; ++k) lo[k] = center[k] - size[k] / 2, hi[k] = center[k] + size[k] / 2;
    int pos = Accessor(View(Bytes(positions), kArrayBuffer), kFloat, count, "VEC3", lo, hi);
    int nrm = Accessor(View(Bytes(normals), kArrayBuffer), kFloat, count, "VEC3");
    int idx = Accessor(View(Bytes(indices), kElementBuffer), kUInt, int(indices.size()), "SCALAR");
    // Every vertex follows joint 0 fully, used when a node skins this mesh.
    std::vector<uint16_t> joints(size_t(count) * 4, 0);
    std::vector<float> weights;
    for (int i = 0; i < count; ++i) weights.insert(weights.end(), {1, 0, 0, 0});
    // These accessors are only remembered here; ToJson adds them to the attributes when a node
    // asks for a single-joint skin. Both lists are indexed by mesh, so every method that adds a
    // mesh must append to them too.
    meshJoints_.push_back(Accessor(View(Bytes(joints), kArrayBuffer), kUShort, count, "VEC4"));
    meshWeights_.push_back(Accessor(View(Bytes(weights), kArrayBuffer), kFloat, count, "VEC4"));
    json primitive = {{"attributes", {{"POSITION", pos}, {"NORMAL", nrm}}}, {"indices", idx}};
    if (material >= 0) primitive["material"] = material;
    meshes_.push_back({{"name", std::move(name)}, {"primitives", json::array({primitive})}});
    return int(meshes_.size()) - 1;
}

// Optional attribute arrays are either empty or as long as the positions. The size checks run
// before anything is appended, so a rejected mesh leaves the writer unchanged.
int GltfWriter::AddMesh(std::string name, const MeshData& d, int material) {
    const size_t count = d.positions.size();
    auto sized = [&](size_t n, const char* what) {
        if (n != 0 && n != count)
            throw std::invalid_argument("GltfWriter.AddMesh: " + std::string(what) + " does not match the positions");
    };
    sized(d.normals.size(), "normals"), sized(d.uvs.size(), "uvs"), sized(d.colors.size(), "colors");
    sized(d.joints.size(), "joints"), sized(d.weights.size(), "weights");
    if (count == 0) throw std::invalid_argument("GltfWriter.AddMesh: no vertices");
    // Starting from the first vertex instead of zero keeps the bounds tight: x values 5 and 7 give
    // 5 to 7, not 0 to 7.
    Vec3 lo = d.positions[0], hi = d.positions[0];
    for (const Vec3& p : d.positions)
        for (size_t k = 0; k < 3; ++k) lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
    int n = int(count);
    json attributes = {{"POSITION", Accessor(View(Bytes(d.positions), kArrayBuffer), kFloat, n, "VEC3", lo, hi)}};
    if (!d.normals.empty()) attributes["NORMAL"] = Accessor(View(Bytes(d.normals), kArrayBuffer), kFloat, n, "VEC3");
    if (!d.uvs.empty()) attributes["TEXCOORD_0"] = Accessor(View(Bytes(d.uvs), kArrayBuffer), kFloat, n, "VEC2");
    if (!d.colors.empty()) attributes["COLOR_0"] = Accessor(View(Bytes(d.colors), kArrayBuffer), kFloat, n, "VEC4");
    if (!d.joints.empty()) {
        attributes["JOINTS_0"] = Accessor(View(Bytes(d.joints), kArrayBuffer), kUShort, n, "VEC4");
        attributes["WEIGHTS_0"] = Accessor(View(Bytes(d.weights), kArrayBuffer), kFloat, n, "VEC4");
    }
    int idx = Accessor(View(Bytes(d.indices), kElementBuffer), kUInt, int(d.indices.size()), "SCALAR");
    json primitive = {{"attributes", attributes}, {"indices", idx}};
    if (material >= 0) primitive["material"] = material;
    meshes_.push_back({{"name", std::move(name)}, {"primitives", json::array({primitive})}});
    // The -1 entries keep both lists in step with the meshes and tell ToJson that this mesh has no
    // prepared single-joint binding, so a skinJoint set on its node has no effect.
    meshJoints_.push_back(-1);
    meshWeights_.push_back(-1);
    return int(meshes_.size()) - 1;
}

// Computes each joint's inverse bind matrix from the node translations as they stand now; moving a
// node afterwards does not update it. Rotation and scale are not considered, so the result fits
// only joint chains whose rest pose is purely translated.
int GltfWriter::AddSkin(const std::vector<int>& joints) {
    std::vector<float> matrices;
    for (int j : joints) {
        Vec3 at{0, 0, 0};
        // Walks from the joint to its root, adding up offsets: a joint at y 2 under a parent at y
        // 1 ends at y 3, and its matrix carries -3.
        for (int n = j; n >= 0; n = node(n).parent)
            for (size_t k = 0; k < 3; ++k) at[k] += node(n).translation[k];
        // Column-major inverse of a pure translation.
        float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -at[0], -at[1], -at[2], 1};
        matrices.insert(matrices.end(), m, m + 16);
    }
    int ibm = Accessor(View(Bytes(matrices)), kFloat, int(joints.size()), "MAT4");
    skins_.push_back({{"joints", joints}, {"inverseBindMatrices", ibm}});
    return int(skins_.size()) - 1;
}

// The bytes are stored as given under a fixed PNG type, so the caller must pass an encoded PNG
// file, not raw pixels.
int GltfWriter::AddImage(const std::vector<uint8_t>& png) {
    std::string bytes(png.begin(), png.end());
    images_.push_back({{"mimeType", "image/png"}, {"bufferView", View(bytes)}});
    return int(images_.size()) - 1;
}

// Each call adds a texture of its own, so several materials can use one image without storing its
// bytes again.
int GltfWriter::AddTexturedMaterial(std::string name, int image, bool glow) {
    textures_.push_back({{"source", image}});
    int texture = int(textures_.size()) - 1;
    json m = {
        {"name", std::move(name)},
        {"pbrMetallicRoughness",
         {{"baseColorFactor", {1, 1, 1, 1}}, {"baseColorTexture", {{"index", texture}}}, {"metallicFactor", 0.0}}},
        {"alphaMode", "BLEND"},
        {"doubleSided", true}};
    // Both entries are needed: glTF multiplies the texture by the factor, whose default is black.
    if (glow) m["emissiveTexture"] = {{"index", texture}}, m["emissiveFactor"] = {0.8, 0.8, 0.8};
    materials_.push_back(std::move(m));
    return int(materials_.size()) - 1;
}

void GltfWriter::AddKeys(const std::string& animation, int n, const std::string& path, const std::vector<float>& times,
                         const std::vector<float>& values) {
    // Rotations are quaternions of four floats, other paths take three; two rotation keys
    // therefore need 8 values.
    size_t width = path == "rotation" ? 4 : 3;
    if (times.empty() || values.size() != times.size() * width)
        throw std::invalid_argument("GltfWriter.AddKeys: " + path + " takes " + std::to_string(width) +
                                    " values per key time");
    // The first and last times serve as the minimum and maximum, so times must be in ascending
    // order.
    int input = Accessor(View(Bytes(times)), kFloat, int(times.size()), "SCALAR", json::array({times.front()}),
                         json::array({times.back()}));
    int output = Accessor(View(Bytes(values)), kFloat, int(times.size()), width == 4 ? "VEC4" : "VEC3");
    // Keys for an animation name already in use join it as another channel, so one clip can move
    // several nodes.
    for (auto& a : animations_)
        if (a.name == animation) {
            a.channels.push_back({n, input, output, path});
            return;
        }
    animations_.push_back({animation, {{n, input, output, path}}});
}

// The joint matters only for a mesh from AddBoxMesh, and a skin set on the node itself takes
// precedence over it.
void GltfWriter::SetMesh(int n, int mesh, int skinJoint) {
    node(n).mesh = mesh;
    node(n).skinJoint = skinJoint;
}

// Writes two keys, at 0 and at `seconds`, which must be above 0 because glTF wants strictly
// increasing key times. The channel names no path and so keeps its default.
void GltfWriter::AddTranslation(const std::string& animation, int n, Vec3 from, Vec3 to, float seconds) {
    std::vector<float> times{0, seconds};
    std::vector<float> values{from[0], from[1], from[2], to[0], to[1], to[2]};
    int input = Accessor(View(Bytes(times)), kFloat, 2, "SCALAR", json::array({0}), json::array({seconds}));
    int output = Accessor(View(Bytes(values)), kFloat, 2, "VEC3");
    for (auto& a : animations_)
        if (a.name == animation) {
            a.channels.push_back({n, input, output});
            return;
        }
    animations_.push_back({animation, {{n, input, output}}});
}

std::string GltfWriter::ToJson() const {
    json nodes = json::array(), roots = json::array(), skins = json::array();
    // Works on a copy because skin attributes are added to it below; a later call starts again
    // from the stored meshes.
    json meshes = meshes_;
    for (size_t i = 0; i < nodes_.size(); ++i) {
        const Node& n = nodes_[i];
        json j = {{"name", n.name}, {"translation", n.translation}, {"rotation", n.rotation}, {"scale", n.scale}};
        if (n.extras.is_object()) j["extras"] = n.extras;
        if (n.mesh >= 0) j["mesh"] = n.mesh;
        if (n.mesh >= 0 && n.skin >= 0) {
            j["skin"] = n.skin;
        } else if (n.mesh >= 0 && n.skinJoint >= 0 && meshJoints_[size_t(n.mesh)] >= 0) {
            auto& attributes = meshes[size_t(n.mesh)]["primitives"][0]["attributes"];
            attributes["JOINTS_0"] = meshJoints_[size_t(n.mesh)];
            attributes["WEIGHTS_0"] = meshWeights_[size_t(n.mesh)];
            // Without inverse bind matrices glTF assumes identity, so the mesh's vertices are
            // taken as lying in the joint's own space.
            skins.push_back({{"joints", json::array({n.skinJoint})}});
            // Counts past the AddSkin skins: with two of those, the first single-joint skin gets 2
            // + 1 - 1 = 2. This relies on the order in which the lists are joined below.
            j["skin"] = skins_.size() + skins.size() - 1;
        }
        json children = json::array();
        for (size_t c = 0; c < nodes_.size(); ++c)
            if (nodes_[c].parent == int(i)) children.push_back(c);
        // glTF does not allow empty arrays, so a leaf node gets no list; the top-level lists below
        // are left out for the same reason.
        if (!children.empty()) j["children"] = children;
        if (n.parent < 0) roots.push_back(i);
        nodes.push_back(std::move(j));
    }
    // Skins of AddSkin come first; single-joint skins of SetMesh follow them.
    json allSkins = skins_;
    for (auto& s : skins) allSkins.push_back(s);
    json scene = {{"nodes", roots}};
    if (rootExtras.is_object()) scene["extras"] = rootExtras;
    json doc = {{"asset", {{"version", "2.0"}, {"generator", "parlor pack"}}},
                {"scene", 0},
                {"scenes", json::array({scene})},
                {"nodes", nodes}};
    if (!meshes.empty()) doc["meshes"] = meshes;
    if (!materials_.empty()) doc["materials"] = materials_;
    if (!allSkins.empty()) doc["skins"] = allSkins;
    if (!images_.empty()) doc["images"] = images_, doc["textures"] = textures_;
    if (!accessors_.empty()) {
        doc["accessors"] = accessors_;
        doc["bufferViews"] = views_;
        // The byte length is that of the raw buffer, not of the longer Base64 text.
        doc["buffers"] =
            json::array({{{"byteLength", buffer_.size()},
                          {"uri", "data:application/octet-stream;base64," + Engine::Base64Encode(buffer_)}}});
    }
    json animations = json::array();
    for (const auto& a : animations_) {
        json channels = json::array(), samplers = json::array();
        for (const auto& c : a.channels) {
            // Each channel has its own sampler at the same position, so the index must be read
            // before the sampler is pushed.
            channels.push_back({{"sampler", samplers.size()}, {"target", {{"node", c.node}, {"path", c.path}}}});
            samplers.push_back({{"input", c.input}, {"output", c.output}, {"interpolation", "LINEAR"}});
        }
        animations.push_back({{"name", a.name}, {"channels", channels}, {"samplers", samplers}});
    }
    if (!animations.empty()) doc["animations"] = animations;
    // Indents by one space; nlohmann's dump throws if a name or another string is not valid UTF-8.
    return doc.dump(1);
}

} // namespace Parlor::Pack
