// Drawing meshes: coverage, the built-in shaders' properties, order and materials.
#include "RenderFixture.h"

#include "engine/render/Primitives.h"
#include "engine/render/Shader.h"

using namespace Engine;
using namespace Engine::Render;
using Parlor::Testing::RenderFixture;
using Parlor::Testing::Rgba;

namespace {

class Draw : public RenderFixture {};

// A 1x1 quad seen by a camera two units high on a 64x48 screen covers
// exactly x 20..43 and y 12..35.
TEST_F(Draw, UnlitQuadCoversExactlyItsPixels) {
    MakeCamera({0, 0, 1, 1});
    MakeQuad(MakeMaterial("Unlit", {1, 0, 0, 1}));
    Frame();
    const Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255};
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            bool inside = x >= 20 && x <= 43 && y >= 12 && y <= 35;
            ASSERT_TRUE(At(x, y).Near(inside ? red : blue, 0)) << x << "," << y << " is " << At(x, y);
        }
}

// Standard without lights shows its colour; each property changes it as the
// content contract says.
TEST_F(Draw, StandardPropertiesChangeAKnownColour) {
    struct Case {
        const char* property;
        float value;
        Rgba expected;
    };
    // Base colour (0.8, 0.4, 0.2) over a black background.
    const Case cases[] = {
        {"_AlphaScale", 1, {204, 102, 51, 255}},
        {"_AlphaScale", 0.5f, {102, 51, 26, 255}}, // half over black
        {"_ToDark", 1, {61, 31, 15, 255}},         // 0.3 of the colour
        {"_Desaturate", 1, {129, 129, 129, 255}},  // its luminance
    };
    MakeCamera();
    Material* m = MakeMaterial("Standard", {0.8f, 0.4f, 0.2f, 1});
    MakeQuad(m);
    for (const auto& c : cases) {
        m->SetFloat("_AlphaScale", 1);
        m->SetFloat("_ToDark", 0);
        m->SetFloat("_Desaturate", 0);
        m->SetFloat(c.property, c.value);
        Frame();
        EXPECT_TRUE(At(32, 24).Near(c.expected)) << c.property << "=" << c.value << " gave " << At(32, 24);
        EXPECT_TRUE(At(2, 2).Near({0, 0, 0, 255})) << c.property;
    }
}

TEST_F(Draw, AlphaScaleBlendsWithTheBackground) {
    MakeCamera({0, 0, 1, 1});
    Material* m = MakeMaterial("Standard", {1, 0, 0, 1});
    m->SetFloat("_AlphaScale", 0.5f);
    MakeQuad(m);
    Frame();
    EXPECT_TRUE(At(32, 24).Near({128, 0, 128, 255})) << At(32, 24);
}

// Nearer opaque quads hide farther ones whatever the creation order; blended
// quads are drawn back to front so the nearer one lands on top.
TEST_F(Draw, DepthAndTransparencyOrder) {
    MakeCamera();
    MakeQuad(MakeMaterial("Unlit", {0, 1, 0, 1}), {0, 0, -1}, 0.5f); // near, small
    MakeQuad(MakeMaterial("Unlit", {1, 0, 0, 1}), {0, 0, 1});        // far, large
    Material* nearGlass = MakeMaterial("Standard", {0, 0, 1, 1});
    nearGlass->SetFloat("_AlphaScale", 0.5f);
    Material* farGlass = MakeMaterial("Standard", {1, 1, 1, 1});
    farGlass->SetFloat("_AlphaScale", 0.5f);
    MakeQuad(nearGlass, {1, 0, -2}, 0.5f); // made first
    MakeQuad(farGlass, {1, 0, 2}, 0.5f);
    Frame();
    EXPECT_TRUE(At(32, 24).Near({0, 255, 0, 255})) << At(32, 24);
    EXPECT_TRUE(At(32, 14).Near({255, 0, 0, 255})) << At(32, 14);
    // White at half over black (128), then blue at half over that.
    EXPECT_TRUE(At(56, 24).Near({64, 64, 191, 255})) << At(56, 24);
}

