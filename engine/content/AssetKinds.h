#pragma once
// The kinds of asset a bundle holds, chosen by the entry's extension:
//   .txt .json .bytes .lua.txt  TextAsset (bytes kept exactly)
//   .png .jpg .jpeg             Texture2D (RGBA8 pixels on the CPU)
//   .wav .ogg .flac             AudioClip (float PCM)
//   .mat.json                   Material
//   .controller.json            RuntimeAnimatorController (AnimatorControllerFile.h)
//   .ui.json                    TextAsset; Engine::UI::UIPackage::AddPackage reads it as a UI package
//   .gltf .glb                  a template GameObject (hidden, outside every scene),
//                               or a SceneAsset when the entry lies in a "Scenes" folder
//   anything else               RawAsset (bytes kept exactly)
// A template's root is named after the file; its children are the glTF scene's
// root nodes. Node extras attach components to their node's object, the shown
// scene's extras to the template's root.
// Every loaded asset is an engine object owned by the object table: once its
// bundle is unloaded with its objects, handles to it read null.
#include "engine/content/AnimatorControllerFile.h"
#include "engine/core/Component.h"
#include "engine/core/Resources.h"
#include "engine/core/Scenes.h"
#include "engine/core/Transform.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

class GameObject;

// Bytes of an entry whose extension names no other kind. A TextAsset, so a
// text request finds it too.
class RawAsset final : public TextAsset {
public:
    using TextAsset::TextAsset;
};

// Pixels are RGBA8, rows in file order (the first row is the top of the
// picture), kept on the CPU until the renderer takes them.
// Formats a texture's GPU copy can be made in, by the numbers scripts know
// them by. The picture itself is always kept as RGBA8 (what decoding and
// pixel reads give); the upload converts it: RGB24 drops alpha, R8 keeps red,
// Alpha8 keeps alpha (sampled as (0, 0, 0, a)), the half and float formats
// keep all four channels at that precision.
enum class TextureFormat { Alpha8 = 1, RGB24 = 3, RGBA32 = 4, RGBAHalf = 17, RGBAFloat = 20, R8 = 63 };
// The format's name; null for a number that is none of them.
const char* TextureFormatName(int format);

class Texture2D final : public Object {
public:
    Texture2D(std::string name, int width, int height, std::vector<uint8_t> pixels)
        : Object(std::move(name)), width_(width), height_(height), pixels_(std::move(pixels)) {}
    Texture2D(std::string name, int width, int height, std::vector<uint8_t> pixels, TextureFormat format, bool mipChain)
        : Object(std::move(name)), format_(format), mipChain_(mipChain), width_(width), height_(height),
          pixels_(std::move(pixels)) {}
    int width() const { return width_; }
    int height() const { return height_; }
    TextureFormat format() const { return format_; }
    // Levels of its GPU copy: the whole chain down to 1x1, or 1 without a chain.
    int mipmapCount() const;
    bool mipChain() const { return mipChain_; }
    const std::vector<uint8_t>& pixels() const { return pixels_; }
    // The pixel at (x, y) as 0xRRGGBBAA; y counts rows from the top.
    uint32_t GetPixel32(int x, int y) const;
    // Replaces the picture (pixels read back from the screen, script edits);
    // the renderer uploads it again before the next draw that uses it.
    void SetPixels(int width, int height, std::vector<uint8_t> pixels);
    // Bumped by SetPixels so the renderer can tell a stale upload.
    uint32_t version() const { return version_; }

    // Sampling, as glTF samplers give it (GL enum values; 0: the default).
    int wrapS = 0, wrapT = 0, minFilter = 0, magFilter = 0;

private:
    uint32_t version_ = 0;
    TextureFormat format_ = TextureFormat::RGBA32;
    bool mipChain_ = true;
    int width_ = 0;
    int height_ = 0;
    std::vector<uint8_t> pixels_;
};

