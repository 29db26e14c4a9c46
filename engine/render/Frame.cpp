// The render step: collecting draws, sorting them, setting state and uniforms.
#include "engine/render/detail/Frame.h"

#include "engine/base/Debug.h"
#include "engine/core/GameObject.h"
#include "engine/core/MorphWeights.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"
#include "engine/render/Camera.h"
#include "engine/render/Device.h"
#include "engine/render/DynamicRenderer.h"
#include "engine/render/Graphics.h"
#include "engine/render/Shader.h"
#include "engine/render/SortingLayer.h"
#include "engine/render/Texture.h"
#include "engine/render/detail/Gl.h"

#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <set>
#include <unordered_map>

namespace Engine::Render::detail {
namespace {

// ---- meshes on the GPU ------------------------------------------------------------

struct GpuMesh {
    // Holding a Ref lets RenderFrame find entries whose mesh has been destroyed and free their
    // buffers. Upload also compares it, since an instance id alone does not prove it is the same
    // mesh.
    Ref<Mesh> mesh;
    GLuint vao = 0, ibo = 0;
    // A buffer's place here equals its vertex attribute index: 0 position, 1 normal, 2 uv, 3
    // colour, 4 bone indices, 5 bone weights, 6 uv2, 7 tangent. A slot left 0 means the mesh has
    // no usable data for that attribute; ApplyMorphs relies on this for the normals.
    GLuint vbo[8] = {};
    uint32_t version = 0; // the mesh's version the buffers hold
    bool hasColors = false, hasTangents = false, skinned = false;
    // Empty after an upload, which stands for the unmorphed base pose. Renderers sharing a mesh
    // share these buffers too, so this tells ApplyMorphs whether the last draw left the pose that
    // the next one wants.
    std::vector<float> morphWeights; // what the dynamic buffers hold now
    std::vector<Vector4> tangents;   // the uploaded tangents, the mesh's or computed
    // Computed tangents of a morphed mesh are computed again from the morphed
    // pose when a normal-mapped draw needs them; `tangentsPosed`: the buffer
    // holds those of `morphWeights`.
    bool computedTangents = false, tangentsPosed = true;
};

// Engine uniforms a program reads; -1 when it does not.
struct EngineUniforms {
    // The -1 default matters: the setters test for it before they write, and Info fills in a
    // location when the program reports the uniform as active.
    GLint objectToWorld = -1, matrixVP = -1, matrixV = -1, cameraPos = -1, time = -1, skinned = -1, bones = -1,
          ambient = -1, lightCount = -1, lightPos = -1, lightColor = -1, lightSpot = -1, lightSpotInner = -1;
};

// A uniform fed from material properties (or the shader's defaults).
struct PropertyUniform {
    std::string name;
    GLenum type;
    GLint location;
    // Texture unit for a 2D sampler, given out by Info; stays -1 for other types.
    int unit = -1; // samplers
};

// What reflection found in one linked program, split by who supplies the value: the render step
// itself, or the material. Info builds it on first use and BindMaterial, Submit and BlitTexture
// read it on later draws.
struct ProgramInfo {
    EngineUniforms engine;
    std::vector<PropertyUniform> properties;
};

// GPU objects and lookups that outlive a frame, all tied to the current context.
// ReleaseFrameCaches must empty it while that context still exists. Both maps are node based, so
// pointers and references to their values survive the insertion of others; Draw::gpu depends on
// that.
struct FrameState {
    std::unordered_map<int, GpuMesh> meshes; // by mesh instance id
    std::unordered_map<GLuint, ProgramInfo> programs;
    GLuint quadVao = 0, quadVbo[2] = {}, quadIbo = 0;
    std::set<std::string> warned;
    long long drawCalls = 0, frames = 0;
};

// The state is built on the first call, so it does not depend on the initialisation order of other
// globals.
FrameState& F() {
    static FrameState f;
    return f;
}

// Keyed by the full text: the same fault found in each frame logs one line, while another mesh or
// material name logs its own. ReleaseFrameCaches empties the set, after which a message can appear
// again.
void WarnOnce(const std::string& message) {
    if (F().warned.insert(message).second) Debug::LogWarning(message);
}

// Creates a buffer, fills it and points attribute `index` of the bound vertex array at it, so the
// caller must bind the array first. T has to be `components` tightly packed floats, because the
// stride is passed as 0.
template <class T>
void Attribute(GLuint& vbo, GLuint index, const std::vector<T>& data, int components, GLenum usage = GL_STATIC_DRAW) {
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.size() * sizeof(T)), data.data(), usage);
    glEnableVertexAttribArray(index);
    glVertexAttribPointer(index, components, GL_FLOAT, GL_FALSE, 0, nullptr);
}

// Feeds attributes 4 and 5 from a repaired copy, leaving the caller's mesh as it was. Missing
// indices and weights are padded to the vertex count, so that both arrays cover each vertex the
// index buffer can name.
void UploadSkin(GpuMesh& g, const Mesh& mesh) {
    Mesh copy("skin"); // sanitised here so a bad mesh never indexes past the bones
    copy.boneIndices = mesh.boneIndices;
    copy.boneWeights = mesh.boneWeights;
    // NormalizeSkin judges slots by the bind poses, so they are cut to the shader's limit before
    // it runs. Done afterwards, a slot beyond the uniform array would pass as valid.
    copy.bindposes = mesh.bindposes;
    // The shader holds kMaxBones matrices: slots past them count as out of range.
    if (copy.bindposes.size() > size_t(Shader::kMaxBones)) copy.bindposes.resize(size_t(Shader::kMaxBones));
    copy.boneIndices.resize(mesh.vertices.size(), glm::uvec4(0));
    copy.boneWeights.resize(mesh.vertices.size(), Vector4(0));
    if (size_t fixed = copy.NormalizeSkin())
        WarnOnce("Mesh '" + mesh.name() + "': " + std::to_string(fixed) +
                 " vertices had bone slots out of range or weights not summing to 1; they were normalised.");
    // Attribute sends floats, so the integer slots are converted; the shader receives them as a
    // float vector.
    std::vector<Vector4> indices(copy.boneIndices.size());
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = Vector4(copy.boneIndices[i]);
    Attribute(g.vbo[4], 4, indices, 4);
    Attribute(g.vbo[5], 5, copy.boneWeights, 4);
    g.skinned = true;
}

