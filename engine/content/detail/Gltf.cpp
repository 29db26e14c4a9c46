/*
 * Turns glTF files from a bundle into engine objects in two stages, joined by ModelData, the plain
 * decoded data. DecodeModel does the first on a worker thread: tinygltf parses the bytes, with
 * file access redirected into the archive, and the Read functions copy the result while checking
 * indices and converting coordinates by negating z and flipping v. On the main thread MakeParts
 * then makes textures, materials, meshes and clips, and BuildTemplate or BuildSceneRoots makes the
 * GameObjects that refer to them. Nodes, meshes, images and materials keep the file's order, so
 * one index serves both stages. Skins are bound last, since a bone may be built after the mesh
 * that uses it.
 */
#include "engine/content/detail/Gltf.h"

#include "engine/base/Debug.h"
#include "engine/content/detail/Archive.h"
#include "engine/content/detail/Decode.h"
#include "engine/core/GameObject.h"
#include "engine/core/MorphWeights.h"
#include "engine/core/TypeRegistry.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

namespace Engine::Content {
namespace {

// ---- reading (worker thread) ----------------------------------------------

// External files resolve inside the archive only, relative to the entry.
struct ArchiveFs {
    // Borrowed from DecodeModel's caller. tinygltf hands the struct back to the callbacks as an
    // untyped user pointer, so it has to stay alive until parsing ends.
    Archive* archive;
};

// Lexically resolves "." and ".." inside the archive; false when it climbs out.
bool NormalizeInArchive(const std::string& path, std::string& out) {
    // The kept components act as a stack: ".." pops one, while an empty part or "." adds nothing,
    // so doubled and leading slashes disappear. "Scenes/../Textures/a.png" becomes
    // "Textures/a.png"; "../a.png" finds the stack empty and is refused.
    std::vector<std::string> parts;
    size_t start = 0;
    // The comparison includes the end of the string, so a trailing slash or an empty path gets one
    // last pass with an empty part, where no slash is found and the loop breaks.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == "..") {
            if (parts.empty()) return false;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    out.clear();
    for (auto& p : parts) out += (out.empty() ? "" : "/") + p;
    // A path that cancels itself out, such as "a/..", names no entry and fails like one that
    // climbs out.
    return !out.empty();
}

bool FsExists(const std::string& path, void* user) {
    std::string p;
    return NormalizeInArchive(path, p) && static_cast<ArchiveFs*>(user)->archive->Find(p) >= 0;
}
// Returned untouched: a path in a glTF file is an entry name, so no home folder or environment
// variable is expanded in it.
std::string FsExpand(const std::string& path, void*) { return path; }
bool FsRead(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user) {
    std::string p, bytes, error;
    // One message covers both a path that leaves the archive and an entry that cannot be read. It
    // is appended, not assigned, because `err` gathers the messages of the whole parse.
    if (!NormalizeInArchive(path, p) || !static_cast<ArchiveFs*>(user)->archive->ReadByName(p, bytes, error)) {
        if (err) *err += "File not found in the bundle: " + path + "\n";
        return false;
    }
    out->assign(bytes.begin(), bytes.end());
    return true;
}
// The callback table has a slot for writing; this fills it and fails.
bool FsWrite(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
    if (err) *err += "writing is not supported\n";
    return false;
}

// Takes the place of tinygltf's own image decoder. The size hints among the unnamed parameters are
// ignored: width and height come from the decoded picture, and the fields set below describe four
// 8-bit channels per pixel.
bool LoadImage(tinygltf::Image* image, const int, std::string* err, std::string*, int, int, const unsigned char* bytes,
               int size, void*) {
    ImageData data;
    std::string error;
    if (!DecodeImage(std::string(reinterpret_cast<const char*>(bytes), size_t(size)), data, error)) {
        if (err) *err += error + "\n";
        return false;
    }
    image->width = data.width;
    image->height = data.height;
    image->component = 4;
    image->bits = 8;
    image->pixel_type = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
    image->image = std::move(data.pixels);
    return true;
}

// Checks that `length` bytes at `offset` inside buffer view `index` exist;
// gives the view's first byte and its stride.
bool ViewBytes(const tinygltf::Model& m, int index, size_t offset, size_t length, const unsigned char*& out,
               size_t* stride = nullptr) {
    // Each bound is tested by subtracting from a size already known to be large enough, never by
    // adding offsets, because the sum of two huge values from a damaged file could wrap round and
    // pass. In a 60-byte view, offset 8 with length 52 reaches exactly the last byte and passes;
    // length 53 is refused.
    if (index < 0 || size_t(index) >= m.bufferViews.size()) return false;
    const auto& view = m.bufferViews[size_t(index)];
    if (view.buffer < 0 || size_t(view.buffer) >= m.buffers.size()) return false;
    const auto& buffer = m.buffers[size_t(view.buffer)].data;
    if (view.byteOffset > buffer.size() || view.byteLength > buffer.size() - view.byteOffset) return false;
    if (offset > view.byteLength || length > view.byteLength - offset) return false;
    out = buffer.data() + view.byteOffset + offset;
    // A stride of 0 means the elements are tightly packed; OpenView replaces it with the element
    // size.
    if (stride) *stride = view.byteStride;
    return true;
}

// A sparse accessor over no buffer view is made of zeros in memory; this caps
// what a small damaged file can make us allocate.
constexpr size_t kMaxSparseBytes = size_t(64) << 20;

// Reads an accessor as floats (normalised integers are scaled to 0..1) or
// as unsigned integers, checking every byte against its buffer. A sparse
// accessor is made dense first: its base values (or zeros) with the
// substitutes written over them.
struct AccessorView {
    // Points into the model's buffer, or into `dense` for a sparse accessor. The view must
    // therefore not outlive the model, and a copy of a sparse view would still point into the
    // original's array.
    const unsigned char* data = nullptr;
    size_t count = 0, stride = 0, components = 0, componentSize = 0;
    int componentType = 0;
    bool normalized = false;
    std::vector<unsigned char> dense; // a sparse accessor's values

    // Layout runs first because both ways of opening need the element size it works out. An index
    // of -1, which tinygltf uses for "none", simply fails, so optional accessors can be opened
    // without a test beforehand. After a false result the fields may be half filled and must not
    // be read.
    bool Open(const tinygltf::Model& m, int index) {
        if (index < 0 || size_t(index) >= m.accessors.size()) return false;
        const auto& a = m.accessors[size_t(index)];
        if (!Layout(a)) return false;
        if (a.sparse.isSparse) return OpenSparse(m, a);
        return OpenView(m, a);
    }

    size_t ElementSize() const { return components * componentSize; }

    bool Layout(const tinygltf::Accessor& a) {
        componentType = a.componentType;
        // tinygltf answers -1 for a component type it doesn't know. As a size_t that is a huge
        // number, so the test against 4 below refuses it together with 8-byte doubles.
        componentSize = size_t(tinygltf::GetComponentSizeInBytes(uint32_t(a.componentType)));
        int n = tinygltf::GetNumComponentsInType(uint32_t(a.type));
        if (n <= 0 || componentSize == 0 || componentSize > 4) return false;
        components = size_t(n);
        normalized = a.normalized;
        count = a.count;
        return true;
    }

    bool OpenView(const tinygltf::Model& m, const tinygltf::Accessor& a) {
        size_t element = ElementSize(), viewStride = 0;
        const unsigned char* first = nullptr;
        // The length of 0 makes ViewBytes check the offset alone; the room for the elements is
        // checked below, once the stride is known.
        if (!ViewBytes(m, a.bufferView, a.byteOffset, 0, first, &viewStride)) return false;
        stride = viewStride ? viewStride : element;
        if (stride < element) return false;
        const auto& view = m.bufferViews[size_t(a.bufferView)];
        size_t room = view.byteLength - a.byteOffset;
        // The last element needs just its own bytes, not a whole stride. With 28 bytes of room,
        // 12-byte elements and a stride of 16, (28 - 12) / 16 gives 1, so a count of 2 passes:
        // bytes 0 to 11 and 16 to 27. Dividing avoids count * stride, which could overflow for a
        // damaged count.
        if (count > 0 && (room < element || (count - 1) > (room - element) / stride)) return false;
        data = first;
        return true;
    }

