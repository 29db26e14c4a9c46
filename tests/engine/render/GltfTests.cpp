// glTF content on screen: skins, cameras, lights, vertex colours, morph targets, material flags.
#include "RenderFixture.h"

#include "SkinnedGltf.h"
#include "engine/content/AssetBundle.h"
#include "engine/content/ContentFixture.h"
#include "engine/core/MorphWeights.h"
#include "engine/render/Graphics.h"

#include <cmath>

using namespace Engine;
using namespace Engine::Render;
using Parlor::Testing::RenderFixture;
using Parlor::Testing::Rgba;

using Parlor::Testing::SkinnedScene;

namespace {

// Tests that pack a glTF scene, and in one case shader JSON, into a zip, load it as an asset
// bundle and check the result mainly by reading pixels after a rendered frame. Load carries a glTF
// string from zip to instantiated scene, and TexturedQuad builds the string for the texture tests.
// Frame must run after a change before At can see it, because At reads the pixels kept from the
// last frame. With an orthographic size of 1 the 48-pixel height spans two units, so 24 pixels
// make a unit and (32, 24) is the world origin.
class Gltf : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        Content::Install();
    }
    // Returns a live copy of the scene, or null after recording a failure; EXPECT is used because
    // ASSERT cannot return from a function with a result, so callers assert on the pointer. The
    // bundle stays loaded, and each call writes the same scene.zip, so a test that loads
    // repeatedly unloads its bundles in between.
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
    // 12 pixels are half a unit, which is past the edge of the body at rest.
    EXPECT_TRUE(At(32 + 12, 24).Near({48, 77, 120, 255})) << At(44, 24) << ": the default background";

    Transform* hips = scene->transform()->Find("Hips");
    ASSERT_NE(hips, nullptr);
    // Half a unit is 12 pixels, so the body should leave x = 32 and appear at x = 44.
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
    // The rest pose is restored so that the next check depends on the turn alone.
    body->GetComponent<MorphWeights>()->weights = {0};

    // Double-sided: seen from behind it still draws.
    hips->SetEulerAngles({0, 180, 0});
    Frame();
    // The bar is lower than the 100 used above because ambient light alone gives red 0.25 * 255 =
    // 64.
    EXPECT_TRUE(At(32, 24).r > 30) << At(32, 24);
}

TEST_F(Gltf, JointsOutOfRangeLoadNormalised) {
    // Joint 7 is past the last valid index, 1; loading must repair it and still give a scene that
    // draws.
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
    EXPECT_FLOAT_EQ(m->GetFloat("_Mode"), 1); // mask
    EXPECT_FLOAT_EQ(m->GetFloat("_Cutoff"), 0.5f);
    EXPECT_FLOAT_EQ(m->GetFloat("_Cull"), 0); // double-sided
    EXPECT_EQ(r->bones.size(), 2u);
    // The order of the bones matters, since vertices refer to them by index: slot 1 has to be the
    // second joint of the skin.
    EXPECT_EQ(r->bones[1]->gameObject()->name(), "Head");
    EXPECT_EQ(r->sharedMesh->colors.size(), 4u);
    EXPECT_EQ(r->sharedMesh->defaultWeights, std::vector<float>{0});
}

// Story shaders come from the loaded bundles, by their "name" or file name;
// a material names them and their property defaults apply.
TEST_F(Gltf, StoryShadersAreFoundInLoadedBundles) {
    // The tint is only given as a property default. The material below sets _Color, which this
    // shader does not read, so green on screen proves that the default was applied.
    const char* tint = R"({"name": "Story/Tint", "properties": {"_Tint": [0, 1, 0, 1]}, "passes": [{
        "vertex": "in vec3 _Vertex; uniform mat4 _ObjectToWorld; uniform mat4 _MatrixVP;\nvoid main() { gl_Position = _MatrixVP * _ObjectToWorld * vec4(_Vertex, 1.0); }",
        "fragment": "uniform vec4 _Tint; out vec4 fragColor;\nvoid main() { fragColor = _Tint; }"}]})";
    auto path = temp / "shaders.zip";
    Parlor::Testing::WriteFile(path,
                               Parlor::Testing::MakeZip(temp / "scratch", {{"Assets/Shaders/Tint.shader.json", tint},
                                                                           {"Assets/Shaders/Bad.shader.json", "{"}}));
    ASSERT_NE(AssetBundle::LoadFromFile(path.string()), nullptr);
    MakeCamera();
    // The quads are centred half a unit either side of the origin, at x = 20 and x = 44, and are
    // 12 pixels wide, so they do not overlap.
    MakeQuad(MakeMaterial("Story/Tint", {1, 1, 1, 1}), {-0.5f, 0, 0}, 0.5f);
    // The broken file is cut off after its opening brace and yields no "name", so it is asked for
    // by its file name.
    MakeQuad(MakeMaterial("Bad", {1, 1, 1, 1}), {0.5f, 0, 0}, 0.5f);
    Frame();
    // The second frame gives a message logged per frame the chance to show up twice in the count
    // below.
    Frame();
    EXPECT_TRUE(At(20, 24).Near({0, 255, 0, 255})) << At(20, 24);
    // A material whose shader cannot be read draws in magenta instead of vanishing.
    EXPECT_TRUE(At(44, 24).Near({255, 0, 255, 255})) << At(44, 24);
    EXPECT_EQ(log.Count("Shader Assets/Shaders/Bad.shader.json is not a JSON object."), 1)
        << "said once, not per frame";
}