// Decoded PCM, interleaved by channel. `samples` counts frames (per channel).
class AudioClip final : public Object {
public:
    AudioClip(std::string name, int channels, int frequency, std::vector<float> data)
        : Object(std::move(name)), channels_(channels), frequency_(frequency), data_(std::move(data)) {}
    int channels() const { return channels_; }
    int frequency() const { return frequency_; }
    int samples() const { return channels_ > 0 ? int(data_.size() / size_t(channels_)) : 0; }
    float length() const { return frequency_ > 0 ? float(samples()) / float(frequency_) : 0.0f; }
    const std::vector<float>& data() const { return data_; }

private:
    int channels_ = 0;
    int frequency_ = 0;
    std::vector<float> data_;
};

// Shader name and named properties. Texture properties hold an asset path and
// find the texture among the loaded bundles the first time they are read.
class Material final : public Object {
public:
    explicit Material(std::string name, std::string shader = "Standard")
        : Object(std::move(name)), shader_(std::move(shader)) {}
    // A copy with every property (a new object: its own id).
    Material(const Material& other) = default;

    const std::string& shader() const { return shader_; }
    void SetShader(std::string shader) { shader_ = std::move(shader); }
    bool HasProperty(std::string_view name) const;

    float GetFloat(std::string_view name) const;
    void SetFloat(std::string_view name, float value) { floats_[std::string(name)] = value; }
    Vector4 GetColor(std::string_view name) const;
    void SetColor(std::string_view name, const Vector4& rgba) { colors_[std::string(name)] = rgba; }
    Vector4 GetVector(std::string_view name) const;
    void SetVector(std::string_view name, const Vector4& v) { vectors_[std::string(name)] = v; }
    Texture2D* GetTexture(std::string_view name);
    void SetTexture(std::string_view name, Texture2D* texture);
    // Any picture object in a texture property (a render target, say): the
    // renderer samples it; GetTexture answers only Texture2D.
    void SetTextureObject(std::string_view name, Object* picture);
    Object* GetTextureObject(std::string_view name);
    // The asset path a texture property names (empty when set directly or unset).
    std::string GetTexturePath(std::string_view name) const;
    void SetTexturePath(std::string_view name, std::string assetPath);

    const std::map<std::string, float, std::less<>>& floats() const { return floats_; }
    const std::map<std::string, Vector4, std::less<>>& colors() const { return colors_; }
    const std::map<std::string, Vector4, std::less<>>& vectors() const { return vectors_; }
    std::vector<std::string> TextureNames() const;

private:
    struct TextureSlot {
        std::string path;
        Ref<Texture2D> texture;
        Ref<Object> picture; // set by SetTextureObject
    };
    std::string shader_;
    std::map<std::string, float, std::less<>> floats_;
    std::map<std::string, Vector4, std::less<>> colors_;
    std::map<std::string, Vector4, std::less<>> vectors_;
    std::map<std::string, TextureSlot, std::less<>> textures_;
};

// Geometry for the renderer, already in engine space (left-handed, +z forward).
// One submesh per glTF primitive: a range of `indices` and its material slot.
class Mesh final : public Object {
public:
    struct SubMesh {
        uint32_t indexStart = 0;
        uint32_t indexCount = 0;
        int material = -1; // index into the renderer's materials
    };
    explicit Mesh(std::string name) : Object(std::move(name)) {}
    std::vector<Vector3> vertices;
    std::vector<Vector3> normals;
    std::vector<Vector2> uv;
    std::vector<Vector2> uv2;    // second texture-coordinate set (empty: none)
    std::vector<Vector4> colors; // vertex colours (empty: white)
    // Tangents along +u with w = ±1: the bitangent (towards +v) is
    // cross(normal, tangent.xyz) * w. Empty: the renderer computes them.
    std::vector<Vector4> tangents;
    std::vector<uint32_t> indices; // triangles, clockwise seen from the front
    std::vector<SubMesh> subMeshes;

    // Skinning: per vertex four bone slots (indices into the skinned
    // renderer's bones) and their weights, which sum to 1; bind poses map
    // mesh space to each bone's space at bind time.
    std::vector<glm::uvec4> boneIndices;
    std::vector<Vector4> boneWeights;
    std::vector<Matrix4x4> bindposes;

