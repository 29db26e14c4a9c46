// glTF reading beyond the basics: sparse accessors, node matrices against
// their translation/rotation/scale, and extensions used or required.
#include "ContentFixture.h"
#include "engine/core/GameObject.h"
#include "engine/core/Physics.h"

#include <glm/gtc/epsilon.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

using namespace Engine;
using namespace Parlor::Testing;

namespace {

// Builds small glTF documents as text, packs them into a bundle and checks what the loader makes
// of them. Gltf() wraps a byte buffer in a one-mesh document, SparseModel() and PoseModel() fill
// in particular cases, and the fixture's Open() and MeshOf() lead from the archive to the loaded
// mesh. Positions and normals are expected with z negated against the file, because loading
// mirrors glTF space into engine space. Vectors are compared per component within 1e-4, which
// absorbs float rounding and the decimal text.
bool Near(const Vector3& a, const Vector3& b) { return glm::all(glm::epsilonEqual(a, b, 1e-4f)); }

// A one-mesh glTF file over `buffer`; `top` adds top-level members.
std::string Gltf(const std::string& buffer, const std::string& attributes, const std::string& accessors,
                 const std::string& views, const std::string& top = "") {
    // `top` is pasted in front of another member, so a non-empty one has to end in a comma. The
    // node must keep the name "Node", which MeshOf() looks up. byteLength counts the raw bytes,
    // not the longer base64 text: 36 bytes are 48 characters there.
    return R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],)" + top +
           R"( "nodes": [{"name": "Node", "mesh": 0}],
 "meshes": [{"primitives": [{"attributes": {)" +
           attributes + R"(}}]}],
 "accessors": [)" +
           accessors + R"(], "bufferViews": [)" + views + R"(],
 "buffers": [{"byteLength": )" +
           std::to_string(buffer.size()) + R"(, "uri": "data:application/octet-stream;base64,)" + Base64(buffer) +
           R"("}]})";
}

// Three positions (0,0,0) (1,0,0) (0,1,0); a sparse substitute for vertex
// `index` (0,1,1); and three sparse normals (0,0,1) over no buffer view.
std::string SparseModel(uint16_t index) {
    // The byte ranges noted beside the loops are repeated by hand in the buffer views below.
    // Inserting or resizing a block shifts the offset of each later view.
    std::string b;
    for (float f : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) Put(b, f); // 0..36
    // The index view covers only the first two bytes; the second value is padding, so that the
    // floats after it start at 40, a multiple of their size as glTF demands.
    Put(b, index), Put(b, uint16_t(0));                                      // 36..40
    for (float f : {0.f, 1.f, 1.f}) Put(b, f);                               // 40..52
    // Three one-byte indices name all three normals; the fourth byte pads the block so that the
    // next floats start at 56.
    for (uint8_t i : {0, 1, 2, 0}) Put(b, i);                                // 52..56
    for (int k = 0; k < 3; ++k)
        for (float f : {0.f, 0.f, 1.f}) Put(b, f); // 56..92
    // Component types are 5126 for float, 5123 for unsigned short and 5121 for unsigned byte, and
    // must match the types put into the buffer. The normals' accessor has no bufferView, so its
    // base values are zeros and what it yields comes from the sparse part alone.
    return Gltf(b, R"("POSITION": 0, "NORMAL": 1)",
                R"({"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                    "sparse": {"count": 1, "indices": {"bufferView": 1, "componentType": 5123},
                               "values": {"bufferView": 2}}},
                   {"componentType": 5126, "count": 3, "type": "VEC3",
                    "sparse": {"count": 3, "indices": {"bufferView": 3, "componentType": 5121},
                               "values": {"bufferView": 4}}})",
                R"({"buffer": 0, "byteOffset": 0, "byteLength": 36}, {"buffer": 0, "byteOffset": 36, "byteLength": 2},
                   {"buffer": 0, "byteOffset": 40, "byteLength": 12}, {"buffer": 0, "byteOffset": 52, "byteLength": 3},
                   {"buffer": 0, "byteOffset": 56, "byteLength": 36})");
}