// Tangents the mesh lacks are computed for this upload only, so they follow
// its texture coordinates whenever it is edited and uploaded again (and a
// morphed mesh's pose: ApplyMorphs).
void UploadTangents(GpuMesh& g, const Mesh& mesh, GLenum usage) {
    size_t n = mesh.vertices.size();
    // A tangent array of the wrong length counts as missing and is computed instead of being
    // partly used.
    bool computed = mesh.tangents.size() != n;
    g.tangents = computed ? mesh.ComputeTangents() : mesh.tangents;
    // With no usable result attribute 7 gets no buffer and hasTangents stays false; Submit then
    // supplies a constant tangent.
    if (g.tangents.size() != n || n == 0) return g.tangents.clear();
    g.computedTangents = computed;
    Attribute(g.vbo[7], 7, g.tangents, 4, usage);
    g.hasTangents = true;
    bool morphed = std::any_of(mesh.blendShapes.begin(), mesh.blendShapes.end(),
                               [](const Mesh::BlendShape& s) { return !s.deltaTangents.empty(); });
    if (!morphed) g.tangents.clear(); // kept only as the base of morphed tangents
}

// Needs the context that made the objects. GL ignores the name 0 when deleting, so slots that were
// never filled need no test.
void FreeMesh(GpuMesh& g) {
    glDeleteVertexArrays(1, &g.vao);
    glDeleteBuffers(8, g.vbo);
    glDeleteBuffers(1, &g.ibo);
}

// Returns the cached buffers when mesh and version both match, otherwise rebuilds the entry in
// place. Its address stays the same, so draws already collected keep a good pointer. Optional
// arrays are uploaded when their length equals the vertex count; a shorter one would let the GPU
// read past its end.
GpuMesh* Upload(Mesh* mesh) {
    auto& g = F().meshes[mesh->GetInstanceID()];
    if (g.vao && g.mesh.Get() == mesh && g.version == mesh->version()) return &g;
    if (g.vao) FreeMesh(g); // edited since its upload, or another mesh under a reused id
    size_t n = mesh->vertices.size();
    g = GpuMesh{};
    g.mesh = Ref<Mesh>(mesh);
    glGenVertexArrays(1, &g.vao);
    glBindVertexArray(g.vao);
    // Meshes with blend shapes have their positions, normals and tangents rewritten by
    // ApplyMorphs, possibly several times a frame, hence the dynamic hint.
    GLenum usage = mesh->blendShapes.empty() ? GL_STATIC_DRAW : GL_DYNAMIC_DRAW;
    Attribute(g.vbo[0], 0, mesh->vertices, 3, usage);
    if (mesh->normals.size() == n) Attribute(g.vbo[1], 1, mesh->normals, 3, usage);
    if (mesh->uv.size() == n) Attribute(g.vbo[2], 2, mesh->uv, 2);
    if (mesh->colors.size() == n) Attribute(g.vbo[3], 3, mesh->colors, 4), g.hasColors = true;
    if (!mesh->bindposes.empty() && !mesh->boneIndices.empty()) UploadSkin(g, *mesh);
    if (mesh->uv2.size() == n) Attribute(g.vbo[6], 6, mesh->uv2, 2);
    UploadTangents(g, *mesh, usage);
    g.version = mesh->version();
    // Replacing a bad index keeps the list's length, so submesh ranges still fit. With 24
    // vertices, an index of 30 becomes 0 and the following triangles stay where they were.
    std::vector<uint32_t> indices;
    indices.reserve(mesh->indices.size());
    for (uint32_t i : mesh->indices) indices.push_back(i < n ? i : 0); // never past the vertices
    glGenBuffers(1, &g.ibo);
    // The element buffer binding is recorded in the vertex array, so it has to happen while that
    // array is bound. Unbinding the array at the end keeps later bindings from changing it.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 4), indices.data(), GL_STATIC_DRAW);
    glBindVertexArray(0);
    return &g;
}