    bool OpenSparse(const tinygltf::Model& m, const tinygltf::Accessor& a) {
        size_t element = ElementSize();
        // At 12 bytes an element the cap allows 5592405 elements. Layout has refused a zero
        // component size, so the division is valid, and passing it means count * element below
        // cannot overflow.
        if (count > kMaxSparseBytes / element) return false;
        dense.assign(count * element, 0);
        if (a.bufferView >= 0) {
            if (!OpenView(m, a)) return false;
            for (size_t i = 0; i < count; ++i) std::memcpy(&dense[i * element], data + i * stride, element);
        }
        // From here the view reads the dense copy, so Get needs no separate case for sparse
        // accessors. OpenView had set both fields to the source data for the copy above.
        data = dense.data();
        stride = element;
        return ApplySparse(m, a.sparse);
    }

    // A template so that the type of tinygltf's sparse member need not be named.
    template <class S>
    bool ApplySparse(const tinygltf::Model& m, const S& sparse) {
        if (sparse.count < 0) return false;
        size_t n = size_t(sparse.count), element = ElementSize();
        size_t indexSize = size_t(tinygltf::GetComponentSizeInBytes(uint32_t(sparse.indices.componentType)));
        // Besides following the format, this limits indexSize to 1, 2 or 4 bytes, so the memcpy
        // into the 32-bit `at` below stays within it.
        if (sparse.indices.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
            sparse.indices.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
            sparse.indices.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)
            return false;
        const unsigned char *indices = nullptr, *values = nullptr;
        if (sparse.indices.byteOffset < 0 || sparse.values.byteOffset < 0 || n > kMaxSparseBytes / element)
            return false;
        if (!ViewBytes(m, sparse.indices.bufferView, size_t(sparse.indices.byteOffset), n * indexSize, indices) ||
            !ViewBytes(m, sparse.values.bufferView, size_t(sparse.values.byteOffset), n * element, values))
            return false;
        for (size_t k = 0; k < n; ++k) {
            // Starts at zero because a short index fills just the low bytes: the two bytes 2C 01
            // give 300. An index at or past `count` fails the whole accessor, since writing its
            // value would run off the end of `dense`.
            uint32_t at = 0;
            std::memcpy(&at, indices + k * indexSize, indexSize); // little-endian, as glTF stores it
            if (at >= count) return false;
            std::memcpy(&dense[at * element], values + k * element, element);
        }
        return true;
    }