// Nodes "Trs" and "Matrix" with the same pose, written both ways (glTF space).
std::string PoseModel(Vector3 t, float yawDegrees, Vector3 s) {
    // Scale applies first, then the turn, then the move, the order glTF gives the three separate
    // properties. Reversing turn and scale would show at 90 degrees with scale (2, 3, 4): the x
    // and z scales would come out swapped.
    glm::dmat4 m = glm::translate(glm::dmat4(1), glm::dvec3(t)) *
                   glm::rotate(glm::dmat4(1), glm::radians(double(yawDegrees)), glm::dvec3(0, 1, 0)) *
                   glm::scale(glm::dmat4(1), glm::dvec3(s));
    std::string matrix;
    // glm stores columns one after the other, which is also glTF's matrix order, so the
    // translation lands in elements 12 to 14. std::to_string keeps six decimals, well inside the
    // tolerance of Near().
    for (int i = 0; i < 16; ++i) matrix += (i ? "," : "") + std::to_string(glm::value_ptr(m)[i]);
    // Same angle and axis as in the matrix. glTF wants the quaternion as x, y, z, w: a yaw of 90
    // degrees is written as about 0, 0.707, 0, 0.707.
    glm::dquat q = glm::angleAxis(glm::radians(double(yawDegrees)), glm::dvec3(0, 1, 0));
    auto v3 = [](Vector3 v) {
        return "[" + std::to_string(v.x) + "," + std::to_string(v.y) + "," + std::to_string(v.z) + "]";
    };
    return R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0, 1]}], "nodes": [
      {"name": "Trs", "translation": )" +
           v3(t) + R"(, "rotation": [)" + std::to_string(q.x) + "," + std::to_string(q.y) + "," + std::to_string(q.z) +
           "," + std::to_string(q.w) + R"(], "scale": )" + v3(s) + R"(},
      {"name": "Matrix", "matrix": [)" +
           matrix + "]}]}";
}

class Gltfs : public ContentFixture {
protected:
    AssetBundle* Open(const std::vector<Entry>& entries) { return AssetBundle::LoadFromFile(Bundle("g.zip", entries)); }
    // Gives null when any link is missing (root, node, filter or mesh), so a test needs a single
    // assertion after a load.
    static const Mesh* MeshOf(GameObject* root) {
        Transform* node = root ? root->transform()->Find("Node") : nullptr;
        auto* filter = node ? node->GetComponent<MeshFilter>() : nullptr;
        return filter ? filter->mesh.Get() : nullptr;
    }
};

} // namespace

TEST_F(Gltfs, SparseAccessorsSubstituteTheirValues) {
    // The accessor has three elements: index 2 is the last valid one, while 7 lies past the end.
    // Both files share a bundle, which must still open, since the bad one is refused only when it
    // is loaded.
    AssetBundle* b = Open({{"A/Sparse.gltf", SparseModel(2)}, {"A/Bad.gltf", SparseModel(7)}});
    ASSERT_NE(b, nullptr);
    const Mesh* mesh = MeshOf(b->LoadAsset<GameObject>("A/Sparse.gltf"));
    ASSERT_NE(mesh, nullptr) << "sparse positions load";
    ASSERT_EQ(mesh->vertices.size(), 3u);
    EXPECT_TRUE(Near(mesh->vertices[0], {0, 0, 0}));
    EXPECT_TRUE(Near(mesh->vertices[1], {1, 0, 0})) << "untouched values come from the base view";
    // The file's (0,1,1) replaces the base value (0,1,0). The nonzero z proves both steps: without
    // the substitute it would be 0, without the mirroring +1.
    EXPECT_TRUE(Near(mesh->vertices[2], {0, 1, -1})) << "the substitute, mirrored into engine space";
    ASSERT_EQ(mesh->normals.size(), 3u) << "sparse normals over no buffer view are kept";
    for (const Vector3& n : mesh->normals) EXPECT_TRUE(Near(n, {0, 0, -1}));

    // Loaded through a request because that carries the error text, which has to name the
    // attribute at fault.
    auto req = b->LoadAssetAsync<GameObject>("A/Bad.gltf");
    EXPECT_EQ(req->WaitForCompletion(), nullptr) << "a substitute past the accessor's end refuses the file";
    EXPECT_NE(req->error.find("POSITION"), std::string::npos) << req->error;
}