// A one-unit quad facing the camera whose material is `material`. Texture
// 0 is 2x2 (red, green / blue, black; nearest, repeating), texture 1 one
// normal tilted towards +u; TEXCOORD_1 is TEXCOORD_0 upside down.
std::string TexturedQuad(const nlohmann::json& material) {
    Parlor::Testing::GltfBuffer b;
    // The corners run top left, top right, bottom left, bottom right; the normals and both
    // coordinate sets below must keep this order.
    int pos = b.Add<float>({-.5f, .5f, 0, .5f, .5f, 0, -.5f, -.5f, 0, .5f, -.5f, 0}, "VEC3", 5126, 3);
    int nor = b.Add<float>({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3", 5126, 3);
    // In glTF v runs down from the top of the image, so (0, 0) at the top left corner shows the
    // first pixel of the PNG.
    int uv0 = b.Add<float>({0, 0, 1, 0, 0, 1, 1, 1}, "VEC2", 5126, 2);
    int uv1 = b.Add<float>({0, 1, 1, 1, 0, 0, 1, 0}, "VEC2", 5126, 2);
    int idx = b.Add<uint16_t>({0, 2, 3, 0, 3, 1}, "SCALAR", 5123, 1);
    // Embeds the image as a data URI, so the glTF needs no other file in the zip.
    auto png = [](std::vector<uint8_t> rgba, int w, int h) {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(Render::EncodePng(rgba.data(), w, h, bytes, error)) << error;
        return "data:image/png;base64," + Base64Encode(std::string(bytes.begin(), bytes.end()));
    };
    // In these nested braces a list of pairs that each start with a string becomes an object and
    // other lists become arrays; the extra pair of braces around a lone entry keeps it an array of
    // one object. The buffer, views and accessors are read here, after the last Add.
    nlohmann::json gltf = {
        {"asset", {{"version", "2.0"}}},
        {"extensionsUsed", {"KHR_texture_transform"}},
        {"scene", 0},
        {"scenes", {{{"nodes", {0}}}}},
        {"nodes", {{{"name", "Quad"}, {"mesh", 0}}}},
        {"meshes",
         {{{"primitives",
            {{{"attributes", {{"POSITION", pos}, {"NORMAL", nor}, {"TEXCOORD_0", uv0}, {"TEXCOORD_1", uv1}}},
              {"indices", idx},
              {"material", 0}}}}}}},
        {"materials", {material}},
        {"samplers", {{{"magFilter", 9728}, {"minFilter", 9728}, {"wrapS", 10497}, {"wrapT", 10497}}}},
        {"textures", {{{"source", 0}, {"sampler", 0}}, {{"source", 1}, {"sampler", 0}}}},
        {"images",
         {{{"uri", png({255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 0, 0, 0, 255}, 2, 2)}},
          {{"uri", png({238, 128, 191, 255}, 1, 1)}}}},
        {"buffers",
         {{{"byteLength", b.bytes.size()}, {"uri", "data:application/octet-stream;base64," + Base64Encode(b.bytes)}}}},
        {"bufferViews", b.views},
        {"accessors", b.accessors}};
    return gltf.dump();
}

// Each map reads its own texture transform and coordinate set. Lit by the
// ambient term alone, the quad shows 0.75 base colour + 0.25 emission; the
// texels each quarter of it samples tell both maps' transforms apart.
TEST_F(Gltf, EveryMapHasItsOwnTextureTransform) {
    // The values index texels below, so both must stay in the same order.
    enum Texel { R, G, B, K };
    const Rgba texels[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {0, 0, 0, 255}};
    using nlohmann::json;
    // The quarter turn maps (u, v) to (v, -u): the top left quarter's centre (0.25, 0.25) reads
    // (0.25, -0.25), which repeats to (0.25, 0.75), the blue texel. The offset and the mirror both
    // take u = 0.25 to 0.75, the mirror by way of -0.25.
    const json none = json::object(), offsetU = {{"offset", {0.5, 0}}}, quarterTurn = {{"rotation", M_PI / 2}},
               mirrorU = {{"scale", {-1, 1}}}, secondSet = {{"texCoord", 1}};
    const struct {
        const char* what;
        json base, emissive;
        Texel baseAt[4], emissiveAt[4]; // top left, top right, bottom left, bottom right
    } cases[] = {
        {"base colour offset alone", offsetU, none, {G, R, K, B}, {R, G, B, K}},
        {"emission turned a quarter", none, quarterTurn, {R, G, B, K}, {B, R, K, G}},
        {"emission mirrored in u", none, mirrorU, {R, G, B, K}, {G, R, K, B}},
        {"emission from the second set", none, secondSet, {R, G, B, K}, {B, K, R, G}},
    };
    MakeCamera();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both maps use texture 0, so only the transform or coordinate set can make them differ.
        // An empty transform leaves the extension out altogether, which also covers a plain
        // texture beside a transformed one.
        auto textureInfo = [](const json& transform) {
            json info = {{"index", 0}};
            if (!transform.empty()) info["extensions"] = {{"KHR_texture_transform", transform}};
            return info;
        };
        json material = {{"pbrMetallicRoughness",
                          {{"baseColorTexture", textureInfo(c.base)},
                           {"baseColorFactor", {0.75, 0.75, 0.75, 1}},
                           {"metallicFactor", 0}}},
                         {"emissiveTexture", textureInfo(c.emissive)},
                         {"emissiveFactor", {0.25, 0.25, 0.25}},
                         {"doubleSided", true}};
        GameObject* quad = Load(TexturedQuad(material));
        ASSERT_NE(quad, nullptr);
        Frame();
        // The loop variable must stay a reference: its distance from the start of the array
        // numbers the picture.
        KeepPicture(std::string("texture-transform-") + std::to_string(&c - cases) + ".png");
        // The quad covers x 20 to 44 and y 12 to 36; these points are the centres of its quarters,
        // well away from texel borders. y counts from the bottom, so 30 is the upper row.
        const int at[4][2] = {{26, 30}, {38, 30}, {26, 18}, {38, 18}};
        for (int q = 0; q < 4; ++q) {
            Rgba b = texels[c.baseAt[q]], e = texels[c.emissiveAt[q]];
            // For the first case, top left, base green and emission red give (255 / 4, 3 * 255 /
            // 4, 0) = (63, 191, 0).
            Rgba want{(3 * b.r + e.r) / 4, (3 * b.g + e.g) / 4, (3 * b.b + e.b) / 4, 255};
            EXPECT_TRUE(At(at[q][0], at[q][1]).Near(want, 4))
                << "quarter " << q << ": " << At(at[q][0], at[q][1]) << " wanted " << want;
        }
        // The next quad takes the same place, and the next Load uses the same file and asset
        // names, so both the copy and the bundle have to go first.
        DestroyImmediate(quad);
        AssetBundle::UnloadAllAssetBundles(true);
    }
}

// A normal map's transform turns the directions its tilt is read along: half
// a turn tilts it towards -u, away from a light travelling into the +u tilt.
TEST_F(Gltf, ANormalMapsTransformTurnsItsTilt) {
    MakeCamera();
    auto* sun = GameObject::Create("Sun")->AddComponent<Light>();
    sun->transform()->SetEulerAngles({0, -60, 0});
    // Unturned, the light meets the tilted normal head on: 0.5 * (0.25 + 1) * 255 = 159. After
    // half a turn the normal is 120° from the light, the diffuse term is zero, and ambient leaves
    // 0.5 * 0.25 * 255 = 32.
    for (auto [rotation, lit] : {std::pair{0.0, 159}, {M_PI, 32}}) {
        // Texture 1 is a single pixel, so turning the coordinates cannot change the texel that is
        // read; a difference in brightness can only come from the direction of the tilt.
        nlohmann::json normal = {{"index", 1}};
        if (rotation != 0) normal["extensions"] = {{"KHR_texture_transform", {{"rotation", rotation}}}};
        GameObject* quad = Load(
            TexturedQuad({{"pbrMetallicRoughness", {{"baseColorFactor", {0.5, 0.5, 0.5, 1}}, {"metallicFactor", 0}}},
                          {"normalTexture", normal}}));
        ASSERT_NE(quad, nullptr);
        Frame();
        EXPECT_TRUE(At(32, 24).Near({lit, lit, lit, 255}, 5)) << "turned " << rotation << ": " << At(32, 24);
        DestroyImmediate(quad);
        AssetBundle::UnloadAllAssetBundles(true);
    }
}

} // namespace