    // Morph targets: offsets per vertex; `defaultWeights` holds one weight per
    // target (the glTF mesh's "weights").
    struct BlendShape {
        std::string name;
        std::vector<Vector3> deltaVertices;
        std::vector<Vector3> deltaNormals;  // empty: positions only
        std::vector<Vector3> deltaTangents; // empty: tangents stay (offsets of xyz; w keeps)
    };
    std::vector<BlendShape> blendShapes;
    std::vector<float> defaultWeights;

    // Makes the skin drawable: slots naming no bind pose, negative or
    // non-finite weights get weight 0, and each vertex's weights are scaled
    // to sum to 1 (all zero: the first bind pose takes it whole). Returns the
    // number of vertices changed.
    size_t NormalizeSkin();
    // Smooth normals from the triangles (a mesh authored without them).
    void RecalculateNormals();
    // Per-vertex tangents from the triangles' texture coordinates, made
    // orthogonal to the normals (needs normals and uv of every vertex;
    // otherwise empty). Recalculate stores them in `tangents`.
    std::vector<Vector4> ComputeTangents() const;
    void RecalculateTangents();
    // The same for positions and normals other than the mesh's own (a morphed
    // pose); normals need not be unit length.
    static std::vector<Vector4> ComputeTangents(const std::vector<Vector3>& vertices,
                                                const std::vector<Vector3>& normals, const std::vector<Vector2>& uv,
                                                const std::vector<uint32_t>& indices);

    // The arrays are edited in place; whoever edits a mesh after it was drawn
    // calls MarkModified so the renderer uploads it again.
    void MarkModified() { ++version_; }
    uint32_t version() const { return version_; }

private:
    uint32_t version_ = 0;
};

// Keyframes of one glTF animation, in engine space. A channel targets a node
// by its path below the model root ("" is the root, "Body/Head" a descendant).
class ModelAnimation final : public Object {
public:
    struct Channel {
        std::string targetPath;
        std::string property;      // "translation", "rotation", "scale" or "weights"
        std::string interpolation; // "LINEAR", "STEP" or "CUBICSPLINE"
        std::vector<float> times;
        std::vector<float> values; // 3 (translation, scale) or 4 (rotation x, y, z, w) per key
    };
    explicit ModelAnimation(std::string name) : Object(std::move(name)) {}
    std::vector<Channel> channels;
    float length = 0; // seconds
};

class MeshFilter final : public Cloneable<MeshFilter> {
public:
    Ref<Mesh> mesh;
};

// What draws a mesh: its materials, one per submesh slot. `materials` are
// the shared ones (the bundle's); GetMaterial gives the renderer its own copy
// of a slot the first time a script asks for it to change it.
class Renderer : public Component {
public:
    Renderer() = default;
    Renderer(const Renderer& other) = default;
    std::vector<Ref<Material>> materials;
    bool enabled = true;
    // Where the transparent pass draws it (engine/render/SortingLayer.h).
    int sortingLayerID = 0;
    int sortingOrder = 0;
    // The slot's material, copied on first access (null when the slot is empty).
    Material* GetMaterial(size_t slot = 0);
    // Installs a material in a slot (grows the list); it counts as the renderer's own.
    void SetMaterial(size_t slot, Material* material);
    // True when the slot holds the renderer's own material (a copy or an installed one).
    bool HasOwnMaterial(size_t slot = 0) const { return slot < ownCopy_.size() && ownCopy_[slot]; }
    Material* sharedMaterial(size_t slot = 0) const {
        return slot < materials.size() ? materials[slot].Get() : nullptr;
    }

private:
    std::vector<bool> ownCopy_;
};

class MeshRenderer final : public Cloneable<MeshRenderer, Renderer> {};

// A mesh deformed by bones: `bones[i]` is the transform of bone slot i (the
// mesh's boneIndices name slots). The mesh comes with the renderer, not a filter.
class SkinnedMeshRenderer final : public Cloneable<SkinnedMeshRenderer, Renderer> {
public:
    Ref<Mesh> sharedMesh;
    std::vector<Ref<Transform>> bones;
    Ref<Transform> rootBone;
    // A copy's bones are the copied hierarchy's own.
    void RemapReferences(const std::function<Object*(const Object*)>& copyOf) override;
};