// Blends morph targets on the CPU into the mesh's dynamic buffers. Computed
// tangents follow the pose only for a draw that reads them (`bumped`): a
// morphed surface without a normal map never pays for them.
void ApplyMorphs(GpuMesh& g, const Mesh& mesh, const std::vector<float>& weights, bool bumped) {
    // A fresh upload has no stored weights, so a non-empty weight list triggers a write on the
    // first draw even when its values are zero; that write reproduces the base pose.
    bool moved = weights != g.morphWeights;
    // The second case covers a mesh posed earlier by a draw without a normal map: the weights
    // match now, but the tangents still belong to another pose.
    bool retangent = bumped && g.computedTangents && (moved || !g.tangentsPosed);
    if (!moved && !retangent) return;
    g.morphWeights = weights;
    size_t n = mesh.vertices.size();
    // Each blend starts from the mesh's own arrays rather than from the last pose, so rounding
    // errors do not pile up and lowering a weight undoes its shape. With weights 0.5 and 0.25, a
    // vertex ends at base + 0.5 * d0 + 0.25 * d1.
    std::vector<Vector3> pos = mesh.vertices, nor = mesh.normals;
    std::vector<Vector4> tan = g.tangents;
    for (size_t t = 0; t < mesh.blendShapes.size() && t < weights.size(); ++t) {
        const auto& shape = mesh.blendShapes[t];
        float w = weights[t];
        if (w == 0) continue;
        for (size_t i = 0; i < n && i < shape.deltaVertices.size(); ++i) pos[i] += w * shape.deltaVertices[i];
        if (nor.size() == n)
            for (size_t i = 0; i < n && i < shape.deltaNormals.size(); ++i) nor[i] += w * shape.deltaNormals[i];
        // The deltas have three components; the fourth, the tangent's handedness, gets 0 added and
        // so keeps its sign.
        for (size_t i = 0; i < tan.size() && i < shape.deltaTangents.size(); ++i)
            tan[i] += Vector4(w * shape.deltaTangents[i], 0);
    }
    // Recomputing from the blended positions and normals replaces whatever the tangent deltas
    // gave. When the positions moved but no draw asked for tangents, the flag goes false, and the
    // next draw with a normal map catches up.
    if (g.computedTangents) {
        g.tangentsPosed = retangent;
        if (retangent) tan = Mesh::ComputeTangents(pos, nor, mesh.uv, mesh.indices);
    }
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo[0]);
    glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(n * sizeof(Vector3)), pos.data());
    if (g.vbo[1]) {
        glBindBuffer(GL_ARRAY_BUFFER, g.vbo[1]);
        glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(n * sizeof(Vector3)), nor.data());
    }
    // The kept base is empty unless some shape has tangent deltas, so this is skipped when there
    // is nothing new to write.
    if (tan.size() == n) {
        glBindBuffer(GL_ARRAY_BUFFER, g.vbo[7]);
        glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(n * sizeof(Vector4)), tan.data());
    }
}

// ---- programs -----------------------------------------------------------------------

ProgramInfo& Info(GLuint program) {
    // Asking the driver for its uniforms is done once per program; later calls return the stored
    // entry.
    auto [it, fresh] = F().programs.try_emplace(program);
    ProgramInfo& info = it->second;
    if (!fresh) return info;
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    int unit = 0;
    for (GLint i = 0; i < count; ++i) {
        char buf[256];
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program, GLuint(i), sizeof buf, &length, &size, &type, buf);
        std::string name(buf, size_t(length));
        // GL reports an array uniform by its first element: "_Bones[0]" is cut to "_Bones" so that
        // it matches the names below.
        if (name.size() > 3 && name.compare(name.size() - 3, 3, "[0]") == 0) name.resize(name.size() - 3);
        GLint loc = glGetUniformLocation(program, buf);
        auto& e = info.engine;
        GLint* slot = name == "_ObjectToWorld"    ? &e.objectToWorld
                      : name == "_MatrixVP"       ? &e.matrixVP
                      : name == "_MatrixV"        ? &e.matrixV
                      : name == "_CameraPos"      ? &e.cameraPos
                      : name == "_Time"           ? &e.time
                      : name == "_Skinned"        ? &e.skinned
                      : name == "_Bones"          ? &e.bones
                      : name == "_Ambient"        ? &e.ambient
                      : name == "_LightCount"     ? &e.lightCount
                      : name == "_LightPos"       ? &e.lightPos
                      : name == "_LightColor"     ? &e.lightColor
                      : name == "_LightSpot"      ? &e.lightSpot
                      : name == "_LightSpotInner" ? &e.lightSpotInner
                                                  : nullptr;
        if (slot) {
            *slot = loc;
            continue;
        }
        PropertyUniform p{name, type, loc};
        // Units are counted over the 2D samplers alone: a program with a colour, "_MainTex" and
        // "_BumpMap" uses units 0 and 1, in the order the driver lists them.
        if (type == GL_SAMPLER_2D) p.unit = unit++;
        info.properties.push_back(std::move(p));
    }
    return info;
}

// Looks in the material first, then in the shader's defaults. Scalars come from the material's
// floats; other types try its colours, then its vectors. On false `out` is untouched, so the
// caller must set it beforehand.
bool MaterialValue(const Material* m, const Shader* s, const PropertyUniform& u, float out[4]) {
    std::string_view name = u.name;
    if (m && u.type == GL_FLOAT && m->floats().count(name)) return out[0] = m->GetFloat(name), true;
    if (m && u.type != GL_FLOAT) {
        auto put = [&](const Vector4& v) { out[0] = v.x, out[1] = v.y, out[2] = v.z, out[3] = v.w; };
        if (m->colors().count(name)) return put(m->GetColor(name)), true;
        if (m->vectors().count(name)) return put(m->GetVector(name)), true;
    }
    if (s) {
        auto it = s->defaults().find(name);
        if (it != s->defaults().end()) {
            // Short defaults are filled up with 0, and with 1 in the fourth place: {0.5, 0.2}
            // gives (0.5, 0.2, 0, 1).
            for (size_t i = 0; i < 4; ++i) out[i] = i < it->second.size() ? it->second[i] : (i == 3 ? 1.0f : 0.0f);
            return true;
        }
    }
    return false;
}

// A material's picture may be a render texture or a plain one. A null picture fails the first cast
// and goes to TextureHandle as null.
GLuint PictureHandle(Object* picture) {
    if (auto* rt = dynamic_cast<RenderTexture*>(picture)) return rt->colorTexture();
    return TextureHandle(dynamic_cast<Texture2D*>(picture));
}