TEST_F(Draw, LightsShadeStandardButNotUnlit) {
    MakeCamera();
    auto* sun = GameObject::Create("Sun")->AddComponent<Light>();
    sun->transform()->SetPosition({0, 0, -5}); // shines along +z onto the quads' fronts
    MakeQuad(MakeMaterial("Standard", {1, 1, 1, 1}), {-0.5f, 0, 0}, 0.5f);
    MakeQuad(MakeMaterial("Unlit", {0.5f, 0.5f, 0.5f, 1}), {0.5f, 0, 0}, 0.5f);
    Frame();
    EXPECT_TRUE(At(20, 24).Near({255, 255, 255, 255})) << At(20, 24); // ambient + full light, clamped
    EXPECT_TRUE(At(44, 24).Near({128, 128, 128, 255})) << At(44, 24);
    sun->transform()->SetEulerAngles({0, 90, 0}); // grazing: ambient only
    Frame();
    EXPECT_TRUE(At(20, 24).Near({64, 64, 64, 255})) << At(20, 24);
}

// The renderer's material is its own copy once asked for; the shared one
// (and other renderers using it) stay as they were.
TEST_F(Draw, RendererMaterialIsACopyOnFirstAccess) {
    MakeCamera();
    Material* shared = MakeMaterial("Unlit", {1, 0, 0, 1});
    auto* a = MakeQuad(shared, {-0.5f, 0, 0}, 0.5f)->GetComponent<MeshRenderer>();
    MakeQuad(shared, {0.5f, 0, 0}, 0.5f);
    Material* own = a->GetMaterial();
    ASSERT_NE(own, shared);
    EXPECT_EQ(a->GetMaterial(), own);
    EXPECT_EQ(a->sharedMaterial(), own);
    own->SetColor("_Color", {0, 1, 0, 1});
    Frame();
    EXPECT_TRUE(At(20, 24).Near({0, 255, 0, 255}));
    EXPECT_TRUE(At(44, 24).Near({255, 0, 0, 255}));
    EXPECT_EQ(shared->GetColor("_Color"), Vector4(1, 0, 0, 1));
}

TEST_F(Draw, VertexColoursAndTexturesMultiplyTheColour) {
    MakeCamera();
    auto* go = MakeQuad(MakeMaterial("Unlit", {1, 1, 1, 1}));
    Mesh* mesh = go->GetComponent<MeshFilter>()->mesh.Get();
    mesh->colors.assign(4, {0, 0.5f, 1, 1});
    // 2x1 picture: left half red, right half white; nearest filtering.
    auto* tex = ObjectTable::Adopt(
        std::make_unique<Texture2D>("t", 2, 1, std::vector<uint8_t>{255, 0, 0, 255, 255, 255, 255, 255}));
    tex->minFilter = tex->magFilter = 0x2600; // GL_NEAREST
    go->GetComponent<MeshRenderer>()->sharedMaterial()->SetTexture("_MainTex", tex);
    Frame();
    EXPECT_TRUE(At(24, 24).Near({0, 0, 0, 255})) << At(24, 24); // red x (0, .5, 1)
    EXPECT_TRUE(At(40, 24).Near({0, 128, 255, 255})) << At(40, 24);
}

// A missing shader or one that does not compile draws magenta and says why.
TEST_F(Draw, BrokenShadersDrawMagentaWithTheDriversMessage) {
    std::string error;
    Shader* bad = Shader::FromJson(R"({"name": "Story/Broken", "passes": [
        {"vertex": "void main() { gl_Position = vec4(0); }", "fragment": "void main() { this is not glsl }"}]})",
                                   "Assets/Shaders/Broken.shader.json", error);
    ASSERT_TRUE(bad) << error;
    Shader::Register(bad);
    MakeCamera();
    MakeQuad(MakeMaterial("Story/Broken", {1, 1, 1, 1}), {-0.5f, 0, 0}, 0.5f);
    MakeQuad(MakeMaterial("No/Such/Shader", {1, 1, 1, 1}), {0.5f, 0, 0}, 0.5f);
    Frame();
    Step();
    EXPECT_TRUE(At(20, 24).Near({255, 0, 255, 255})) << At(20, 24);
    EXPECT_TRUE(At(44, 24).Near({255, 0, 255, 255})) << At(44, 24);
    EXPECT_EQ(log.Count("Shader 'Story/Broken' pass 0 does not compile"), 1);
    EXPECT_TRUE(log.Contains("fragment: ")); // the driver's own words follow
    EXPECT_EQ(log.Count("Shader 'No/Such/Shader' of material 'Mat' is not found"), 1);
}