// The animations of a model, on its root object.
class ModelAnimations final : public Cloneable<ModelAnimations> {
public:
    std::vector<Ref<ModelAnimation>> clips;
    ModelAnimation* Find(std::string_view name) const;
};

class AnimationClip;

// A state machine for the animator, shared by every animator that plays it.
// `animationClips` lists the clips its states play once an animator has
// bound it to its model: Animator::runtimeAnimatorController() is such a
// bound copy. A controller loaded from a bundle lists none.
class RuntimeAnimatorController final : public Object {
public:
    RuntimeAnimatorController(std::string name, std::shared_ptr<const AnimatorControllerData> data)
        : Object(std::move(name)), data_(std::move(data)) {}
    const AnimatorControllerData& data() const { return *data_; }
    const std::shared_ptr<const AnimatorControllerData>& sharedData() const { return data_; }
    std::vector<Ref<AnimationClip>> animationClips;

private:
    std::shared_ptr<const AnimatorControllerData> data_;
};

namespace Content {
struct ModelData;
struct ModelParts;
} // namespace Content

// A scene authored as glTF; its name is the entry's file name without
// extension. Loading it makes a new engine scene whose roots are the glTF
// scene's root nodes; meshes, materials and textures are shared by every
// load and belong to the bundle.
class SceneAsset final : public Object {
public:
    SceneAsset(std::string name, std::string assetPath, std::shared_ptr<const Content::ModelData> model,
               std::shared_ptr<const Content::ModelParts> parts);
    ~SceneAsset() override;
    const std::string& assetPath() const { return assetPath_; }
    // Loads the scene under this asset's name through Scenes::LoadSceneAsync.
    std::shared_ptr<AsyncOperation> LoadAsync(LoadSceneMode mode = LoadSceneMode::Single);
    // Fills the scene being built (what Scenes::LoadSceneAsync runs). The
    // builder fails cleanly once this asset is destroyed.
    SceneBuilder Builder() const;

private:
    std::string assetPath_;
    std::shared_ptr<const Content::ModelData> model_;
    std::shared_ptr<const Content::ModelParts> parts_;
};

// What a load asks for: a check on the loaded object. The default accepts
// any object.
class AssetType {
public:
    using Check = bool (*)(const Object*);
    AssetType() = default;
    AssetType(std::string name, Check check) : name_(std::move(name)), check_(check) {}

    template <class T>
    static AssetType Of(std::string name) {
        return AssetType(std::move(name), [](const Object* o) { return dynamic_cast<const T*>(o) != nullptr; });
    }
    // By engine type name: "Object", "TextAsset", "RawAsset", "Texture2D",
    // "AudioClip", "Material", "Mesh", "GameObject", "SceneAsset",
    // "ModelAnimation", "RuntimeAnimatorController". False when unknown.
    static bool FromName(std::string_view name, AssetType& out);

    const std::string& name() const { return name_; }
    bool Accepts(const Object* o) const { return o && (!check_ || check_(o)); }

private:
    std::string name_ = "Object";
    Check check_ = nullptr;
};

template <class T>
struct AssetTypeName {
    static constexpr const char* value = "Object";
};
#define PARLOR_ASSET_TYPE_NAME(T)                                                                                      \
    template <>                                                                                                        \
    struct AssetTypeName<T> {                                                                                          \
        static constexpr const char* value = #T;                                                                       \
    }
PARLOR_ASSET_TYPE_NAME(TextAsset);
PARLOR_ASSET_TYPE_NAME(RawAsset);
PARLOR_ASSET_TYPE_NAME(Texture2D);
PARLOR_ASSET_TYPE_NAME(AudioClip);
PARLOR_ASSET_TYPE_NAME(Material);
PARLOR_ASSET_TYPE_NAME(Mesh);
PARLOR_ASSET_TYPE_NAME(GameObject);
PARLOR_ASSET_TYPE_NAME(SceneAsset);
PARLOR_ASSET_TYPE_NAME(ModelAnimation);
PARLOR_ASSET_TYPE_NAME(RuntimeAnimatorController);
#undef PARLOR_ASSET_TYPE_NAME

template <class T>
AssetType AssetTypeOf() {
    return AssetType::Of<T>(AssetTypeName<T>::value);
}

} // namespace Engine