// Material uniforms. `mainTex` (non-zero) overrides "_MainTex" (blits).
void BindMaterial(const ProgramInfo& info, Material* m, const Shader* s, GLuint mainTex) {
    for (const auto& u : info.properties) {
        if (u.type == GL_SAMPLER_2D) {
            // The unit first: a first upload binds on the active unit, which
            // must not be the one the previous sampler was given.
            glActiveTexture(GL_TEXTURE0 + GLenum(u.unit));
            GLuint tex = 0;
            if (mainTex && u.name == "_MainTex")
                tex = mainTex;
            else if (m)
                tex = PictureHandle(m->GetTextureObject(u.name));
            glBindTexture(GL_TEXTURE_2D, tex ? tex : u.name == "_BumpMap" ? FlatNormalTexture() : WhiteTexture());
            glUniform1i(u.location, u.unit);
            continue;
        }
        // Unset properties read 0: uniforms keep values across draws, so the
        // previous material's must not leak into this one.
        float v[4] = {0, 0, 0, 0};
        MaterialValue(m, s, u, v);
        switch (u.type) {
        case GL_FLOAT: glUniform1f(u.location, v[0]); break;
        case GL_FLOAT_VEC2: glUniform2fv(u.location, 1, v); break;
        case GL_FLOAT_VEC3: glUniform3fv(u.location, 1, v); break;
        case GL_FLOAT_VEC4: glUniform4fv(u.location, 1, v); break;
        case GL_INT: glUniform1i(u.location, int(v[0])); break;
        default: break;
        }
    }
}

// ---- draws -----------------------------------------------------------------------------

bool IsBuiltinLit(const Shader* s) { return s && (s->name() == "Standard" || s->name().rfind("Unlit", 0) == 0); }

// One submesh in one shader pass, with its sort keys worked out in advance. `gpu` and `sub` point
// into the mesh cache and the mesh's own submesh list, so neither may be freed or rebuilt with
// other contents between Collect and Submit.
struct Draw {
    Renderer* renderer;
    GpuMesh* gpu;
    const Mesh::SubMesh* sub;
    Material* material;
    Shader* shader;
    int pass;
    GLuint program;
    int queue;
    bool transparent;
    int sortingLayer; // the layer's value
    int sortingOrder;
    float distance;
    Matrix4x4 model;
    bool skinned;
};

// One camera's inputs for a whole scene: DrawScene fills it before collecting, as distances need
// the position and dynamic renderers need the view matrix. Entries past lightCount carry no light.
struct View {
    Matrix4x4 v, vp;
    Vector3 position;
    glm::vec3 ambient;
    int lightCount = 0;
    glm::vec4 lightPos[4], lightColor[4], lightSpot[4];
    float lightSpotInner[4] = {};
};

// glTF alpha modes on the built-in shaders: "_Mode" 0 opaque, 1 cut-out, 2 blend.
bool BuiltinTransparent(const Material* m) {
    // "_AlphaScale" is tested for presence first, so that a material which never set it is not
    // taken for a faded one.
    return m && (m->GetFloat("_Mode") >= 2 || (m->floats().count("_AlphaScale") && m->GetFloat("_AlphaScale") < 1));
}

// Gives a drawable shader for a null material or an unknown name too, so a broken reference shows
// up on screen instead of vanishing.
Shader* ShaderOf(Material* m) {
    if (!m) return Shader::ErrorShader();
    Shader* s = Shader::Find(m->shader());
    if (!s) {
        WarnOnce("Shader '" + m->shader() + "' of material '" + m->name() + "' is not found; drawing it magenta.");
        return Shader::ErrorShader();
    }
    // A failed shader that yields the error program is swapped for the error shader itself, so
    // that passes, queue and state come from there and not from the failed one. If it failed but
    // has another program, it is kept.
    if (s->failed() && s->Program(0) == Shader::ErrorShader()->Program(0)) return Shader::ErrorShader();
    return s;
}

// `at`: the matrix to draw with instead of the object's (dynamic meshes).
void AddDraws(Renderer* r, Mesh* mesh, bool skinned, const View& view, std::vector<Draw>& out,
              const Matrix4x4* at = nullptr) {
    // Turns a mesh into one Draw per submesh and pass, uploading it when needed. An empty mesh
    // leaves before any GPU object is made.
    if (mesh->vertices.empty() || mesh->indices.empty()) return;
    GpuMesh* gpu = Upload(mesh);
    Transform* t = r->transform();
    Matrix4x4 model = at ? *at : t->localToWorldMatrix();
    // Measured from the transform's origin, not from the mesh's bounds, and also when `at` gives
    // another matrix. All submeshes of a renderer thus share one distance, and the stable sort
    // keeps them in submesh order.
    float distance = glm::length(t->position() - view.position);
    const int sortingLayer = SortingLayer::GetLayerValueFromID(r->sortingLayerID);
    for (size_t i = 0; i < mesh->subMeshes.size(); ++i) {
        const auto& sub = mesh->subMeshes[i];
        size_t slot = sub.material >= 0 ? size_t(sub.material) : i;
        // Surplus submeshes use the last material: slot 5 of a renderer with two materials takes
        // material 1. The test for an empty list keeps size() - 1 from wrapping round to a huge
        // number.
        Material* m = r->sharedMaterial(std::min(slot, r->materials.empty() ? 0 : r->materials.size() - 1));
        Shader* s = ShaderOf(m);
        bool builtin = IsBuiltinLit(s);
        // A shader that reports no passes still gets one draw, with the program it returns for
        // pass 0.
        for (int p = 0; p < std::max(1, s->passCount()); ++p) {
            bool blend = builtin ? BuiltinTransparent(m) : (p < s->passCount() && s->passes()[size_t(p)].blend);
            // "_RenderQueue" on the material wins over the shader's queue. From 2500 on a draw is
            // sorted with the transparent ones whether it blends or not; an opaque shader moved to
            // 3000 is therefore drawn back to front.
            int queue = builtin && blend ? Shader::kQueueTransparent : s->renderQueue();
            if (m && m->floats().count("_RenderQueue")) queue = int(m->GetFloat("_RenderQueue"));
            out.push_back({r, gpu, &sub, m, s, p, s->Program(p), queue, blend || queue >= 2500, sortingLayer,
                           r->sortingOrder, distance, model, skinned && gpu->skinned});
        }
    }
}