    // Neither argument is checked: callers keep i below `count` and c below `components`. A double
    // holds every 32-bit integer exactly, so indices survive the trip. The wider types are read
    // with memcpy because the bytes need not be aligned for them.
    double Get(size_t i, size_t c) const {
        const unsigned char* p = data + i * stride + c * componentSize;
        switch (componentType) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT: {
            float f;
            std::memcpy(&f, p, 4);
            return f;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return normalized ? *p / 255.0 : *p;
        // Signed types reach one step further down than up: -127 / 127 is -1, but -128 / 127 would
        // be about -1.008, so the result is clamped. The 16-bit case below does the same.
        case TINYGLTF_COMPONENT_TYPE_BYTE: return normalized ? std::max(int8_t(*p) / 127.0, -1.0) : int8_t(*p);
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
            uint16_t v;
            std::memcpy(&v, p, 2);
            return normalized ? v / 65535.0 : v;
        }
        case TINYGLTF_COMPONENT_TYPE_SHORT: {
            int16_t v;
            std::memcpy(&v, p, 2);
            return normalized ? std::max(v / 32767.0, -1.0) : v;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
            uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
        default: return 0;
        }
    }
};

// Engine space is glTF space with z negated. Positions, normals, tangents, morph deltas, node
// transforms, bind poses and animation keys need the same conversion; a part that missed it would
// come out mirrored against the rest.
Vector3 MirrorZ(Vector3 v) { return {v.x, v.y, -v.z}; }
// Takes glTF's x, y, z, w order. Mirroring z reverses turns about x and y and leaves those about z
// alone: a quarter turn about y, (0, 0.707, 0, 0.707), becomes (0, -0.707, 0, 0.707).
Quaternion MirrorRotation(double x, double y, double z, double w) {
    return Quaternion(float(w), float(-x), float(-y), float(z)); // glm order: w, x, y, z
}

void ReadNodeTransform(const tinygltf::Node& n, NodeData& out) {
    // A full matrix wins over separate translation, rotation and scale. Whichever of those three
    // is absent leaves the default in `out` as it was.
    if (n.matrix.size() == 16) {
        Matrix4x4 m = glm::make_mat4(n.matrix.data()); // column-major, as glTF stores it
        Matrix4x4 s = glm::scale(Matrix4x4(1), Vector3(1, 1, -1));
        // The mirror is applied on both sides because the points going in are already mirrored and
        // the points coming out must be. A translation of (1, 2, 3) becomes (1, 2, -3), and the
        // scale along each axis stays the same.
        m = s * m * s;
        Vector3 t(m[3]);
        Vector3 sc(glm::length(Vector3(m[0])), glm::length(Vector3(m[1])), glm::length(Vector3(m[2])));
        // A column of length 0 is divided by 1, because dividing it by its own length would give
        // NaN.
        glm::mat3 r(Vector3(m[0]) / (sc.x ? sc.x : 1), Vector3(m[1]) / (sc.y ? sc.y : 1),
                    Vector3(m[2]) / (sc.z ? sc.z : 1));
        if (glm::determinant(r) < 0) { // a mirroring matrix: carry the flip in the scale
            // A quaternion cannot hold a reflection, so the flip has to leave `r` before
            // quat_cast. Negating the x scale and the x column together leaves their product, and
            // so the transform, unchanged.
            sc.x = -sc.x;
            r[0] = -r[0];
        }
        out.position = t;
        out.rotation = glm::normalize(glm::quat_cast(r));
        out.scale = sc;
        return;
    }
    if (n.translation.size() == 3)
        out.position = MirrorZ(Vector3(n.translation[0], n.translation[1], n.translation[2]));
    if (n.rotation.size() == 4)
        out.rotation = glm::normalize(MirrorRotation(n.rotation[0], n.rotation[1], n.rotation[2], n.rotation[3]));
    if (n.scale.size() == 3) out.scale = Vector3(n.scale[0], n.scale[1], n.scale[2]);
}

// An attribute of `count` elements with 2..4 components, or false.
bool OpenAttribute(const tinygltf::Model& m, const tinygltf::Primitive& p, const char* name, size_t count,
                   AccessorView& view) {
    // An attribute whose count differs from the vertex count is treated as absent, so the mesh
    // still loads without it. The component test is just a lower bound; callers check the exact
    // number they read.
    auto it = p.attributes.find(name);
    return it != p.attributes.end() && view.Open(m, it->second) && view.count == count && view.components >= 2;
}

template <class T, class Fn>
void AppendAttribute(std::vector<T>& out, size_t base, size_t count, Fn get) {
    // Fills the gap left by earlier primitives that lacked this attribute. If the first primitive
    // has 4 vertices without a second UV set and the next has 3 with one, `base` is 4: resize
    // makes 4 elements, the loop adds 3, and element 4 belongs to vertex 4.
    out.resize(base);
    for (size_t i = 0; i < count; ++i) out.push_back(get(i));
}

// Vertex colours, the second texture-coordinate set, skin joints and weights,
// and morph targets. Arrays a primitive lacks are padded when another has them.
void ReadExtraAttributes(const tinygltf::Model& m, const tinygltf::Primitive& p, MeshData& mesh, size_t base,
                         size_t count) {
    AccessorView a;
    if (OpenAttribute(m, p, "COLOR_0", count, a) && a.components >= 3)
        AppendAttribute(mesh.colors, base, count, [&](size_t i) {
            return Vector4(a.Get(i, 0), a.Get(i, 1), a.Get(i, 2), a.components == 4 ? a.Get(i, 3) : 1.0);
        });
    // Mirroring z flips handedness: the same bitangent needs the other sign.
    if (OpenAttribute(m, p, "TANGENT", count, a) && a.components == 4)
        AppendAttribute(mesh.tangents, base, count, [&](size_t i) {
            return Vector4(MirrorZ(Vector3(a.Get(i, 0), a.Get(i, 1), a.Get(i, 2))), -a.Get(i, 3));
        });
    if (OpenAttribute(m, p, "TEXCOORD_1", count, a) && a.components == 2)
        AppendAttribute(mesh.uv2, base, count, [&](size_t i) { return Vector2(a.Get(i, 0), 1 - a.Get(i, 1)); });
    AccessorView w;
    // Joints and weights are taken together or not at all, which keeps the two arrays the same
    // length; the padding in DecodeModel relies on that. Joint numbers are positions in the skin's
    // joint list, so a normalised accessor, scaled to fractions, is refused.
    if (OpenAttribute(m, p, "JOINTS_0", count, a) && a.components == 4 && !a.normalized &&
        OpenAttribute(m, p, "WEIGHTS_0", count, w) && w.components == 4) {
        AppendAttribute(mesh.joints, base, count, [&](size_t i) {
            return glm::uvec4(uint32_t(a.Get(i, 0)), uint32_t(a.Get(i, 1)), uint32_t(a.Get(i, 2)),
                              uint32_t(a.Get(i, 3)));
        });
        AppendAttribute(mesh.weights, base, count,
                        [&](size_t i) { return Vector4(w.Get(i, 0), w.Get(i, 1), w.Get(i, 2), w.Get(i, 3)); });
    }
    // Targets are matched across primitives by position, and the mesh gets as many as its richest
    // primitive. Where another primitive lacks one, the padding is a zero delta, so its vertices
    // stay put.
    if (mesh.targets.size() < p.targets.size()) mesh.targets.resize(p.targets.size());
    for (size_t t = 0; t < p.targets.size(); ++t) {
        auto read = [&](const char* name, std::vector<Vector3>& out) {
            auto it = p.targets[t].find(name);
            AccessorView d;
            // An unreadable delta is dropped and loading goes on, unlike the primitive's own
            // POSITION, whose absence fails the file.
            if (it == p.targets[t].end() || !d.Open(m, it->second) || d.count != count || d.components != 3) return;
            AppendAttribute(out, base, count,
                            [&](size_t i) { return MirrorZ(Vector3(d.Get(i, 0), d.Get(i, 1), d.Get(i, 2))); });
        };
        read("POSITION", mesh.targets[t].positions);
        read("NORMAL", mesh.targets[t].normals);
        read("TANGENT", mesh.targets[t].tangents);
    }
}

// A strip's or a fan's corners as a list of triangles, each wound as the
// first: a strip's odd triangles swap their first two corners.
std::vector<uint32_t> AsTriangleList(const std::vector<uint32_t>& idx, int mode) {
    // Corners 0 to 4 give a strip the triangles (0, 1, 2), (2, 1, 3), (2, 3, 4) and a fan (0, 1,
    // 2), (0, 2, 3), (0, 3, 4). The loop tests i + 2 against the size because size - 2 would wrap
    // round for fewer than two corners.
    std::vector<uint32_t> list;
    for (size_t i = 0; i + 2 < idx.size(); ++i) {
        if (mode == TINYGLTF_MODE_TRIANGLE_FAN)
            list.insert(list.end(), {idx[0], idx[i + 1], idx[i + 2]});
        else if (i % 2 == 0)
            list.insert(list.end(), {idx[i], idx[i + 1], idx[i + 2]});
        else
            list.insert(list.end(), {idx[i + 1], idx[i], idx[i + 2]});
    }
    return list;
}

// Reads one number of an extension object. `index` matters for arrays alone: "offset": [0.25]
// gives 0.25 for index 0 and the fallback for index 1, while a plain number is used whatever the
// index.
double Number(const tinygltf::Value& object, const char* key, size_t index, double fallback) {
    if (!object.IsObject() || !object.Has(key)) return fallback;
    const auto& v = object.Get(key);
    // The conditional yields a temporary copy, which the reference keeps alive until the function
    // returns.
    const auto& n = v.IsArray() ? (index < v.ArrayLen() ? v.Get(int(index)) : tinygltf::Value()) : v;
    return n.IsNumber() ? n.GetNumberAsDouble() : fallback;
}

// The pointer leads into the model's own map and is valid as long as the model is. An extension
// that is present but is not an object counts as absent, so callers need one null test.
const tinygltf::Value* Extension(const tinygltf::ExtensionMap& extensions, const char* name) {
    auto it = extensions.find(name);
    return it != extensions.end() && it->second.IsObject() ? &it->second : nullptr;
}

bool ReadPrimitive(const tinygltf::Model& m, const tinygltf::Primitive& p, MeshData& mesh, std::string& error) {
    // The primitives of a mesh share one set of vertex arrays, and each drawn one adds a submesh
    // with its own index range and material. A mode of -1 is tinygltf's "not given", which glTF
    // defines as triangles. Returning false makes DecodeModel refuse the whole file, so a merely
    // undrawable mode returns true and adds nothing.
    bool triangles = p.mode == -1 || p.mode == TINYGLTF_MODE_TRIANGLES || p.mode == TINYGLTF_MODE_TRIANGLE_STRIP ||
                     p.mode == TINYGLTF_MODE_TRIANGLE_FAN;
    if (!triangles) return true; // lines and points: not for the renderer
    auto pos = p.attributes.find("POSITION");
    AccessorView v;
    if (pos == p.attributes.end() || !v.Open(m, pos->second) || v.components != 3) {
        error = "a mesh primitive has no readable POSITION accessor";
        return false;
    }
    // Taken before the vertices are added: the file's indices count from this primitive's first
    // vertex, and `base` moves them to their place in the shared array.
    uint32_t base = uint32_t(mesh.vertices.size());
    for (size_t i = 0; i < v.count; ++i)
        mesh.vertices.push_back(MirrorZ(Vector3(v.Get(i, 0), v.Get(i, 1), v.Get(i, 2))));
    AccessorView nv, uv;
    auto norm = p.attributes.find("NORMAL");
    if (norm != p.attributes.end() && nv.Open(m, norm->second) && nv.components == 3 && nv.count == v.count) {
        mesh.normals.resize(base);
        for (size_t i = 0; i < nv.count; ++i)
            mesh.normals.push_back(MirrorZ(Vector3(nv.Get(i, 0), nv.Get(i, 1), nv.Get(i, 2))));
    }
    auto tex = p.attributes.find("TEXCOORD_0");
    if (tex != p.attributes.end() && uv.Open(m, tex->second) && uv.components == 2 && uv.count == v.count) {
        mesh.uv.resize(base);
        // glTF's v runs down from the top of the picture and the engine's runs up, so 0.25 becomes
        // 0.75.
        for (size_t i = 0; i < uv.count; ++i) mesh.uv.push_back(Vector2(uv.Get(i, 0), 1 - uv.Get(i, 1)));
    }
    ReadExtraAttributes(m, p, mesh, base, v.count);
    SubMeshData sub{uint32_t(mesh.indices.size()), 0, p.material};
    std::vector<uint32_t> idx;
    AccessorView iv;
    if (p.indices >= 0) {
        if (!iv.Open(m, p.indices) || iv.components != 1) {
            error = "a mesh primitive has an unreadable index accessor";
            return false;
        }
        for (size_t i = 0; i < iv.count; ++i) {
            double k = iv.Get(i, 0);
            // Compared with this primitive's count and not the mesh's, because a number that is
            // too high could otherwise land on another primitive's vertices once `base` is added.
            if (k < 0 || k >= double(v.count)) {
                error = "a mesh index points past the vertices";
                return false;
            }
            idx.push_back(uint32_t(k));
        }
    } else {
        // Plain counting stands in for absent indices, so strips and fans without them take the
        // same route as indexed ones.
        for (size_t i = 0; i < v.count; ++i) idx.push_back(uint32_t(i));
    }
    if (p.mode == TINYGLTF_MODE_TRIANGLE_STRIP || p.mode == TINYGLTF_MODE_TRIANGLE_FAN)
        idx = AsTriangleList(idx, p.mode);
    // Negating z turns triangles inside out, so (a, b, c) is written as (a, c, b) to keep its
    // front face. Corners left over at the end are dropped: 7 indices make 2 triangles.
    for (size_t i = 0; i + 2 < idx.size(); i += 3) { // mirrored: swap two corners
        mesh.indices.push_back(base + idx[i]);
        mesh.indices.push_back(base + idx[i + 2]);
        mesh.indices.push_back(base + idx[i + 1]);
    }
    sub.indexCount = uint32_t(mesh.indices.size()) - sub.indexStart;
    mesh.subMeshes.push_back(sub);
    return true;
}

void ReadAnimation(const tinygltf::Model& m, const tinygltf::Animation& a, AnimationData& out) {
    out.name = a.name;
    for (const auto& ch : a.channels) {
        // A channel with a bad sampler or unreadable accessors is left out and the rest of the
        // clip is kept.
        if (ch.sampler < 0 || size_t(ch.sampler) >= a.samplers.size()) continue;
        const auto& s = a.samplers[size_t(ch.sampler)];
        AccessorView in, values;
        if (!in.Open(m, s.input) || !values.Open(m, s.output)) continue;
        ChannelData c{ch.target_node, ch.target_path, s.interpolation, {}, {}};
        for (size_t i = 0; i < in.count; ++i) c.times.push_back(float(in.Get(i, 0)));
        for (size_t i = 0; i < values.count; ++i) {
            size_t n = values.components;
            std::vector<float> v(n);
            for (size_t k = 0; k < n; ++k) v[k] = float(values.Get(i, k));
            // The same sign changes as MirrorZ and MirrorRotation; scale and morph weights are not
            // affected by the mirror. They work element by element, so in a CUBICSPLINE sampler,
            // whose output stores an in-tangent, a value and an out-tangent for each key, the
            // tangents are converted too.
            if (c.property == "translation" && n == 3) v[2] = -v[2];
            if (c.property == "rotation" && n == 4) {
                v[0] = -v[0];
                v[1] = -v[1];
            }
            // Flattened without separators: four linear rotation keys become 16 floats. A reader
            // needs the property and the interpolation to know how many belong to a key.
            c.values.insert(c.values.end(), v.begin(), v.end());
        }
        out.channels.push_back(std::move(c));
    }
}

int NodeLight(const tinygltf::Model& m, const tinygltf::Node& n) {
    auto ext = n.extensions.find("KHR_lights_punctual");
    if (ext == n.extensions.end() || !ext->second.IsObject() || !ext->second.Has("light")) return -1;
    const auto& v = ext->second.Get("light");
    // JSON may spell the index as an integer or a real number, and both are accepted. -1 stands
    // for no light, also when the index is past the file's lights, so Builder::One can index the
    // list after testing the sign alone.
    int light = v.IsInt() ? v.Get<int>() : v.IsNumber() ? int(v.GetNumberAsDouble()) : -1;
    return light >= 0 && size_t(light) < m.lights.size() ? light : -1;
}

void ReadSkins(const tinygltf::Model& m, ModelData& out) {
    const Matrix4x4 s = glm::scale(Matrix4x4(1), Vector3(1, 1, -1));
    for (const auto& skin : m.skins) {
        SkinData sd;
        AccessorView ibm;
        // Open fails for a skin that names no matrices, and the joints then keep the identity, as
        // glTF prescribes.
        bool haveIbm = ibm.Open(m, skin.inverseBindMatrices) && ibm.components == 16;
        for (size_t j = 0; j < skin.joints.size(); ++j) {
            int node = skin.joints[j];
            // A bad joint stays in the list as -1. Vertices refer to joints by position, so
            // removing one would shift the later ones onto the wrong bones.
            sd.joints.push_back(node >= 0 && size_t(node) < m.nodes.size() ? node : -1);
            Matrix4x4 mat(1);
            // The 16 floats run column by column: number 7 goes to column 1, row 3, and numbers 12
            // to 14 are the translation.
            if (haveIbm && j < ibm.count)
                for (int c = 0; c < 16; ++c) mat[c / 4][c % 4] = float(ibm.Get(j, size_t(c)));
            // Mirrored on both sides like the node matrices in ReadNodeTransform. The two have to
            // agree, or a skinned mesh would be distorted even in its bind pose.
            sd.inverseBind.push_back(s * mat * s);
        }
        out.skins.push_back(std::move(sd));
    }
}

void ReadCamerasAndLights(const tinygltf::Model& m, ModelData& out) {
    for (const auto& c : m.cameras) {
        CameraData cd;
        cd.orthographic = c.type == "orthographic";
        if (cd.orthographic) {
            cd.ymag = float(c.orthographic.ymag);
            cd.znear = float(c.orthographic.znear);
            cd.zfar = float(c.orthographic.zfar);
        } else {
            // glTF gives the angle in radians: 0.7854 becomes 45 degrees. An orthographic camera
            // has none and keeps the default.
            cd.yfov = float(glm::degrees(c.perspective.yfov));
            cd.znear = float(c.perspective.znear);
            cd.zfar = c.perspective.zfar > 0 ? float(c.perspective.zfar) : 1000.0f; // 0: unbounded
        }
        out.cameras.push_back(cd);
    }
    for (const auto& l : m.lights) {
        LightData ld;
        ld.type = l.type;
        if (l.color.size() == 3) ld.color = Vector3(l.color[0], l.color[1], l.color[2]);
        ld.intensity = float(l.intensity);
        ld.range = float(l.range);
        // Other light types keep the default cone. The angles stay in radians here; AttachLight
        // converts them.
        if (l.type == "spot") {
            ld.innerConeAngle = float(l.spot.innerConeAngle);
            ld.outerConeAngle = float(l.spot.outerConeAngle);
        }
        out.lights.push_back(ld);
    }
}

// The image a texture reference shows, noting its sampler on the image.
int TextureImage(const tinygltf::Model& m, int texture, ModelData& out) {
    // Needs `out.images` filled already, or each reference would look out of range and give -1.
    // DecodeModel copies the images before it reads materials for this reason.
    if (texture < 0 || size_t(texture) >= m.textures.size()) return -1;
    const auto& t = m.textures[size_t(texture)];
    if (t.source < 0 || size_t(t.source) >= out.images.size()) return -1;
    auto& img = out.images[size_t(t.source)];
    // Samplers belong to textures in glTF but to the image here. A wrapS of 0 marks an image
    // without one, so the first texture that names a sampler decides, and later textures sharing
    // the image do not change it.
    if (t.sampler >= 0 && size_t(t.sampler) < m.samplers.size() && !img.sampler.wrapS) {
        const auto& smp = m.samplers[size_t(t.sampler)];
        // tinygltf marks a filter that is not given with -1; it is stored as 0.
        img.sampler = {std::max(smp.minFilter, 0), std::max(smp.magFilter, 0), smp.wrapS, smp.wrapT};
    }
    return t.source;
}

// A texture reference's coordinate set (0 or 1) and KHR_texture_transform:
// uv' = translation · rotation · scale · uv in glTF's uv space, whose v runs
// the other way from the engine's (v = 1 - V), so rewritten for engine uv.
int TextureCoordinates(const tinygltf::ExtensionMap& extensions, int texCoord, UvTransformData& out) {
    const tinygltf::Value* t = Extension(extensions, "KHR_texture_transform");
    if (!t) return texCoord == 1 ? 1 : 0;
    double ox = Number(*t, "offset", 0, 0), oy = Number(*t, "offset", 1, 0), r = Number(*t, "rotation", 0, 0);
    double sx = Number(*t, "scale", 0, 1), sy = Number(*t, "scale", 1, 1), c = std::cos(r), s = std::sin(r);
    // Each row is multiplied with (u, v, 1) in engine coordinates. With offset (0.25, 0), scale
    // (0.5, 0.5) and no rotation, the rows are (0.5, 0, 0.25) and (0, 0.5, 0.5). The top edge, v =
    // 1, stays at 1, and the bottom edge, v = 0, moves to 0.5, so the upper half of the picture is
    // shown.
    out.u = Vector3(c * sx, -s * sy, ox + s * sy);
    out.v = Vector3(s * sx, c * sy, 1 - oy - c * sy);
    // The extension may name a coordinate set of its own, which overrides the texture reference's.
    return int(Number(*t, "texCoord", 0, texCoord)) == 1 ? 1 : 0;
}

MaterialData ReadMaterial(const tinygltf::Model& m, const tinygltf::Material& mat, ModelData& out) {
    // `out` is touched through TextureImage alone, which fills in image samplers. The caller names
    // and stores the returned material.
    const auto& pbr = mat.pbrMetallicRoughness;
    MaterialData md;
    if (pbr.baseColorFactor.size() == 4)
        md.baseColor =
            Vector4(pbr.baseColorFactor[0], pbr.baseColorFactor[1], pbr.baseColorFactor[2], pbr.baseColorFactor[3]);
    md.metallic = float(pbr.metallicFactor);
    md.roughness = float(pbr.roughnessFactor);
    md.baseColorImage = TextureImage(m, pbr.baseColorTexture.index, out);
    md.baseColorUv =
        TextureCoordinates(pbr.baseColorTexture.extensions, pbr.baseColorTexture.texCoord, md.baseColorTransform);
    md.metallicRoughnessImage = TextureImage(m, pbr.metallicRoughnessTexture.index, out);
    md.metallicRoughnessUv = TextureCoordinates(pbr.metallicRoughnessTexture.extensions,
                                                pbr.metallicRoughnessTexture.texCoord, md.metallicRoughnessTransform);
    md.normalImage = TextureImage(m, mat.normalTexture.index, out);
    md.normalUv = TextureCoordinates(mat.normalTexture.extensions, mat.normalTexture.texCoord, md.normalTransform);
    md.occlusionUv =
        TextureCoordinates(mat.occlusionTexture.extensions, mat.occlusionTexture.texCoord, md.occlusionTransform);
    md.emissiveUv =
        TextureCoordinates(mat.emissiveTexture.extensions, mat.emissiveTexture.texCoord, md.emissiveTransform);
    md.normalScale = float(mat.normalTexture.scale);
    md.occlusionImage = TextureImage(m, mat.occlusionTexture.index, out);
    md.occlusionStrength = float(mat.occlusionTexture.strength);
    md.emissiveImage = TextureImage(m, mat.emissiveTexture.index, out);
    if (mat.emissiveFactor.size() == 3)
        md.emissive = Vector3(mat.emissiveFactor[0], mat.emissiveFactor[1], mat.emissiveFactor[2]);
    // Has to follow the factor, which it multiplies: a factor of (1, 0.5, 0) with strength 4 gives
    // (4, 2, 0). Values above 1 are kept.
    if (const tinygltf::Value* e = Extension(mat.extensions, "KHR_materials_emissive_strength"))
        md.emissive *= float(Number(*e, "emissiveStrength", 0, 1));
    md.alphaMode = mat.alphaMode == "MASK" ? 1 : mat.alphaMode == "BLEND" ? 2 : 0;
    md.alphaCutoff = float(mat.alphaCutoff);
    md.doubleSided = mat.doubleSided;
    return md;
}

// A primitive without a material (or naming none that exists) shows glTF's
// default material: white, fully metallic, fully rough.
void UseDefaultMaterial(ModelData& out) {
    // The fallback is added when the first submesh needs it and then shared. With two materials in
    // the file it becomes number 2, and later submeshes without a material get 2 as well. It has
    // to run after the file's materials are stored, since it is appended behind them.
    int fallback = -1;
    for (auto& mesh : out.meshes)
        for (auto& sub : mesh.subMeshes) {
            if (sub.material >= 0 && size_t(sub.material) < out.materials.size()) continue;
            if (fallback < 0) {
                fallback = int(out.materials.size());
                MaterialData md;
                md.name = out.name + "_default";
                out.materials.push_back(md);
            }
            sub.material = fallback;
        }
}

void ReadNodes(const tinygltf::Model& m, ModelData& out) {
    std::vector<int> parentOf(m.nodes.size(), -1);
    for (size_t i = 0; i < m.nodes.size(); ++i) {
        const auto& n = m.nodes[i];
        NodeData node;
        node.name = n.name.empty() ? "Node" + std::to_string(i) : n.name;
        ReadNodeTransform(n, node);
        // A reference that leads nowhere becomes -1 here and in the lines below, so Builder can
        // index the lists after testing the sign alone.
        node.mesh = n.mesh >= 0 && size_t(n.mesh) < m.meshes.size() ? n.mesh : -1;
        node.skin = node.mesh >= 0 && n.skin >= 0 && size_t(n.skin) < m.skins.size() ? n.skin : -1;
        node.camera = n.camera >= 0 && size_t(n.camera) < m.cameras.size() ? n.camera : -1;
        node.light = NodeLight(m, n);
        for (double w : n.weights) node.weights.push_back(float(w));
        // A node claimed by two parents (or by itself) is kept under the first only.
        for (int c : n.children)
            if (c >= 0 && size_t(c) < m.nodes.size() && c != int(i) && parentOf[size_t(c)] < 0) {
                // The range test above means child lists hold valid indices, which MakeParts uses
                // without checking. Two nodes can still name each other: each is then the other's
                // parent, neither becomes a root, and neither is built.
                parentOf[size_t(c)] = int(i);
                node.children.push_back(c);
            }
        if (!n.extras_json_string.empty()) {
            // With the last argument false, broken JSON gives a discarded value instead of an
            // exception, and is_object is false for it. The text is there because DecodeModel asks
            // tinygltf to keep the original JSON.
            auto extras = nlohmann::json::parse(n.extras_json_string, nullptr, false);
            if (extras.is_object()) node.extras = std::move(extras);
        }
        out.nodes.push_back(std::move(node));
    }
    // The default scene if it exists, otherwise the first; without scenes, the parentless nodes
    // become the roots.
    int scene = m.defaultScene >= 0 && size_t(m.defaultScene) < m.scenes.size() ? m.defaultScene
                : m.scenes.empty()                                              ? -1
                                                                                : 0;
    if (scene >= 0) {
        // A template's root is made by the loader, so its components ride in the scene's extras.
        if (const auto& text = m.scenes[size_t(scene)].extras_json_string; !text.empty()) {
            auto extras = nlohmann::json::parse(text, nullptr, false);
            if (extras.is_object()) out.rootExtras = std::move(extras);
        }
        // A node listed as a root that is also some node's child is left to its parent, or it
        // would have two places in the hierarchy.
        for (int r : m.scenes[size_t(scene)].nodes)
            if (r >= 0 && size_t(r) < m.nodes.size() && parentOf[size_t(r)] < 0) out.roots.push_back(r);
    } else {
        for (size_t i = 0; i < m.nodes.size(); ++i)
            if (parentOf[i] < 0) out.roots.push_back(int(i));
    }
}

// The extensions this loader reads. Others a file uses are named in one
// warning and ignored; a file that requires one of them is refused.
bool SupportedExtension(const std::string& name) {
    static const char* const kSupported[] = {
        "KHR_mesh_quantization", // integer attributes: read through AccessorView
        "KHR_lights_punctual",
        "KHR_texture_transform",           // each texture's own, applied by "Standard"
        "KHR_materials_emissive_strength", // scales the emissive colour
    };
    for (const char* s : kSupported)
        if (name == s) return true;
    return false;
}

std::string Unsupported(const std::vector<std::string>& names) {
    std::vector<std::string> seen;
    std::string list;
    for (const auto& n : names) {
        // Each name is listed once however often the file repeats it: for unsupported names A, B,
        // A the result is "A, B". An empty result means there is nothing to report.
        if (SupportedExtension(n) || std::find(seen.begin(), seen.end(), n) != seen.end()) continue;
        seen.push_back(n);
        list += (list.empty() ? "" : ", ") + n;
    }
    return list;
}

// The file's "extensionsRequired", read from its JSON (a binary file's first chunk).
std::vector<std::string> RequiredExtensions(const std::string& bytes, bool binary) {
    std::string_view json = bytes;
    if (binary) {
        uint32_t length = 0;
        // A binary file has a 12-byte header, then the first chunk's length at byte 12 and its
        // type at 16, so the JSON starts at byte 20. A length larger than the data is harmless, as
        // substr stops at the end.
        if (bytes.size() < 20) return {};
        std::memcpy(&length, bytes.data() + 12, 4);
        json = std::string_view(bytes).substr(20, length);
    }
    // JSON that does not parse gives no names, and DecodeModel then reports tinygltf's own error.
    auto doc = nlohmann::json::parse(json, nullptr, false);
    std::vector<std::string> names;
    if (doc.is_object() && doc.contains("extensionsRequired") && doc["extensionsRequired"].is_array())
        for (const auto& n : doc["extensionsRequired"])
            if (n.is_string()) names.push_back(n.get<std::string>());
    return names;
}

bool CheckExtensions(const tinygltf::Model& m, std::string_view entryPath, std::string& error) {
    std::string required = Unsupported(m.extensionsRequired);
    if (!required.empty()) {
        error = "the glTF file requires extensions that are not supported: " + required;
        return false;
    }
    std::string used = Unsupported(m.extensionsUsed);
    if (!used.empty())
        Debug::LogWarning(std::string(entryPath) +
                          " uses glTF extensions that are not supported and are ignored: " + used);
    return true;
}

// ---- building (main thread) -----------------------------------------------

std::string NodePath(const ModelData& model, int node, const std::vector<int>& parentOf) {
    // Climbs from the node to its topmost ancestor, putting each name in front, to give a path
    // such as "Hips/Spine/Head". MakeParts stores it as an animation channel's target.
    std::string path;
    // Bounded: a damaged file may link parents in a ring.
    size_t steps = 0;
    for (int n = node; n >= 0 && steps++ < model.nodes.size(); n = parentOf[size_t(n)])
        path = model.nodes[size_t(n)].name + (path.empty() ? "" : "/") + path;
    return path;
}

void AddComponents(GameObject* go, const nlohmann::json& extras, const std::string& assetPath) {
    if (!extras.is_object()) return;
    // Each key is a component type and its object the fields: {"Door": {"speed": 2}} creates a
    // "Door" component and hands it {"speed": 2}. A type that is not registered costs a warning,
    // not the object.
    for (auto& [type, fields] : extras.items()) {
        if (!fields.is_object()) continue; // plain custom properties, not components
        auto component = TypeRegistry::CreateComponent(type);
        if (!component) {
            Debug::LogWarning("The referenced component " + type + " on '" + go->name() + "' in " + assetPath +
                              " is missing.");
            continue;
        }
        // Fields are read before the component is attached, so one that throws is destroyed
        // without ever having been on the object, and the remaining components still load.
        try {
            component->Deserialize(fields);
        } catch (const std::exception& e) {
            Debug::LogWarning("The component " + type + " on '" + go->name() + "' in " + assetPath +
                              " has bad fields and was left out: " + e.what());
            continue;
        }
        go->Attach(std::move(component));
    }
}

// Makes the objects of one model. One Builder serves all roots: `built` and `objects` carry over
// between calls of Node, so a skin under one root can find bones under another. The referenced
// arguments must outlive it.
struct Builder {
    const ModelData& model;
    const ModelParts& parts;
    const std::string& assetPath;
    bool asTemplate;
    // This initialiser and the next read `model`, so it has to stay declared above them.
    std::vector<bool> built = std::vector<bool>(model.nodes.size(), false);
    std::vector<GameObject*> objects = std::vector<GameObject*>(model.nodes.size(), nullptr);