TEST_F(Draw, MalformedShaderFilesAreRefusedWithTheReason) {
    const std::pair<const char*, const char*> cases[] = {
        {"[]", "is not a JSON object"},
        {R"({"passes": []})", "non-empty list"},
        {R"({"passes": [{"vertex": "x"}]})", "malformed"},
        {R"({"passes": [{"vertex": "x", "fragment": "y", "blend": ["One", "Sideways"]}]})", "Sideways"},
        {R"({"passes": [{"vertex": "x", "fragment": "y", "cull": "Inside"}]})", "Inside"},
        {R"({"passes": [{"vertex": "x", "fragment": "y"}], "properties": {"_A": "red"}})", "_A"},
    };
    for (auto [text, why] : cases) {
        std::string error;
        EXPECT_EQ(Shader::FromJson(text, "s.shader.json", error), nullptr) << text;
        EXPECT_NE(error.find(why), std::string::npos) << text << ": " << error;
    }
}

TEST_F(Draw, TexturesBeyondTheDeviceMaximumAreRefusedWithTheSizes) {
    int max = Device::Info().maxTextureSize;
    ASSERT_GT(max, 0);
    auto* huge =
        ObjectTable::Adopt(std::make_unique<Texture2D>("Huge", max + 1, 1, std::vector<uint8_t>(size_t(max + 1) * 4)));
    std::string error;
    EXPECT_EQ(TextureHandle(huge, &error), 0u);
    EXPECT_NE(error.find("Texture 'Huge' is " + std::to_string(max + 1) + "x1"), std::string::npos) << error;
    EXPECT_NE(error.find("at most " + std::to_string(max)), std::string::npos) << error;
    // Drawn with it, the quad still draws (white in its place) and the error is logged once.
    MakeCamera();
    MakeQuad(MakeMaterial("Unlit", {1, 1, 1, 1}))
        ->GetComponent<MeshRenderer>()
        ->sharedMaterial()
        ->SetTexture("_MainTex", huge);
    Frame();
    Frame();
    EXPECT_TRUE(At(32, 24).Near({255, 255, 255, 255}));
    EXPECT_EQ(log.Count("Texture 'Huge' is"), 1);
}

// Built-in shapes face outwards: from any side the camera sees their near
// half. The far plane cuts at the centre, so a shape wound inside out (its
// near faces culled, its far ones clipped) would leave the background.
TEST_F(Draw, PrimitivesFaceOutwardsFromEverySide) {
    Camera* cam = MakeCamera();
    cam->farClipPlane = 10;
    for (auto type : {PrimitiveType::Cube, PrimitiveType::Sphere}) {
        GameObject* shape = Primitives::Create(type, "Shape", {1, 1, 1, 1});
        shape->GetComponent<MeshRenderer>()->sharedMaterial()->SetShader("Unlit");
        for (Vector3 from : {Vector3(0, 0, -1), Vector3(0, 0, 1), Vector3(1, 0, 0), Vector3(-1, 0, 0),
                             Vector3(0, 1, 0.01f), Vector3(0, -1, 0.01f)}) {
            cam->transform()->SetPosition(from * 10.0f);
            cam->transform()->LookAt({0, 0, 0});
            Frame();
            EXPECT_TRUE(At(32, 24).Near({255, 255, 255, 255}))
                << int(type) << " from " << from.x << "," << from.y << "," << from.z;
        }
        DestroyImmediate(shape);
    }
}

} // namespace