void Collect(const View& view, int cullingMask, std::vector<Draw>& out) {
    for (GameObject* go : GameObject::All(false)) {
        if (!go->activeInHierarchy()) continue;
        // One mask bit per layer: mask 5 (binary 101) shows layers 0 and 2. The range test comes
        // first because a shift by a negative amount, or by 32 and more, is undefined.
        if (go->layer < 0 || go->layer > 31 || !(unsigned(cullingMask) >> go->layer & 1u)) continue;
        for (auto* r : go->GetComponents<MeshRenderer>()) {
            auto* filter = go->GetComponent<MeshFilter>();
            if (r->enabled && !r->IsDestroyPending() && filter && filter->mesh)
                AddDraws(r, filter->mesh.Get(), false, view, out);
        }
        for (auto* r : go->GetComponents<SkinnedMeshRenderer>())
            if (r->enabled && !r->IsDestroyPending() && r->sharedMesh)
                AddDraws(r, r->sharedMesh.Get(), true, view, out);
        for (auto* r : go->GetComponents<DynamicRenderer>()) {
            if (!r->enabled || r->IsDestroyPending()) continue;
            // Starts as identity, so a renderer that leaves the matrix alone is drawn with its
            // vertices taken as world positions.
            Matrix4x4 model(1);
            if (Mesh* mesh = r->FrameMesh(view.v, model)) AddDraws(r, mesh, false, view, out, &model);
        }
    }
}

// Opaque: by queue, then state (program, material), then front to back.
// Transparent: by sorting layer, then sorting order, then queue, then back to front.
void Sort(std::vector<Draw>& draws) {
    // The first key splits the list in two, so later comparisons meet draws of the same kind and
    // the order stays consistent. Comparing program and material merely groups equal ones to save
    // rebinding. Ties keep the order of collection, which stops equal draws from flickering
    // between frames.
    std::stable_sort(draws.begin(), draws.end(), [](const Draw& a, const Draw& b) {
        if (a.transparent != b.transparent) return !a.transparent;
        if (a.transparent && a.sortingLayer != b.sortingLayer) return a.sortingLayer < b.sortingLayer;
        if (a.transparent && a.sortingOrder != b.sortingOrder) return a.sortingOrder < b.sortingOrder;
        if (a.queue != b.queue) return a.queue < b.queue;
        if (a.transparent) return a.distance > b.distance;
        if (a.program != b.program) return a.program < b.program;
        if (a.material != b.material) return a.material < b.material;
        return a.distance < b.distance;
    });
}

