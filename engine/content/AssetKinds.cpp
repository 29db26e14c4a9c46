/*
 * Gives the loaded asset types their behaviour beyond plain getters: pixel reads, mesh repair and
 * derived vectors, material properties, scene building and lookup of a type by name. Objects refer
 * to each other through Ref handles that read null once the target is destroyed, so the code here
 * checks a handle before using it. Materials resolve texture paths lazily through the loaded
 * bundles, and renderers copy a shared material the first time it is asked for to be changed.
 * Changes to pixels and recalculated normals or tangents raise a version counter, which tells the
 * renderer to upload again.
 */
#include "engine/content/AssetKinds.h"

#include "engine/content/AssetBundle.h"
#include "engine/content/BundleScenes.h"
#include "engine/content/detail/Gltf.h"
#include "engine/core/GameObject.h"

#include <algorithm>
#include <cmath>

namespace Engine {

const char* TextureFormatName(int format) {
    switch (TextureFormat(format)) {
    case TextureFormat::Alpha8: return "Alpha8";
    case TextureFormat::RGB24: return "RGB24";
    case TextureFormat::RGBA32: return "RGBA32";
    case TextureFormat::RGBAHalf: return "RGBAHalf";
    case TextureFormat::RGBAFloat: return "RGBAFloat";
    case TextureFormat::R8: return "R8";
    }
    return nullptr;
}

// Halves the larger side, rounding down, until it reaches 1. A 5x3 picture goes 5, 2, 1 and so has
// 3 levels.
int Texture2D::mipmapCount() const {
    int levels = 1;
    if (mipChain_)
        for (int size = std::max(width_, height_); size > 1; size /= 2) ++levels;
    return levels;
}

// Coordinates outside the picture read as 0, the same value as a transparent black pixel. Bytes 11
// 22 33 44 (hex) give 0x11223344.
uint32_t Texture2D::GetPixel32(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    // Widened to size_t before multiplying, so a large picture does not overflow int. The index
    // relies on `pixels_` holding width * height * 4 bytes.
    const uint8_t* p = &pixels_[(size_t(y) * size_t(width_) + size_t(x)) * 4];
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void Texture2D::SetPixels(int width, int height, std::vector<uint8_t> pixels) {
    width_ = width;
    height_ = height;
    pixels_ = std::move(pixels);
    ++version_;
}

// Cuts both arrays to the shorter one first; vertices lost that way are not counted in the result.
// It does not raise the version, so a caller changing a mesh already drawn calls MarkModified
// itself.
size_t Mesh::NormalizeSkin() {
    size_t changed = 0, count = std::min(boneIndices.size(), boneWeights.size());
    boneIndices.resize(count);
    boneWeights.resize(count);
    for (size_t v = 0; v < count; ++v) {
        glm::uvec4& j = boneIndices[v];
        Vector4& w = boneWeights[v];
        bool fixed = false;
        float sum = 0;
        for (int k = 0; k < 4; ++k) {
            // A rejected slot gets index 0 as well as weight 0, so no index past the bind poses
            // remains even where it has no influence.
            if (j[k] >= bindposes.size() || !std::isfinite(w[k]) || w[k] < 0) {
                fixed = fixed || w[k] != 0 || j[k] >= bindposes.size();
                j[k] = 0;
                w[k] = 0;
            }
            sum += w[k];
        }
        // With no usable weight, the bone in the vertex's first slot takes it all: the one already
        // named there if valid, otherwise bone 0.
        if (sum <= 0) {
            w = Vector4(1, 0, 0, 0);
            fixed = true;
        } else if (std::abs(sum - 1) > 1e-3f) {
            // Sums within 0.001 of 1 are left alone and not counted. If weights 0.5, 0.3 and 0.2
            // lose the last one, the sum is 0.8 and the others become 0.625 and 0.375.
            w /= sum;
            fixed = true;
        }
        changed += fixed;
    }
    return changed;
}

void Mesh::RecalculateNormals() {
    normals.assign(vertices.size(), Vector3(0));
    for (size_t i = 0; i + 2 < indices.size(); i += 3) {
        uint32_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
        if (a >= vertices.size() || b >= vertices.size() || c >= vertices.size()) continue;
        // Clockwise seen from the front in a left-handed space: this cross
        // product points out of the front face.
        Vector3 n = glm::cross(vertices[b] - vertices[a], vertices[c] - vertices[a]);
        // The cross product is added without normalizing. Its length is twice the triangle's area,
        // so larger triangles pull a shared vertex's normal more strongly.
        normals[a] += n, normals[b] += n, normals[c] += n;
    }
    // A vertex used by no valid triangle, or whose sums cancel out, has a zero normal; normalizing
    // that would give NaN, so it points up instead.
    for (auto& n : normals) n = glm::length(n) > 0 ? glm::normalize(n) : Vector3(0, 1, 0);
    MarkModified();
}

void Mesh::RecalculateTangents() {
    // Without a normal and uv for every vertex, the old tangents and the version stay as they are.
    if (normals.size() != vertices.size() || uv.size() != vertices.size()) return;
    tangents = ComputeTangents();
    MarkModified();
}

std::vector<Vector4> Mesh::ComputeTangents() const { return ComputeTangents(vertices, normals, uv, indices); }

std::vector<Vector4> Mesh::ComputeTangents(const std::vector<Vector3>& vertices, const std::vector<Vector3>& normals,
                                           const std::vector<Vector2>& uv, const std::vector<uint32_t>& indices) {
    size_t n = vertices.size();
    if (normals.size() != n || uv.size() != n) return {};
    std::vector<Vector3> t(n, Vector3(0)), b(n, Vector3(0));
    for (size_t i = 0; i + 2 < indices.size(); i += 3) {
        uint32_t v[3] = {indices[i], indices[i + 1], indices[i + 2]};
        if (v[0] >= n || v[1] >= n || v[2] >= n) continue;
        Vector3 e1 = vertices[v[1]] - vertices[v[0]], e2 = vertices[v[2]] - vertices[v[0]];
        Vector2 d1 = uv[v[1]] - uv[v[0]], d2 = uv[v[2]] - uv[v[0]];
        float det = d1.x * d2.y - d2.x * d1.y;
        if (std::abs(det) < 1e-12f) continue; // no texture area: says nothing
        // Solves e1 = d1.x * du + d1.y * dv and the same for e2, giving the change in position per
        // unit of u and v. With d1 = (2, 0), d2 = (0, 1) and e1 = (4, 0, 0), det is 2 and du is
        // (2, 0, 0).
        Vector3 du = (e1 * d2.y - e2 * d1.y) / det, dv = (e2 * d1.x - e1 * d2.x) / det;
        for (uint32_t k : v) t[k] += du, b[k] += dv;
    }
    std::vector<Vector4> tangents(n);
    for (size_t i = 0; i < n; ++i) {
        float length = glm::length(normals[i]);
        Vector3 nor = length > 0 ? normals[i] / length : normals[i];
        // Removes the part of the summed tangent that lies along the normal, leaving it in the
        // surface plane.
        Vector3 u = t[i] - nor * glm::dot(nor, t[i]);
        if (glm::length(u) < 1e-8f) { // any direction across the normal
            // The helper axis switches from y to x when the normal is almost parallel to y, as
            // that cross product would be close to zero.
            u = glm::cross(nor, std::abs(nor.y) < 0.99f ? Vector3(0, 1, 0) : Vector3(1, 0, 0));
        }
        u = glm::normalize(u);
        // Records handedness: -1 where the texture is mirrored, so that cross(normal, tangent) * w
        // follows +v. A vertex with no bitangent gets +1.
        float w = glm::dot(glm::cross(nor, u), b[i]) < 0 ? -1.0f : 1.0f;
        tangents[i] = Vector4(u, w);
    }
    return tangents;
}

// A reference for which `copyOf` answers null is kept as it is. The cast relies on a Transform's
// copy being a Transform.
void SkinnedMeshRenderer::RemapReferences(const std::function<Object*(const Object*)>& copyOf) {
    auto remap = [&](Ref<Transform>& ref) {
        if (Object* copy = copyOf(ref.Get())) ref = Ref<Transform>(static_cast<Transform*>(copy));
    };
    for (auto& bone : bones) remap(bone);
    remap(rootBone);
}

// ---- Material -----------------------------------------------------------------

Vector4 Material::GetVector(std::string_view name) const {
    // An unset property reads as zero, just like one set to zero; HasProperty tells them apart.
    auto it = vectors_.find(name);
    return it == vectors_.end() ? Vector4(0, 0, 0, 0) : it->second;
}

std::vector<std::string> Material::TextureNames() const {
    std::vector<std::string> names;
    for (auto& [name, slot] : textures_) names.push_back(name);
    return names;
}

// `ownCopy_` marks slots already holding the renderer's own material, so later calls return the
// same copy. The object table takes ownership of the copy, and the shared original stays unchanged
// for its other users.
Material* Renderer::GetMaterial(size_t slot) {
    Material* shared = sharedMaterial(slot);
    if (!shared) return nullptr;
    if (ownCopy_.size() <= slot) ownCopy_.resize(slot + 1, false);
    if (ownCopy_[slot]) return shared;
    auto copy = std::make_unique<Material>(*shared);
    copy->SetName(shared->name() + " (Instance)");
    Material* own = ObjectTable::Adopt(std::move(copy));
    materials[slot] = Ref<Material>(own);
    ownCopy_[slot] = true;
    return own;
}

void Renderer::SetMaterial(size_t slot, Material* material) {
    if (materials.size() <= slot) materials.resize(slot + 1);
    if (ownCopy_.size() <= slot) ownCopy_.resize(slot + 1, false);
    materials[slot] = Ref<Material>(material);
    // Marking the slot as own makes GetMaterial return this very material rather than a copy. Null
    // clears the mark, so the slot counts as empty again.
    ownCopy_[slot] = material != nullptr;
}

bool Material::HasProperty(std::string_view name) const {
    return floats_.count(name) || colors_.count(name) || vectors_.count(name) || textures_.count(name);
}

float Material::GetFloat(std::string_view name) const {
    auto it = floats_.find(name);
    return it == floats_.end() ? 0.0f : it->second;
}

Vector4 Material::GetColor(std::string_view name) const {
    auto it = colors_.find(name);
    return it == colors_.end() ? Vector4(0, 0, 0, 0) : it->second;
}

// Returns the cached texture while it lives, and otherwise searches the loaded bundles by path. If
// the texture was destroyed with its bundle, the next call searches again. The first bundle
// containing the path decides: when its load fails the result is null and later bundles are not
// tried. The load is synchronous, so a first read can wait for decoding.
Texture2D* Material::GetTexture(std::string_view name) {
    auto it = textures_.find(name);
    if (it == textures_.end()) return nullptr;
    TextureSlot& slot = it->second;
    if (Texture2D* t = slot.texture.Get()) return t;
    if (slot.path.empty()) return nullptr;
    for (AssetBundle* b : AssetBundle::GetAllLoadedAssetBundles())
        if (b->Contains(slot.path)) {
            slot.texture = Ref<Texture2D>(b->LoadAsset<Texture2D>(slot.path));
            return slot.texture.Get();
        }
    return nullptr;
}

// Replaces the whole slot, so an earlier path or picture is forgotten.
void Material::SetTexture(std::string_view name, Texture2D* texture) {
    textures_[std::string(name)] = TextureSlot{{}, Ref<Texture2D>(texture), {}};
}

// A Texture2D goes through SetTexture so that GetTexture can find it; other objects are kept apart
// in `picture`.
void Material::SetTextureObject(std::string_view name, Object* picture) {
    if (auto* t = dynamic_cast<Texture2D*>(picture)) return SetTexture(name, t);
    textures_[std::string(name)] = TextureSlot{{}, {}, Ref<Object>(picture)};
}

Object* Material::GetTextureObject(std::string_view name) {
    auto it = textures_.find(name);
    if (it != textures_.end() && it->second.picture) return it->second.picture.Get();
    return GetTexture(name);
}

std::string Material::GetTexturePath(std::string_view name) const {
    auto it = textures_.find(name);
    return it == textures_.end() ? std::string() : it->second.path;
}

// Nothing is loaded here. Dropping the old texture handle makes the next GetTexture look up the
// new path.
void Material::SetTexturePath(std::string_view name, std::string assetPath) {
    textures_[std::string(name)] = TextureSlot{std::move(assetPath), {}, {}};
}

// The first clip with the name wins; handles to destroyed clips are skipped.
ModelAnimation* ModelAnimations::Find(std::string_view name) const {
    for (auto& clip : clips)
        if (clip && clip->name() == name) return clip.Get();
    return nullptr;
}

// ---- SceneAsset ---------------------------------------------------------------

SceneAsset::SceneAsset(std::string name, std::string assetPath, std::shared_ptr<const Content::ModelData> model,
                       std::shared_ptr<const Content::ModelParts> parts)
    : Object(std::move(name)), assetPath_(std::move(assetPath)), model_(std::move(model)), parts_(std::move(parts)) {}

SceneAsset::~SceneAsset() = default;

// The returned function may run later, so it holds a handle rather than `this`. If the asset is
// gone by then, it sets `error` and returns false without building anything.
SceneBuilder SceneAsset::Builder() const {
    Ref<SceneAsset> self(this);
    return [self](std::string& error) {
        const SceneAsset* scene = self.Get();
        if (!scene) {
            error = "The scene asset was unloaded before its scene was built.";
            return false;
        }
        Content::BuildSceneRoots(*scene->model_, *scene->parts_, scene->assetPath_);
        return true;
    };
}

std::shared_ptr<AsyncOperation> SceneAsset::LoadAsync(LoadSceneMode mode) {
    return Scenes::LoadSceneAsync(name(), mode, Builder());
}

// ---- AssetType ----------------------------------------------------------------

bool AssetType::FromName(std::string_view name, AssetType& out) {
    struct Entry {
        const char* name;
        AssetType (*make)();
    };
    static const Entry kinds[] = {
        {"Object", [] { return AssetType(); }},
        {"TextAsset", [] { return AssetTypeOf<TextAsset>(); }},
        {"RawAsset", [] { return AssetTypeOf<RawAsset>(); }},
        {"Texture2D", [] { return AssetTypeOf<Texture2D>(); }},
        {"AudioClip", [] { return AssetTypeOf<AudioClip>(); }},
        {"Material", [] { return AssetTypeOf<Material>(); }},
        {"Mesh", [] { return AssetTypeOf<Mesh>(); }},
        {"GameObject", [] { return AssetTypeOf<GameObject>(); }},
        {"SceneAsset", [] { return AssetTypeOf<SceneAsset>(); }},
        {"ModelAnimation", [] { return AssetTypeOf<ModelAnimation>(); }},
        {"RuntimeAnimatorController", [] { return AssetTypeOf<RuntimeAnimatorController>(); }},
    };
    for (const auto& k : kinds)
        if (name == k.name) {
            out = k.make();
            return true;
        }
    return false;
}

} // namespace Engine
