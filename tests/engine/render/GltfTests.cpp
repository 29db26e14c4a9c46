// glTF content on screen: skins, cameras, lights, vertex colours, morph targets, material flags.
#include "RenderFixture.h"

#include "SkinnedGltf.h"
#include "engine/content/AssetBundle.h"
#include "engine/content/ContentFixture.h"
#include "engine/core/MorphWeights.h"

using namespace Engine;
using namespace Engine::Render;
using Parlor::Testing::RenderFixture;

using Parlor::Testing::SkinnedScene;

namespace {

// Adds bundle loading to the render fixture, so a glTF text can go through a zip and an asset
// bundle to the screen.
class Gltf : public RenderFixture {
protected:
    // The base SetUp goes first because it starts the engine and the GL device.
    void SetUp() override {
        RenderFixture::SetUp();
        Content::Install();
    }
    // Returns an instance of the loaded root, not the asset itself, so tests can move its joints
    // freely. On failure it records the error and returns null, so callers assert on the result
    // before using it. Each call writes to the same scene.zip.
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
    // The view is 2 units high on 48 pixels, or 24 pixels per unit, so x = 44 lies half a unit
    // right of the centre, beyond the body's edge.
    EXPECT_TRUE(At(32 + 12, 24).Near({48, 77, 120, 255})) << At(44, 24) << ": the default background";

    Transform* hips = scene->transform()->Find("Hips");
    ASSERT_NE(hips, nullptr);
    // Half a unit is 12 pixels, which moves the body from x = 32 to x = 44.
    hips->SetPosition({0.5f, 0, 0});
    Frame();
    // The lit body has red 191 and the background 48, so a threshold of 100 separates them.
    EXPECT_FALSE(At(32, 24).r > 100) << "the skin follows the joint";
    EXPECT_TRUE(At(44, 24).r > 100);
    // Back to rest, so that the next shift comes from the morph target alone.
    hips->SetPosition({0, 0, 0});

    auto* body = scene->transform()->Find("Body")->gameObject();
    ASSERT_NE(body->GetComponent<MorphWeights>(), nullptr);
    // The body should now appear 12 pixels left of the centre, at x = 20.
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

// With two joints the valid indices are 0 and 1, so 7 is out of range. Such a file still loads,
// with a warning that counts the affected vertices, and the body is still drawn at the centre.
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
    // sharedMaterial() reads the material as loaded; GetMaterial() would give this renderer its
    // own copy.
    Material* m = r->sharedMaterial();
    ASSERT_NE(m, nullptr);
    EXPECT_FLOAT_EQ(m->GetFloat("_Mode"), 1); // mask
    EXPECT_FLOAT_EQ(m->GetFloat("_Cutoff"), 0.5f);
    EXPECT_FLOAT_EQ(m->GetFloat("_Cull"), 0); // double-sided
    EXPECT_EQ(r->bones.size(), 2u);
    // The order of bones matters, because the joint indices stored in the vertices point into this
    // list.
    EXPECT_EQ(r->bones[1]->gameObject()->name(), "Head");
    EXPECT_EQ(r->sharedMesh->colors.size(), 4u);
    EXPECT_EQ(r->sharedMesh->defaultWeights, std::vector<float>{0});
}

// Story shaders come from the loaded bundles, by their "name" or file name;
// a material names them and their property defaults apply.
TEST_F(Gltf, StoryShadersAreFoundInLoadedBundles) {
    // The fragment shader outputs _Tint and nothing else. The material never sets it, so a green
    // quad proves that the default from the file was applied.
    const char* tint = R"({"name": "Story/Tint", "properties": {"_Tint": [0, 1, 0, 1]}, "passes": [{
        "vertex": "in vec3 _Vertex; uniform mat4 _ObjectToWorld; uniform mat4 _MatrixVP;\nvoid main() { gl_Position = _MatrixVP * _ObjectToWorld * vec4(_Vertex, 1.0); }",
        "fragment": "uniform vec4 _Tint; out vec4 fragColor;\nvoid main() { fragColor = _Tint; }"}]})";
    auto path = temp / "shaders.zip";
    // Bad.shader.json holds a lone brace and so has no readable name; the material can reach it
    // only through its file name.
    Parlor::Testing::WriteFile(path,
                               Parlor::Testing::MakeZip(temp / "scratch", {{"Assets/Shaders/Tint.shader.json", tint},
                                                                           {"Assets/Shaders/Bad.shader.json", "{"}}));
    ASSERT_NE(AssetBundle::LoadFromFile(path.string()), nullptr);
    MakeCamera();
    // Quads centred at -0.5 and 0.5 land 12 pixels either side of x = 32, hence the samples at 20
    // and 44.
    MakeQuad(MakeMaterial("Story/Tint", {1, 1, 1, 1}), {-0.5f, 0, 0}, 0.5f);
    MakeQuad(MakeMaterial("Bad", {1, 1, 1, 1}), {0.5f, 0, 0}, 0.5f);
    Frame();
    // A second frame gives the error a chance to be logged again, which the count of 1 below rules
    // out.
    Frame();
    EXPECT_TRUE(At(20, 24).Near({0, 255, 0, 255})) << At(20, 24);
    EXPECT_TRUE(At(44, 24).Near({255, 0, 255, 255})) << At(44, 24);
    EXPECT_EQ(log.Count("Shader Assets/Shaders/Bad.shader.json is not a JSON object."), 1)
        << "said once, not per frame";
}

} // namespace