// Sets blending, depth and culling in full for each draw, since an earlier draw or a blit may have
// left something else behind.
void ApplyState(const Draw& d) {
    const ShaderPass* pass = d.pass < d.shader->passCount() ? &d.shader->passes()[size_t(d.pass)] : nullptr;
    bool builtin = IsBuiltinLit(d.shader);
    // For the built-in shaders a queue of 2500 or more is enough to turn blending on, and with it
    // depth writing off.
    bool blend = builtin ? d.transparent : pass && pass->blend;
    if (blend) {
        glEnable(GL_BLEND);
        // Alpha has its own factors so that a covered target stays covered: 0.5 drawn over 1 gives
        // 0.5 + 1 * 0.5 = 1. The colour factors would leave 0.5 * 0.5 + 0.5 = 0.75.
        glBlendFuncSeparate(builtin || !pass ? GL_SRC_ALPHA : pass->blendSrc,
                            builtin || !pass ? GL_ONE_MINUS_SRC_ALPHA : pass->blendDst, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
    }
    glEnable(GL_DEPTH_TEST);
    // A pass without a depth test of its own uses less-or-equal, which lets a second pass draw
    // over the same surface at equal depth.
    glDepthFunc(pass && pass->ztest ? pass->ztest : GL_LEQUAL);
    glDepthMask(builtin ? !blend : (!pass || pass->zwrite));
    CullMode cull = pass ? pass->cull : CullMode::Back;
    if (builtin && d.material && d.material->floats().count("_Cull")) {
        int c = int(d.material->GetFloat("_Cull")); // 0 off, 1 front, 2 back
        cull = c == 0 ? CullMode::Off : c == 1 ? CullMode::Front : CullMode::Back;
    }
    if (cull == CullMode::Off)
        glDisable(GL_CULL_FACE);
    else
        glEnable(GL_CULL_FACE), glCullFace(cull == CullMode::Front ? GL_FRONT : GL_BACK);
}

// These values are the same for a whole view, so Submit sends them once per program. glUniform
// calls write to the program in use, which must therefore be selected first.
void SetViewUniforms(const EngineUniforms& e, const View& view) {
    if (e.matrixVP >= 0) glUniformMatrix4fv(e.matrixVP, 1, GL_FALSE, glm::value_ptr(view.vp));
    if (e.matrixV >= 0) glUniformMatrix4fv(e.matrixV, 1, GL_FALSE, glm::value_ptr(view.v));
    if (e.cameraPos >= 0) glUniform3fv(e.cameraPos, 1, glm::value_ptr(view.position));
    // At 10 seconds the shader gets (0.5, 10, 20, 0).
    if (e.time >= 0) glUniform4f(e.time, float(Time::time()) / 20, float(Time::time()), float(Time::time()) * 2, 0);
    if (e.ambient >= 0) glUniform3fv(e.ambient, 1, glm::value_ptr(view.ambient));
    if (e.lightCount >= 0) glUniform1i(e.lightCount, view.lightCount);
    if (e.lightPos >= 0) glUniform4fv(e.lightPos, 4, glm::value_ptr(view.lightPos[0]));
    if (e.lightColor >= 0) glUniform4fv(e.lightColor, 4, glm::value_ptr(view.lightColor[0]));
    if (e.lightSpot >= 0) glUniform4fv(e.lightSpot, 4, glm::value_ptr(view.lightSpot[0]));
    if (e.lightSpotInner >= 0) glUniform1fv(e.lightSpotInner, 4, view.lightSpotInner);
}

// The cast holds because a Draw is marked skinned only when it came from a SkinnedMeshRenderer.
void SetBones(const EngineUniforms& e, const Draw& d) {
    auto* smr = static_cast<SkinnedMeshRenderer*>(d.renderer);
    const Mesh& mesh = *d.gpu->mesh.Get();
    size_t count = mesh.bindposes.size();
    if (count > size_t(Shader::kMaxBones)) {
        WarnOnce("Mesh '" + mesh.name() + "' has " + std::to_string(count) + " bones; at most " +
                 std::to_string(Shader::kMaxBones) + " are drawn.");
        count = size_t(Shader::kMaxBones);
    }
    std::vector<Matrix4x4> bones(count);
    for (size_t i = 0; i < count; ++i) {
        Transform* bone = i < smr->bones.size() ? smr->bones[i].Get() : nullptr;
        // A missing bone holds its vertices still on the renderer.
        bones[i] = bone ? bone->localToWorldMatrix() * mesh.bindposes[i] : d.model;
    }
    if (e.bones >= 0 && count) glUniformMatrix4fv(e.bones, GLsizei(count), GL_FALSE, glm::value_ptr(bones[0]));
}

// Draws in the given order and rebinds a program or material only when it changes, which is why
// Sort groups them.
void Submit(const std::vector<Draw>& draws, const View& view) {
    GLuint program = 0;
    const Material* material = nullptr;
    // Local to one call on purpose: programs keep their uniforms, so the next camera has to send
    // its own matrices and lights again.
    std::set<GLuint> viewSet;
    for (const Draw& d : draws) {
        if (!d.program) continue;
        ProgramInfo& info = Info(d.program);
        if (d.program != program) {
            glUseProgram(program = d.program);
            material = nullptr;
            if (viewSet.insert(program).second) SetViewUniforms(info.engine, view);
        }
        // Changing the program clears `material`, because uniform values belong to a program and
        // the new one has not received them. A null material is bound again for every draw.
        if (d.material != material || !material) BindMaterial(info, d.material, d.shader, 0), material = d.material;
        ApplyState(d);
        const EngineUniforms& e = info.engine;
        if (e.skinned >= 0) glUniform1i(e.skinned, d.skinned ? 1 : 0);
        if (d.skinned) SetBones(e, d);
        if (e.objectToWorld >= 0) glUniformMatrix4fv(e.objectToWorld, 1, GL_FALSE, glm::value_ptr(d.model));
        const Mesh& mesh = *d.gpu->mesh.Get();
        if (!mesh.blendShapes.empty()) {
            // Weights on the object come before the mesh's defaults. Posing happens right before
            // the draw because another renderer of the same mesh may have left its own pose in the
            // shared buffers.
            auto* mw = d.renderer->GetComponent<MorphWeights>();
            bool bumped = d.material && d.material->GetTextureObject("_BumpMap");
            ApplyMorphs(*d.gpu, mesh, mw && !mw->weights.empty() ? mw->weights : mesh.defaultWeights, bumped);
        }
        glBindVertexArray(d.gpu->vao);
        // An attribute without an array reads this constant: white leaves colours unchanged. The
        // value is global state rather than part of the vertex array, so it is given again for
        // each draw.
        if (!d.gpu->hasColors) glVertexAttrib4f(3, 1, 1, 1, 1);
        if (!d.gpu->hasTangents) glVertexAttrib4f(7, 1, 0, 0, 1);
        // Cuts a submesh range at the end of the index list: start 30, count 12 and 36 indices
        // give end 36, so 6 indices are drawn from byte offset 120. A start at or past the end
        // draws nothing. Adding as size_t keeps the sum from wrapping at 32 bits.
        size_t end = std::min<size_t>(size_t(d.sub->indexStart) + d.sub->indexCount, mesh.indices.size());
        if (end > d.sub->indexStart) {
            glDrawElements(GL_TRIANGLES, GLsizei(end - d.sub->indexStart), GL_UNSIGNED_INT,
                           reinterpret_cast<const void*>(uintptr_t(d.sub->indexStart) * 4));
            ++F().drawCalls;
        }
    }
    glBindVertexArray(0);
}

void GatherLights(View& view) {
    std::vector<Light*> lights;
    for (Light* l : FindObjectsOfType<Light>())
        if (l->isActiveAndEnabled()) lights.push_back(l);
    // At most four lights are used, and directional ones go first so that nearer lamps in the list
    // cannot push them out. Within both groups the found order stays.
    std::stable_partition(lights.begin(), lights.end(), [](Light* l) { return l->type == LightType::Directional; });
    // Without any light "Standard" shows its colours as they are.
    view.ambient = lights.empty() ? glm::vec3(1) : glm::vec3(0.25f);
    view.lightCount = int(std::min<size_t>(lights.size(), 4));
    for (int i = 0; i < view.lightCount; ++i) {
        Light* l = lights[size_t(i)];
        bool directional = l->type == LightType::Directional;
        // The fourth component tells the two cases apart: 0 for a direction, 1 for a position.
        view.lightPos[i] =
            glm::vec4(directional ? l->transform()->forward() : l->transform()->position(), directional ? 0.0f : 1.0f);
        view.lightColor[i] = glm::vec4(glm::vec3(l->color) * l->intensity, l->range);
        view.lightSpot[i] = glm::vec4(l->transform()->forward(), -2.0f); // no cone
        if (l->type == LightType::Spot) {
            // Angles are full cone widths, so they are halved: 60 degrees gives an outer cosine of
            // about 0.866. Limiting the inner angle to the outer one keeps its cosine at least as
            // large, so the falloff cannot turn inside out.
            float outer = std::clamp(l->spotAngle, 0.01f, 179.0f) / 2;
            float inner = std::clamp(l->innerSpotAngle, 0.0f, 179.0f) / 2;
            view.lightSpot[i].w = std::cos(glm::radians(outer));
            view.lightSpotInner[i] = std::cos(glm::radians(std::min(inner, outer)));
        }
    }
}

void Clear(const Camera& c) {
    if (c.clearFlags == CameraClearFlags::Nothing) return;
    // glClear obeys the depth mask, and a transparent draw or a blit may have left it off; the old
    // depth would then survive.
    glDepthMask(GL_TRUE);
    GLbitfield bits = GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
    if (c.clearFlags == CameraClearFlags::SolidColor) {
        const Vector4& bg = c.backgroundColor;
        glClearColor(bg.r, bg.g, bg.b, bg.a);
        // With the other flags the colour already in the target stays and only depth and stencil
        // are reset.
        bits |= GL_COLOR_BUFFER_BIT;
    }
    glClear(bits);
}

// `viewport` in the pixels of `into`; the clear stays inside it.
void DrawScene(Camera* camera, RenderTexture* into, const Rect& viewport) {
    // Draws one camera's scene without its effects; a null `into` is the screen.
    RenderTexture::SetActive(into);
    GLint x = GLint(viewport.x), y = GLint(viewport.y);
    GLsizei w = GLsizei(viewport.width), h = GLsizei(viewport.height);
    glViewport(x, y, w, h);
    glFrontFace(GL_CW); // the engine's meshes wind clockwise seen from the front
    // The viewport does not limit glClear, the scissor does. Without it a camera covering half the
    // screen would wipe the other half. It goes off again before the draws.
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, w, h);
    Clear(*camera);
    glDisable(GL_SCISSOR_TEST);
    View view;
    view.v = camera->worldToCameraMatrix();
    view.vp = camera->projectionMatrix() * view.v;
    view.position = camera->transform()->position();
    GatherLights(view);
    std::vector<Draw> draws;
    Collect(view, camera->cullingMask, draws);
    Sort(draws);
    Submit(draws, view);
}