    // Builds the node and its descendants, walking with an explicit stack so
    // a deep file cannot exhaust the thread's stack.
    GameObject* Node(int index, Transform* parent) {
        // Stays null when the start node was built before, for instance when a scene lists the
        // same root twice; BuildSceneRoots tests for it.
        GameObject* top = nullptr;
        std::vector<std::pair<int, Transform*>> todo{{index, parent}};
        while (!todo.empty()) {
            // Copied out of the stack, because pop_back would leave a reference dangling.
            auto [i, under] = todo.back();
            todo.pop_back();
            if (built[size_t(i)]) continue; // a cycle in a damaged file
            built[size_t(i)] = true;
            GameObject* go = One(model.nodes[size_t(i)], under);
            objects[size_t(i)] = go;
            if (!top) top = go;
            const auto& children = model.nodes[size_t(i)].children;
            // Pushed last to first, so that the first child is popped first: children 3 and 5 are
            // built in that order, each with its descendants, and siblings keep the file's order.
            for (auto c = children.rbegin(); c != children.rend(); ++c) todo.emplace_back(*c, go->transform());
        }
        return top;
    }

    GameObject* One(const NodeData& n, Transform* parent) {
        GameObject* go = asTemplate ? GameObject::CreateTemplate(n.name) : GameObject::Create(n.name);
        Transform* t = go->transform();
        if (parent) t->SetParent(parent, false);
        t->SetLocalPosition(n.position);
        t->SetLocalRotation(n.rotation);
        t->SetLocalScale(n.scale);
        if (n.mesh >= 0) AttachMesh(go, n);
        if (n.camera >= 0) AttachCamera(go, model.cameras[size_t(n.camera)]);
        if (n.light >= 0) AttachLight(go, model.lights[size_t(n.light)]);
        // Comes after the rest, so a component from the extras joins an object that already has
        // its transform, mesh, camera and light. The children do not exist yet at this point.
        AddComponents(go, n.extras, assetPath);
        return go;
    }

