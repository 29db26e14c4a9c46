// glTF content on screen: skins, cameras, lights, vertex colours, morph targets, material flags.
#include "RenderFixture.h"

#include "engine/content/AssetBundle.h"
#include "engine/content/ContentFixture.h"
#include "engine/core/MorphWeights.h"

using namespace Engine;
using namespace Engine::Render;
using Parlor::Testing::RenderFixture;

namespace {

// Builds the binary buffer and the accessor list of a glTF file.
struct GltfBuffer {
    std::string bytes;
    nlohmann::json views = nlohmann::json::array(), accessors = nlohmann::json::array();
    template <class T>
    int Add(const std::vector<T>& values, const char* type, int componentType, size_t components) {
        views.push_back({{"buffer", 0}, {"byteOffset", bytes.size()}, {"byteLength", values.size() * sizeof(T)}});
        for (T v : values) Parlor::Testing::Put(bytes, v);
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
std::string SkinnedScene(uint16_t headJoint = 1) {
    GltfBuffer b;
    const float h = 0.25f;
    int pos = b.Add<float>({-h, -h, 0, h, -h, 0, h, h, 0, -h, h, 0}, "VEC3", 5126, 3);
    int idx = b.Add<uint16_t>({0, 1, 2, 0, 2, 3}, "SCALAR", 5123, 1);
    int col = b.Add<float>({1, .5f, .25f, 1, 1, .5f, .25f, 1, 1, .5f, .25f, 1, 1, .5f, .25f, 1}, "VEC4", 5126, 4);
    int joints = b.Add<uint16_t>({0, 0, 0, 0, 0, 0, 0, 0, headJoint, 0, 0, 0, headJoint, 0, 0, 0}, "VEC4", 5123, 4);
    int weights = b.Add<float>({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4", 5126, 4);
    int morph = b.Add<float>({.5f, 0, 0, .5f, 0, 0, .5f, 0, 0, .5f, 0, 0}, "VEC3", 5126, 3);
    int ibm = b.Add<float>({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1,  //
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
        {"cameras", {{{"type", "orthographic"}, {"orthographic", {{"xmag", 1}, {"ymag", 1}, {"znear", 0.1}, {"zfar", 100}}}}}},
        {"skins", {{{"joints", {3, 4}}, {"inverseBindMatrices", ibm}}}},
        {"meshes",
         {{{"weights", {0}},
           {"primitives",
            {{{"attributes", {{"POSITION", pos}, {"COLOR_0", col}, {"JOINTS_0", joints}, {"WEIGHTS_0", weights}}},
              {"indices", idx},
              {"material", 0},
              {"targets", {{{"POSITION", morph}}}}}}}}}},
        {"materials", {{{"name", "Skin"}, {"doubleSided", true}, {"alphaMode", "MASK"}}}},
        {"accessors", b.accessors},
        {"bufferViews", b.views},
        {"buffers",
         {{{"byteLength", b.bytes.size()},
           {"uri", "data:application/octet-stream;base64," + Parlor::Testing::Base64(b.bytes)}}}}};
    return doc.dump();
}

class Gltf : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        Content::Install();
    }
    GameObject* Load(const std::string& gltf) {
        auto path = temp / "scene.zip";
        Parlor::Testing::WriteFile(path, Parlor::Testing::MakeZip(temp / "scratch", {{"Assets/Scene.gltf", gltf}}));
        AssetBundle* bundle = AssetBundle::LoadFromFile(path.string());
        EXPECT_NE(bundle, nullptr);
        auto* root = bundle ? bundle->LoadAsset<GameObject>("Assets/Scene.gltf") : nullptr;
        EXPECT_NE(root, nullptr);
        return root ? Instantiate(root) : nullptr;
    }
};

TEST_F(Gltf, SkinnedSceneBringsItsCameraLightAndColours) {
    GameObject* scene = Load(SkinnedScene());
    ASSERT_NE(scene, nullptr);
    Camera* cam = Camera::main();
    ASSERT_NE(cam, nullptr) << "the glTF camera is the main camera";
    EXPECT_TRUE(cam->orthographic);
    EXPECT_FLOAT_EQ(cam->orthographicSize, 1);
    Frame();
    // Colour (1, .5, .25) lit by ambient .25 plus the light's .5.
    EXPECT_TRUE(At(32, 24).Near({191, 96, 48, 255})) << At(32, 24);
    EXPECT_TRUE(At(32 + 12, 24).Near({48, 77, 120, 255})) << At(44, 24) << ": the default background";

    Transform* hips = scene->transform()->Find("Hips");
    ASSERT_NE(hips, nullptr);
    hips->SetPosition({0.5f, 0, 0});
    Frame();
    EXPECT_FALSE(At(32, 24).r > 100) << "the skin follows the joint";
    EXPECT_TRUE(At(44, 24).r > 100);
    hips->SetPosition({0, 0, 0});

    auto* body = scene->transform()->Find("Body")->gameObject();
    ASSERT_NE(body->GetComponent<MorphWeights>(), nullptr);
    body->GetComponent<MorphWeights>()->weights = {-1}; // the target moves +x; -1 moves -x
    Frame();
    EXPECT_TRUE(At(20, 24).r > 100);
    EXPECT_FALSE(At(32, 24).r > 100);
    body->GetComponent<MorphWeights>()->weights = {0};

    // Double-sided: seen from behind it still draws.
    hips->SetEulerAngles({0, 180, 0});
    Frame();
    EXPECT_TRUE(At(32, 24).r > 30) << At(32, 24);
}

TEST_F(Gltf, JointsOutOfRangeLoadNormalised) {
    GameObject* scene = Load(SkinnedScene(7)); // the skin has two joints
    ASSERT_NE(scene, nullptr);
    EXPECT_TRUE(log.Contains("2 vertices had joints out of range or weights not summing to 1; they were normalised"));
    Frame();
    EXPECT_TRUE(At(32, 24).r > 100) << At(32, 24);
}

TEST_F(Gltf, MaterialFlagsBecomeProperties) {
    GameObject* scene = Load(SkinnedScene());
    ASSERT_NE(scene, nullptr);
    auto* r = scene->transform()->Find("Body")->GetComponent<SkinnedMeshRenderer>();
    ASSERT_NE(r, nullptr);
    Material* m = r->sharedMaterial();
    ASSERT_NE(m, nullptr);
    EXPECT_FLOAT_EQ(m->GetFloat("_Mode"), 1);     // mask
    EXPECT_FLOAT_EQ(m->GetFloat("_Cutoff"), 0.5f);
    EXPECT_FLOAT_EQ(m->GetFloat("_Cull"), 0);     // double-sided
    EXPECT_EQ(r->bones.size(), 2u);
    EXPECT_EQ(r->bones[1]->gameObject()->name(), "Head");
    EXPECT_EQ(r->sharedMesh->colors.size(), 4u);
    EXPECT_EQ(r->sharedMesh->defaultWeights, std::vector<float>{0});
}

} // namespace