// A null target stands for the screen throughout these functions.
int TargetWidth(RenderTexture* t) { return t ? t->width() : Device::width(); }
int TargetHeight(RenderTexture* t) { return t ? t->height() : Device::height(); }

std::vector<ImageEffect*> EffectsOf(Camera* camera) {
    std::vector<ImageEffect*> out;
    for (auto* e : camera->gameObject()->GetComponents<ImageEffect>())
        if (e->isActiveAndEnabled() && !e->IsDestroyPending()) out.push_back(e);
    return out;
}

// Source -> destination through every effect; temporaries go back to the
// pool whatever an effect throws.
void RunEffects(const std::vector<Ref<ImageEffect>>& effects, RenderTexture* first, RenderTexture* final) {
    // Takes over `first` and returns it to the pool, but leaves `final` to the caller. With two
    // effects, the first writes from `first` to a temporary T and `first` is released; the second
    // writes from T to `final` and T is released.
    RenderTexture* source = first;
    for (size_t i = 0; i < effects.size(); ++i) {
        bool last = i + 1 == effects.size();
        RenderTexture* destination = last ? final : RenderTexture::GetTemporary(source->width(), source->height());
        if (ImageEffect* e = effects[i].Get()) {
            Runtime::Guard([&] { e->OnRenderImage(source, destination); });
        } else {
            Graphics::Blit(source, destination); // destroyed meanwhile: pass the picture on
        }
        RenderTexture::ReleaseTemporary(source);
        source = destination;
    }
}

} // namespace

void RenderCamera(Camera* camera) {
    if (!camera || Device::IsNull() || !Device::IsOpen()) return;
    RenderTexture* final = camera->targetTexture.Get();
    // Refs rather than pointers, because one effect's script may destroy a later one; RunEffects
    // then finds its entry empty and copies the picture on.
    std::vector<Ref<ImageEffect>> effects;
    for (ImageEffect* e : EffectsOf(camera)) effects.emplace_back(e);
    Rect area = camera->pixelRect();
    if (area.width < 1 || area.height < 1) return; // a rectangle off the target draws nothing
    if (effects.empty()) {
        DrawScene(camera, final, area);
    } else {
        // The chain works on the camera's rectangle alone; its result goes
        // back into that rectangle of the target.
        int w = camera->pixelWidth(), h = camera->pixelHeight();
        // When the rectangle is the entire target, the last effect can write there directly. The
        // right half of a 1280 x 720 screen has x = 640, so the chain ends in a 640 x 720
        // temporary that is blitted back into that half.
        bool whole = area.x == 0 && area.y == 0 && TargetWidth(final) == w && TargetHeight(final) == h;
        RenderTexture* into = RenderTexture::GetTemporary(w, h);
        DrawScene(camera, into, Rect(0, 0, float(w), float(h)));
        RenderTexture* out = whole ? final : RenderTexture::GetTemporary(w, h);
        RunEffects(effects, into, out);
        if (!whole) {
            BlitTexture(out->colorTexture(), final, nullptr, 0, &area);
            RenderTexture::ReleaseTemporary(out);
        }
    }
    // Leaves the screen bound, so that later drawing does not land in this camera's texture.
    RenderTexture::SetActive(nullptr);
}