    void AttachMesh(GameObject* go, const NodeData& n) {
        const MeshData& md = model.meshes[size_t(n.mesh)];
        Renderer* renderer = nullptr;
        // A node may name a skin while its mesh has no joints; it then gets a plain renderer, and
        // BindSkins passes over it.
        if (n.skin >= 0 && !md.joints.empty()) {
            auto* skinned = go->AddComponent<SkinnedMeshRenderer>();
            skinned->sharedMesh = parts.meshes[size_t(n.mesh)];
            renderer = skinned;
        } else {
            go->AddComponent<MeshFilter>()->mesh = parts.meshes[size_t(n.mesh)];
            renderer = go->AddComponent<MeshRenderer>();
        }
        // Material slots follow the submeshes one for one. A material that is not there still
        // takes an empty slot, because leaving it out would move the later materials onto the
        // wrong submeshes.
        for (const auto& sub : md.subMeshes)
            renderer->materials.push_back(sub.material >= 0 && size_t(sub.material) < parts.materials.size()
                                              ? parts.materials[size_t(sub.material)]
                                              : Ref<Material>());
        if (!md.targets.empty()) go->AddComponent<MorphWeights>()->weights = n.weights;
    }

    // Components of the render layer come by name, so content does not depend on it.
    void AttachNamed(GameObject* go, const char* type, const nlohmann::json& fields) {
        auto component = TypeRegistry::CreateComponent(type);
        if (!component) {
            Debug::LogWarning("The glTF " + std::string(type) + " on '" + go->name() + "' in " + assetPath +
                              " is left out: no renderer is running.");
            return;
        }
        component->Deserialize(fields);
        go->Attach(std::move(component));
    }