TEST_F(Gltfs, NodeMatricesGiveTheSamePoseAsTranslationRotationScale) {
    // The cases cover a turn with uneven scale, a plain turn at the origin, and a yaw past the
    // half turn: at 200 degrees the quaternion's w is cos(100°), about -0.17, so a negative w is
    // read too.
    struct Case {
        Vector3 t;
        float yaw;
        Vector3 s;
    } cases[] = {{{1, 2, 3}, 90, {2, 3, 4}}, {{0, 0, 0}, 30, {1, 1, 1}}, {{-1, 5, 2}, 200, {0.5f, 2, 1}}};
    int n = 0;
    for (const Case& c : cases) {
        std::string name = "A/Pose" + std::to_string(n++) + ".gltf";
        SCOPED_TRACE(name);
        AssetBundle* b = Open({{name, PoseModel(c.t, c.yaw, c.s)}});
        ASSERT_NE(b, nullptr);
        GameObject* root = b->LoadAsset<GameObject>(name);
        ASSERT_NE(root, nullptr);
        Transform* trs = root->transform()->Find("Trs");
        Transform* mat = root->transform()->Find("Matrix");
        ASSERT_TRUE(trs && mat);
        EXPECT_TRUE(Near(mat->localPosition(), trs->localPosition()));
        EXPECT_TRUE(Near(mat->localScale(), trs->localScale()));
        // Rotations are compared by what they do to a vector, because q and -q are the same
        // rotation with different components. The probe lies off the axes; one along y would not
        // move under any yaw.
        Vector3 probe(0.3f, -0.7f, 1.1f);
        EXPECT_TRUE(Near(mat->localRotation() * probe, trs->localRotation() * probe));
        // Lets go of this bundle before the next round uses the archive name "g.zip" again.
        b->Unload(true);
    }
}

TEST_F(Gltfs, ExtensionsWeDoNotReadWarnOrRefuse) {
    std::string b;
    for (float f : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) Put(b, f);
    // The three files hold the same triangle and differ only in `top`, so a different outcome can
    // come only from the extension lists.
    auto file = [&](const std::string& top) {
        return Gltf(b, R"("POSITION": 0)", R"({"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3"})",
                    R"({"buffer": 0, "byteLength": 36})", top);
    };
    AssetBundle* bundle =
        Open({{"A/Used.gltf", file(R"("extensionsUsed": ["EXT_fancy_gloss", "KHR_mesh_quantization"],)")},
              {"A/Required.gltf", file(R"("extensionsUsed": ["EXT_meshopt_compression"],
                                          "extensionsRequired": ["EXT_meshopt_compression"],)")},
              {"A/Known.gltf", file(R"("extensionsRequired": ["KHR_mesh_quantization"],)")}});
    ASSERT_NE(bundle, nullptr);
    EXPECT_NE(bundle->LoadAsset<GameObject>("A/Used.gltf"), nullptr);
    Step(); // decoding logs on a worker: the line is raised on the main thread in the next frame
    EXPECT_EQ(log.Count("EXT_fancy_gloss"), 1) << "one warning naming the extension";
    EXPECT_EQ(log.Count("KHR_mesh_quantization"), 0) << "extensions we read are not named";

    auto req = bundle->LoadAssetAsync<GameObject>("A/Required.gltf");
    EXPECT_EQ(req->WaitForCompletion(), nullptr);
    EXPECT_NE(req->error.find("EXT_meshopt_compression"), std::string::npos) << req->error;
    // Requiring an extension the loader reads is no obstacle, even though this file's data is
    // plain floats.
    EXPECT_NE(bundle->LoadAsset<GameObject>("A/Known.gltf"), nullptr);
}

TEST_F(Gltfs, TheScenesExtrasGiveTheTemplatesRootItsComponents) {
    // The key "BoxCollider" in the scene's extras names a component and its object holds the
    // values; "note" is a plain string and must not stop the load.
    const std::string model = R"({"asset": {"version": "2.0"}, "scene": 0,
      "scenes": [{"nodes": [0], "extras": {"BoxCollider": {"center": [0, 1, 0], "size": [1, 2, 3]}, "note": "plain"}}],
      "nodes": [{"name": "Dummy"}]})";
    AssetBundle* b = Open({{"Roles/hero.gltf", model}});
    ASSERT_NE(b, nullptr);
    GameObject* hero = b->LoadAsset<GameObject>("Roles/hero.gltf");
    ASSERT_NE(hero, nullptr);
    // The root is named after the file, without folder and ending.
    EXPECT_EQ(hero->name(), "hero");
    auto* box = hero->GetComponent<Engine::BoxCollider>();
    ASSERT_NE(box, nullptr) << "on the root the loader makes, not on a node";
    EXPECT_TRUE(Near(box->size, {1, 2, 3}));
    EXPECT_EQ(hero->transform()->Find("Dummy")->GetComponent<Engine::BoxCollider>(), nullptr);
    // A copy made from the template has to carry the component along.
    GameObject* copy = Instantiate(hero);
    EXPECT_NE(copy->GetComponent<Engine::BoxCollider>(), nullptr);
}