namespace {
// Drawn in the order they were added. The list stands apart from FrameState, so releasing the
// frame caches does not drop it.
std::vector<std::pair<OverlayId, std::function<void()>>>& Overlays() {
    static std::vector<std::pair<OverlayId, std::function<void()>>> overlays;
    return overlays;
}

void DrawOverlays() {
    // A copy: an overlay may add or remove overlays.
    auto overlays = Overlays();
    // An overlay removed by an earlier one still runs this time, and one just added waits for the
    // next frame. The viewport is set before each, since the one before may have changed it.
    for (auto& [id, draw] : overlays) {
        glViewport(0, 0, Device::width(), Device::height());
        CallLogged(draw);
    }
}
} // namespace

void RenderFrame() {
    if (Device::IsNull() || !Device::IsOpen()) return;
    RenderTexture::CollectTemporaries();
    CollectGpuCaches();
    auto& meshes = F().meshes;
    // Entries of destroyed meshes go before any draws are collected, as Draw keeps raw pointers
    // into this map. Erasing returns the next position, hence no increment in that branch.
    for (auto it = meshes.begin(); it != meshes.end();)
        if (!it->second.mesh)
            FreeMesh(it->second), it = meshes.erase(it);
        else
            ++it;
    RenderTexture::SetActive(nullptr);
    glViewport(0, 0, Device::width(), Device::height());
    // The mask may still be off from the last blit, and the clear would then leave the old depth
    // in place.
    glDepthMask(GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    for (Camera* c : Camera::allCameras()) {
        Ref<Camera> keep(c);
        if (keep) RenderCamera(c);
    }
    RenderTexture::SetActive(nullptr);
    DrawOverlays();
    ++F().frames;
}

// Deletes GL objects only where a real context is open, but resets the records in either case, so
// no stale name is carried into another context. Counters and given warnings start afresh as well;
// meshes are uploaded again when next drawn.
void ReleaseFrameCaches() {
    auto& f = F();
    if (Device::IsOpen() && !Device::IsNull()) {
        for (auto& [id, g] : f.meshes) FreeMesh(g);
        if (f.quadVao) {
            glDeleteVertexArrays(1, &f.quadVao);
            glDeleteBuffers(2, f.quadVbo);
            glDeleteBuffers(1, &f.quadIbo);
        }
    }
    f = FrameState{};
}

// ---- blits -------------------------------------------------------------------------------

void BlitTexture(GLuint source, RenderTexture* destination, Material* material, int pass, const Rect* viewport) {
    // Draws a quad over the destination or a part of it, with `source` as "_MainTex". Without a
    // material the plain copy shader is used.
    if (Device::IsNull() || !Device::IsOpen()) return;
    auto& f = F();
    if (!f.quadVao) {
        // The corners are already in clip space and (0, 0) of the texture sits at the lower left,
        // so the picture keeps its orientation. Built at the first blit and kept until
        // ReleaseFrameCaches.
        const std::vector<Vector3> pos{{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
        const std::vector<Vector2> uv{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        const uint32_t idx[6] = {0, 1, 2, 0, 2, 3};
        glGenVertexArrays(1, &f.quadVao);
        glBindVertexArray(f.quadVao);
        Attribute(f.quadVbo[0], 0, pos, 3);
        Attribute(f.quadVbo[1], 2, uv, 2);
        glGenBuffers(1, &f.quadIbo);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, f.quadIbo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof idx, idx, GL_STATIC_DRAW);
    }
    Shader* shader = material ? ShaderOf(material) : Shader::Find("Hidden/Blit");
    GLuint program = shader->Program(pass);
    if (!program) return;
    RenderTexture::SetActive(destination);
    if (viewport)
        glViewport(GLint(viewport->x), GLint(viewport->y), GLsizei(viewport->width), GLsizei(viewport->height));
    else
        glViewport(0, 0, TargetWidth(destination), TargetHeight(destination));
    glUseProgram(program);
    ProgramInfo& info = Info(program);
    BindMaterial(info, material, shader, source);
    // Identity matrices pass the corners through unchanged in shaders that transform their
    // vertices. They must be written, because the program may still hold a camera's matrices.
    const Matrix4x4 identity(1);
    if (info.engine.objectToWorld >= 0) glUniformMatrix4fv(info.engine.objectToWorld, 1, GL_FALSE, &identity[0][0]);
    if (info.engine.matrixVP >= 0) glUniformMatrix4fv(info.engine.matrixVP, 1, GL_FALSE, &identity[0][0]);
    if (info.engine.skinned >= 0) glUniform1i(info.engine.skinned, 0);
    // A pass number outside the shader's list has no state to read and is drawn without blending.
    const ShaderPass* p = pass >= 0 && pass < shader->passCount() ? &shader->passes()[size_t(pass)] : nullptr;
    if (p && p->blend)
        glEnable(GL_BLEND), glBlendFunc(p->blendSrc, p->blendDst);
    else
        glDisable(GL_BLEND);
    // The quad must cover what is there, whatever its depth or winding, and leave the depth buffer
    // alone. Nothing is restored afterwards: Clear and ApplyState set again what a scene needs.
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glBindVertexArray(f.quadVao);
    glVertexAttrib4f(3, 1, 1, 1, 1);
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
    ++f.drawCalls;
    glBindVertexArray(0);
}

// Counts scene draws and blits together since the caches were last released; what overlays draw by
// themselves is not included.
long long DrawCalls() { return F().drawCalls; }
// Frames drawn to the end on a real device; RenderFrame returns before counting on the null one.
long long Frames() { return F().frames; }

} // namespace Engine::Render::detail

namespace Engine::Render {

// Ids start at 1 and are not handed out twice, so 0 can serve a caller as "no overlay".
OverlayId AddOverlay(std::function<void()> draw) {
    static OverlayId next = 0;
    detail::Overlays().emplace_back(++next, std::move(draw));
    return next;
}

// An unknown or already removed id changes nothing.
void RemoveOverlay(OverlayId id) {
    std::erase_if(detail::Overlays(), [id](const auto& o) { return o.first == id; });
}

} // namespace Engine::Render