    void AttachCamera(GameObject* go, const CameraData& c) {
        AttachNamed(go, "Camera",
                    {{"fieldOfView", c.yfov},
                     {"nearClipPlane", c.znear},
                     {"farClipPlane", c.zfar},
                     {"orthographic", c.orthographic},
                     {"orthographicSize", c.ymag}});
    }

    void AttachLight(GameObject* go, const LightData& l) {
        // glTF measures a cone from its centre line and in radians, while the component gets the
        // full angle in degrees: an outer angle of 0.7854 becomes 90. A range of 0 means none was
        // given, and 10 is used.
        AttachNamed(go, "Light",
                    {{"type", l.type},
                     {"color", {l.color.r, l.color.g, l.color.b}},
                     {"intensity", l.intensity},
                     {"range", l.range > 0 ? l.range : 10.0f},
                     {"spotAngle", glm::degrees(2 * l.outerConeAngle)},
                     {"innerSpotAngle", glm::degrees(2 * l.innerConeAngle)}});
    }

    // Bones are the joints' objects, known once every node is built.
    void BindSkins() {
        for (size_t i = 0; i < model.nodes.size(); ++i) {
            const NodeData& n = model.nodes[i];
            // Null for a node that no root leads to, since Node never reached it.
            auto* r = objects[i] ? objects[i]->GetComponent<SkinnedMeshRenderer>() : nullptr;
            if (!r || n.skin < 0) continue;
            // The order must follow the joint list: a vertex's joint number j selects bones[j] and
            // the matching bind pose. A joint that was not built takes a null entry to hold its
            // place.
            for (int joint : model.skins[size_t(n.skin)].joints)
                r->bones.emplace_back(joint >= 0 && objects[size_t(joint)] ? objects[size_t(joint)]->transform()
                                                                           : nullptr);
        }
    }
};

void AttachAnimations(GameObject* root, const ModelParts& parts) {
    if (parts.animations.empty()) return;
    root->AddComponent<ModelAnimations>()->clips = parts.animations;
}

} // namespace

bool DecodeModel(const std::string& bytes, std::string_view entryPath, Archive& archive, ModelData& out,
                 std::string& error) {
    tinygltf::TinyGLTF loader;
    tinygltf::Model m;
    ArchiveFs fs{&archive};
    loader.SetFsCallbacks({FsExists, FsExpand, FsRead, FsWrite, &fs});
    loader.SetImageLoader(LoadImage, nullptr);
    // Without this, the extras strings that ReadNodes parses would stay empty, and components
    // stored in the file would be lost.
    loader.SetStoreOriginalJSONForExtrasAndExtensions(true);
    std::string entry(entryPath);
    size_t slash = entry.find_last_of('/');
    // For "Assets/Scenes/Hall.glb" this is "Assets/Scenes", the folder that relative buffer and
    // image names start from.
    std::string baseDir = slash == std::string::npos ? "" : entry.substr(0, slash);
    std::string err, warn;
    auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    // The kind is told by the leading "glTF" of binary files and not by the extension; the size
    // test keeps memcmp within short input.
    bool binary = bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0;
    bool ok = binary ? loader.LoadBinaryFromMemory(&m, &err, &warn, data, unsigned(bytes.size()), baseDir)
                     : loader.LoadASCIIFromString(&m, &err, &warn, bytes.data(), unsigned(bytes.size()), baseDir);
    if (!ok) {
        // A file made for an extension we lack often fails to parse without
        // it (compressed meshes have accessors without buffer views): say so.
        if (std::string required = Unsupported(RequiredExtensions(bytes, binary)); !required.empty()) {
            error = "the glTF file requires extensions that are not supported: " + required;
            return false;
        }
        error = "the glTF file cannot be read: " + (err.empty() ? std::string("unknown error") : err);
        while (!error.empty() && error.back() == '\n') error.pop_back();
        return false;
    }
    if (!CheckExtensions(m, entryPath, error)) return false;
    // From here `out` is being filled, so after a false result it may hold part of a model and has
    // to be discarded. `out.name` must be set beforehand, as unnamed images and materials are
    // named after it.
    ReadNodes(m, out);
    for (const auto& mesh : m.meshes) {
        MeshData md;
        md.name = mesh.name;
        for (const auto& p : mesh.primitives)
            if (!ReadPrimitive(m, p, md, error)) return false;
        size_t n = md.vertices.size();
        if (!md.normals.empty()) md.normals.resize(n);
        // AppendAttribute pads up to where a primitive begins; this pads after the last one that
        // had the attribute. With 4 vertices with UVs followed by 3 without, the array grows from
        // 4 to 7. An array that no primitive filled stays empty, which marks it as absent.
        if (!md.uv.empty()) md.uv.resize(n);
        if (!md.uv2.empty()) md.uv2.resize(n);
        if (!md.colors.empty()) md.colors.resize(n, Vector4(1));
        // A primitive without tangents leaves padding (w = 0): then the
        // renderer computes them for the whole mesh instead.
        md.tangents.resize(n);
        // A mesh with no tangents at all is covered too: the resize fills the array with w = 0,
        // and it is cleared here.
        if (std::any_of(md.tangents.begin(), md.tangents.end(), [](const Vector4& t) { return t.w == 0; }))
            md.tangents.clear();
        if (!md.joints.empty()) md.joints.resize(n, glm::uvec4(0)), md.weights.resize(n, Vector4(0));
        for (auto& t : md.targets) {
            t.positions.resize(n, Vector3(0));
            if (!t.normals.empty()) t.normals.resize(n, Vector3(0));
            if (!t.tangents.empty()) t.tangents.resize(n, Vector3(0));
        }
        for (double w : mesh.weights) md.defaultWeights.push_back(float(w));
        // One weight per target: surplus weights in the file are cut and missing ones are 0.
        md.defaultWeights.resize(md.targets.size(), 0.0f);
        out.meshes.push_back(std::move(md));
    }
    for (size_t i = 0; i < m.images.size(); ++i) {
        const auto& img = m.images[i];
        // One entry for each glTF image, so positions match the file's image numbers. The sampler
        // is left empty for TextureImage to fill.
        out.images.push_back({img.name.empty() ? out.name + "_image" + std::to_string(i) : img.name,
                              img.width,
                              img.height,
                              img.image,
                              {}});
    }
    for (size_t i = 0; i < m.materials.size(); ++i) {
        MaterialData md = ReadMaterial(m, m.materials[i], out);
        md.name = m.materials[i].name.empty() ? out.name + "_material" + std::to_string(i) : m.materials[i].name;
        out.materials.push_back(std::move(md));
    }
    UseDefaultMaterial(out);
    ReadSkins(m, out);
    ReadCamerasAndLights(m, out);
    for (const auto& a : m.animations) {
        AnimationData ad;
        ReadAnimation(m, a, ad);
        out.animations.push_back(std::move(ad));
    }
    return true;
}

std::vector<Object*> ModelParts::All() const {
    std::vector<Object*> all;
    for (auto& r : meshes) all.push_back(r.Get());
    for (auto& r : materials) all.push_back(r.Get());
    for (auto& r : textures) all.push_back(r.Get());
    for (auto& r : animations) all.push_back(r.Get());
    // A Ref may give null for its object; such entries are removed, so callers get live pointers
    // only.
    std::erase(all, nullptr);
    return all;
}

namespace {

// glTF's material model in the names "Standard" reads (and keeps for story shaders).
Material* MakeMaterial(const MaterialData& md, const ModelParts& parts) {
    // The object table takes ownership here; the pointer returned at the end does not own the
    // material.
    auto* mat = ObjectTable::Adopt(std::make_unique<Material>(md.name, "Standard"));
    // Leaves the property unset when the material has no such image or the index is out of range.
    // `parts.textures` must already be complete, which MakeParts ensures.
    auto texture = [&](const char* property, int image) {
        if (image >= 0 && size_t(image) < parts.textures.size())
            mat->SetTexture(property, parts.textures[size_t(image)].Get());
    };
    mat->SetColor("_Color", md.baseColor);
    mat->SetFloat("_Metallic", md.metallic);
    // Glossiness is the inverse of roughness: 0.3 rough becomes 0.7 glossy.
    mat->SetFloat("_Glossiness", 1.0f - md.roughness);
    texture("_MainTex", md.baseColorImage);
    // Sets other than the first are named; 0 is the shader's default.
    for (auto [property, set] : {std::pair{"_MainTexUV", md.baseColorUv},
                                 {"_MetallicGlossMapUV", md.metallicRoughnessUv},
                                 {"_BumpMapUV", md.normalUv},
                                 {"_OcclusionMapUV", md.occlusionUv},
                                 {"_EmissionMapUV", md.emissiveUv}})
        if (set) mat->SetFloat(property, float(set));
    // Texture transforms as two rows each; without one the shader's identity.
    for (auto [property, t] : {std::pair{"_MainTex", &md.baseColorTransform},
                               {"_MetallicGlossMap", &md.metallicRoughnessTransform},
                               {"_BumpMap", &md.normalTransform},
                               {"_OcclusionMap", &md.occlusionTransform},
                               {"_EmissionMap", &md.emissiveTransform}})
        if (!t->identity()) {
            // The row's three numbers go in x, y and z; w is unused and 0.
            mat->SetVector(std::string(property) + "UVRowU", Vector4(t->u, 0));
            mat->SetVector(std::string(property) + "UVRowV", Vector4(t->v, 0));
        }
    texture("_MetallicGlossMap", md.metallicRoughnessImage);
    texture("_BumpMap", md.normalImage);
    if (md.normalImage >= 0) mat->SetFloat("_BumpScale", md.normalScale);
    texture("_OcclusionMap", md.occlusionImage);
    if (md.occlusionImage >= 0) mat->SetFloat("_OcclusionStrength", md.occlusionStrength);
    texture("_EmissionMap", md.emissiveImage);
    mat->SetColor("_EmissionColor", Vector4(md.emissive, 1));
    mat->SetFloat("_Mode", float(md.alphaMode));
    if (md.alphaMode == 1) mat->SetFloat("_Cutoff", md.alphaCutoff);
    mat->SetFloat("_Cull", md.doubleSided ? 0.0f : 2.0f);
    return mat;
}

// The bind poses of the first skin that deforms each mesh.
std::vector<const SkinData*> SkinOfMesh(const ModelData& model) {
    // The pointers lead into `model.skins`, so they hold only while the model is alive and
    // unchanged. A mesh that no skinned node uses stays null.
    std::vector<const SkinData*> of(model.meshes.size(), nullptr);
    for (const auto& n : model.nodes)
        if (n.mesh >= 0 && n.skin >= 0 && !of[size_t(n.mesh)]) of[size_t(n.mesh)] = &model.skins[size_t(n.skin)];
    return of;
}

Mesh* MakeMesh(const MeshData& md, const SkinData* skin) {
    auto* mesh = ObjectTable::Adopt(std::make_unique<Mesh>(md.name));
    mesh->vertices = md.vertices;
    mesh->normals = md.normals;
    mesh->uv = md.uv;
    mesh->uv2 = md.uv2;
    mesh->colors = md.colors;
    if (md.tangents.size() == md.vertices.size()) mesh->tangents = md.tangents;
    mesh->indices = md.indices;
    // Runs once vertices and indices are in place, since the normals are worked out from the
    // triangles.
    if (mesh->normals.empty()) mesh->RecalculateNormals(); // glTF asks for them when a file has none
    // The renderer holds one material per submesh, in order.
    for (const auto& s : md.subMeshes)
        mesh->subMeshes.push_back({s.indexStart, s.indexCount, int(mesh->subMeshes.size())});
    for (size_t t = 0; t < md.targets.size(); ++t)
        mesh->blendShapes.push_back(
            {"target" + std::to_string(t), md.targets[t].positions, md.targets[t].normals, md.targets[t].tangents});
    mesh->defaultWeights = md.defaultWeights;
    // Indices, weights and bind poses are all set before NormalizeSkin, which needs the three
    // together to find joints out of range.
    if (skin && !md.joints.empty()) {
        mesh->boneIndices = md.joints;
        mesh->boneWeights = md.weights;
        mesh->bindposes = skin->inverseBind;
        if (size_t fixed = mesh->NormalizeSkin())
            Debug::LogWarning("Mesh '" + md.name + "': " + std::to_string(fixed) +
                              " vertices had joints out of range or weights not summing to 1; they were normalised.");
    }
    return mesh;
}

} // namespace

ModelParts MakeParts(const ModelData& model) {
    ModelParts parts;
    for (const auto& img : model.images) {
        // Textures are made first, because MakeMaterial looks them up by image index.
        auto* tex = ObjectTable::Adopt(std::make_unique<Texture2D>(img.name, img.width, img.height, img.pixels));
        tex->minFilter = img.sampler.minFilter;
        tex->magFilter = img.sampler.magFilter;
        tex->wrapS = img.sampler.wrapS;
        tex->wrapT = img.sampler.wrapT;
        parts.textures.emplace_back(tex);
    }
    for (const auto& md : model.materials) parts.materials.emplace_back(MakeMaterial(md, parts));
    auto skins = SkinOfMesh(model);
    for (size_t i = 0; i < model.meshes.size(); ++i) parts.meshes.emplace_back(MakeMesh(model.meshes[i], skins[i]));
    std::vector<int> parentOf(model.nodes.size(), -1);
    // Rebuilt from the child lists. ReadNodes gives each child a single parent, so no entry is
    // overwritten.
    for (size_t i = 0; i < model.nodes.size(); ++i)
        for (int c : model.nodes[i].children) parentOf[size_t(c)] = int(i);
    for (const auto& ad : model.animations) {
        auto* clip = ObjectTable::Adopt(std::make_unique<ModelAnimation>(ad.name));
        for (const auto& c : ad.channels) {
            std::string target =
                c.node >= 0 && size_t(c.node) < model.nodes.size() ? NodePath(model, c.node, parentOf) : "";
            clip->channels.push_back({target, c.property, c.interpolation, c.times, c.values});
            // The clip is as long as its longest channel, taking the last key time of each:
            // channels ending at 1.5 and 2 seconds give 2.
            if (!c.times.empty()) clip->length = std::max(clip->length, c.times.back());
        }
        parts.animations.emplace_back(clip);
    }
    return parts;
}

GameObject* BuildTemplate(const ModelData& model, const ModelParts& parts, const std::string& assetPath) {
    RegisterTypes();
    GameObject* root = GameObject::CreateTemplate(model.name);
    Builder b{model, parts, assetPath, true};
    for (int r : model.roots) b.Node(r, root->transform());
    // Waits until all roots are built, as a skin's joints may lie under a later root than its
    // mesh.
    b.BindSkins();
    AttachAnimations(root, parts);
    AddComponents(root, model.rootExtras, assetPath);
    return root;
}

void BuildSceneRoots(const ModelData& model, const ModelParts& parts, const std::string& assetPath) {
    RegisterTypes();
    Builder b{model, parts, assetPath, false};
    // A scene has no common root object, so the clips go on the first root. Node can return null
    // here, for a root already built.
    for (int r : model.roots)
        if (GameObject* go = b.Node(r, nullptr); go && r == model.roots.front()) AttachAnimations(go, parts);
    b.BindSkins();
}

void RegisterTypes() {
    // MeshFilter stands for the whole group: once it is registered, later calls return at once, so
    // each build can call this freely.
    if (TypeRegistry::Find<MeshFilter>()) return;
    const std::vector<std::string> bases{"Engine.Component", "Engine.Object"};
    TypeRegistry::Register<MeshFilter>(
        {.module = "Engine", .name = "MeshFilter", .fullName = "Engine.MeshFilter", .bases = bases});
    TypeRegistry::Register<MeshRenderer>(
        {.module = "Engine", .name = "MeshRenderer", .fullName = "Engine.MeshRenderer", .bases = bases});
    // Tested by itself because this type may already be registered even when MeshFilter is not.
    if (!TypeRegistry::Find<MorphWeights>())
        TypeRegistry::Register<MorphWeights>(
            {.module = "Engine", .name = "MorphWeights", .fullName = "Engine.MorphWeights", .bases = bases});
    TypeRegistry::Register<SkinnedMeshRenderer>({.module = "Engine",
                                                 .name = "SkinnedMeshRenderer",
                                                 .fullName = "Engine.SkinnedMeshRenderer",
                                                 .bases = {"Engine.Renderer", "Engine.Component", "Engine.Object"}});
    TypeRegistry::Register<ModelAnimations>(
        {.module = "Engine", .name = "ModelAnimations", .fullName = "Engine.ModelAnimations", .bases = bases});
}

} // namespace Engine::Content