// A triangle mapped the usual way (u along +x, v down the picture) with
// tangents (1, 0, 0, 1): mirrored into engine space they keep pointing along
// +u and change handedness, and agree with the tangents the engine computes.
TEST_F(Gltfs, FileTangentsAgreeWithComputedOnes) {
    std::string b;
    for (float f : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) Put(b, f); // 0..36 positions
    for (int k = 0; k < 3; ++k)
        for (float f : {0.f, 0.f, 1.f}) Put(b, f);            // 36..72 normals
    // Picture v runs downward, so the corner at y = 1 gets v = 0 and the two at y = 0 get v = 1.
    for (float f : {0.f, 1.f, 1.f, 1.f, 0.f, 0.f}) Put(b, f); // 72..96 texture coordinates
    for (int k = 0; k < 3; ++k)
        for (float f : {1.f, 0.f, 0.f, 1.f}) Put(b, f); // 96..144 tangents
    std::string model = Gltf(b, R"("POSITION": 0, "NORMAL": 1, "TEXCOORD_0": 2, "TANGENT": 3)",
                             R"({"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3"},
                                {"bufferView": 1, "componentType": 5126, "count": 3, "type": "VEC3"},
                                {"bufferView": 2, "componentType": 5126, "count": 3, "type": "VEC2"},
                                {"bufferView": 3, "componentType": 5126, "count": 3, "type": "VEC4"})",
                             R"({"buffer": 0, "byteOffset": 0, "byteLength": 36},
                                {"buffer": 0, "byteOffset": 36, "byteLength": 36},
                                {"buffer": 0, "byteOffset": 72, "byteLength": 24},
                                {"buffer": 0, "byteOffset": 96, "byteLength": 48})");
    AssetBundle* bundle = Open({{"A/T.gltf", model}});
    ASSERT_NE(bundle, nullptr);
    const Mesh* mesh = MeshOf(bundle->LoadAsset<GameObject>("A/T.gltf"));
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->tangents.size(), 3u);
    // Takes the loaded, already mirrored data, so the engine computes its tangents in the same
    // space and with the same triangle order as the ones from the file.
    Mesh computed("computed");
    computed.vertices = mesh->vertices;
    computed.normals = mesh->normals;
    computed.uv = mesh->uv;
    computed.indices = mesh->indices;
    computed.RecalculateTangents();
    ASSERT_EQ(computed.tangents.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(Near(Vector3(mesh->tangents[i]), {1, 0, 0}));
        // Handedness flips with the normal. In the file cross((0,0,1), (1,0,0)) is +y with w = 1;
        // mirrored, cross((0,0,-1), (1,0,0)) is -y, so w = -1 keeps the bitangent on +y.
        EXPECT_EQ(mesh->tangents[i].w, -1.0f);
        EXPECT_TRUE(Near(Vector3(computed.tangents[i]), Vector3(mesh->tangents[i])));
        EXPECT_EQ(computed.tangents[i].w, mesh->tangents[i].w) << i;
    }
}
