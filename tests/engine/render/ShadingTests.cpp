// "Standard" lighting read back from headless frames: normal maps, metals
// against dielectrics, spot cones; and what a camera draws: its rectangle,
// its culling mask, meshes edited after their first draw.
#include "RenderFixture.h"

#include "engine/core/MorphWeights.h"
#include "engine/render/Primitives.h"

using namespace Engine;
using namespace Engine::Render;
using Parlor::Testing::Rgba;

namespace {

class Shading : public Parlor::Testing::RenderFixture {
protected:
    // A directional light travelling along its forward axis, turned by `yaw` degrees about y.
    Light* Sun(float yaw, float intensity = 1) {
        auto* sun = GameObject::Create("Sun")->AddComponent<Light>();
        sun->transform()->SetEulerAngles({0, yaw, 0});
        sun->intensity = intensity;
        return sun;
    }
    static Texture2D* Pixel(uint8_t r, uint8_t g, uint8_t b) {
        return ObjectTable::Adopt(std::make_unique<Texture2D>("px", 1, 1, std::vector<uint8_t>{r, g, b, 255}));
    }
};

// The quads face -z with +u along +x: a map of (sin 60°, 0, cos 60°) tilts
// the normal 60° towards +x. Light straight on lights the flat quad fully and
// the tilted one by cos 60°; light travelling along the tilted normal turns it round.
TEST_F(Shading, ANormalMapTiltsTheLitNormal) {
    MakeCamera();
    auto* flat = MakeMaterial("Standard", {0.5f, 0.5f, 0.5f, 1});
    auto* bumped = MakeMaterial("Standard", {0.5f, 0.5f, 0.5f, 1});
    bumped->SetTexture("_BumpMap", Pixel(238, 128, 191));
    MakeQuad(flat, {-0.5f, 0, 0}, 0.5f);
    MakeQuad(bumped, {0.5f, 0, 0}, 0.5f);
    Light* sun = Sun(0);
    Frame();
    // 0.5 * (ambient 0.25 + n.l): 1 -> 159, cos 60° -> 96.
    EXPECT_TRUE(At(20, 24).Near({159, 159, 159, 255}, 4)) << At(20, 24);
    EXPECT_TRUE(At(44, 24).Near({96, 96, 96, 255}, 4)) << At(44, 24);
    sun->transform()->SetEulerAngles({0, -60, 0}); // now along the tilted normal, into the surface
    Frame();
    EXPECT_TRUE(At(20, 24).Near({96, 96, 96, 255}, 4)) << At(20, 24);
    EXPECT_TRUE(At(44, 24).Near({159, 159, 159, 255}, 4)) << At(44, 24);
    sun->transform()->SetEulerAngles({0, 60, 0}); // tilted the other way: the map faces away
    Frame();
    EXPECT_TRUE(At(44, 24).Near({32, 32, 32, 255}, 4)) << "ambient only: " << At(44, 24);
}

// A glossy metal mirrors a head-on light back into the camera as a bright,
// saturated highlight and is nearly black (ambient only) when the light comes
// from the side; a rough dielectric shows its diffuse colour both times.
TEST_F(Shading, MetalsReflectWhereRoughDielectricsDiffuse) {
    MakeCamera();
    const Vector4 base{0.4f, 0.2f, 0.1f, 1};
    auto* metal = MakeMaterial("Standard", base);
    metal->SetFloat("_Metallic", 1);
    metal->SetFloat("_Glossiness", 0.7f);
    auto* rough = MakeMaterial("Standard", base);
    rough->SetFloat("_Metallic", 0);
    rough->SetFloat("_Glossiness", 0);
    MakeQuad(metal, {-0.5f, 0, 0}, 0.5f);
    MakeQuad(rough, {0.5f, 0, 0}, 0.5f);
    Light* sun = Sun(0);
    Frame();
    Rgba m = At(20, 24), d = At(44, 24);
    EXPECT_EQ(m.r, 255) << m;
    EXPECT_GT(m.b, 200) << "a strong highlight saturates" << m;
    EXPECT_TRUE(d.Near({128, 64, 32, 255}, 4)) << d; // 1.25 * base
    sun->transform()->SetEulerAngles({0, 60, 0});
    Frame();
    m = At(20, 24), d = At(44, 24);
    EXPECT_TRUE(m.Near({26, 13, 6, 255}, 4)) << "the reflection misses the camera: " << m;
    EXPECT_TRUE(d.Near({77, 38, 19, 255}, 4)) << d; // 0.75 * base
    // The metallic-roughness map scales both factors: blue 0 makes the metal a dielectric.
    metal->SetTexture("_MetallicGlossMap", Pixel(255, 255, 0));
    metal->SetFloat("_Glossiness", 0);
    Frame();
    EXPECT_TRUE(At(20, 24).Near(d, 2)) << At(20, 24) << " vs " << d;
}

// A spot 2 units in front of a wall lights a disc of radius 2 tan 15° (13 px)
// and nothing outside it; the same light as a point lights both places.
TEST_F(Shading, SpotLightsLightOnlyInsideTheirCone) {
    MakeCamera();
    MakeQuad(MakeMaterial("Standard", {0.5f, 0.5f, 0.5f, 1}), {0, 0, 0}, 3);
    auto* spot = GameObject::Create("Spot")->AddComponent<Light>();
    spot->transform()->SetPosition({0, 0, -2});
    spot->type = LightType::Spot;
    spot->spotAngle = 30;
    spot->innerSpotAngle = 20;
    Frame();
    // 0.5 * (0.25 + (1 - 2/10)^2) = 0.445 at the centre; ambient alone outside.
    EXPECT_TRUE(At(32, 24).Near({113, 113, 113, 255}, 4)) << At(32, 24);
    EXPECT_TRUE(At(32 + 20, 24).Near({32, 32, 32, 255}, 3)) << At(52, 24);
    EXPECT_TRUE(At(32, 24 + 18).Near({32, 32, 32, 255}, 3)) << At(32, 42);
    Rgba edge = At(32 + 12, 24); // between the inner and the outer cone
    EXPECT_GT(edge.r, 32);
    EXPECT_LT(edge.r, 100);
    spot->type = LightType::Point;
    Frame();
    EXPECT_GT(At(52, 24).r, 90) << At(52, 24);
}

// A camera with rect (0.5, 0, 0.5, 1) clears and draws only the right half,
// its view squeezed into it; the left half keeps the frame's black.
// The map of the test above tilts the normal towards +u. Tangents computed
// for the mesh follow its texture coordinates when they change, and given
// tangents follow a morph target's tangent offsets: either way mirrored u
// turns the tilt away from the light.
TEST_F(Shading, TangentsFollowTextureCoordinatesAndMorphTargets) {
    MakeCamera();
    auto* bumped = MakeMaterial("Standard", {0.5f, 0.5f, 0.5f, 1});
    bumped->SetTexture("_BumpMap", Pixel(238, 128, 191));
    GameObject* computed = MakeQuad(bumped, {-0.5f, 0, 0}, 0.5f);
    GameObject* morphed = MakeQuad(bumped, {0.5f, 0, 0}, 0.5f);
    Mesh* given = morphed->GetComponent<MeshFilter>()->mesh.Get();
    given->tangents.assign(4, {1, 0, 0, 1});
    given->blendShapes = {{"mirror", std::vector<Vector3>(4, Vector3(0)), {}, std::vector<Vector3>(4, {-2, 0, 0})}};
    auto* weights = morphed->AddComponent<MorphWeights>();
    weights->weights = {0};
    Sun(-60); // along the tilted normal, into the surface
    Frame();
    EXPECT_TRUE(At(20, 24).Near({159, 159, 159, 255}, 4)) << At(20, 24);
    EXPECT_TRUE(At(44, 24).Near({159, 159, 159, 255}, 4)) << At(44, 24);
    Mesh* mesh = computed->GetComponent<MeshFilter>()->mesh.Get();
    for (auto& uv : mesh->uv) uv.x = 1 - uv.x;
    mesh->MarkModified();
    weights->weights = {1};
    Frame();
    EXPECT_TRUE(At(20, 24).Near({32, 32, 32, 255}, 4)) << "computed tangents follow u: " << At(20, 24);
    EXPECT_TRUE(At(44, 24).Near({32, 32, 32, 255}, 4)) << "morphed tangents: " << At(44, 24);
}

// A morph target that turns the quad half round in its plane turns +u
// towards -x: computed tangents follow the pose, so the map's tilt turns away
// from the light. A draw without a normal map in between leaves them as they
// were; the next normal-mapped draw computes them for its pose again.
TEST_F(Shading, ComputedTangentsFollowTheMorphedPose) {
    MakeCamera();
    auto* plain = MakeMaterial("Standard", {0.5f, 0.5f, 0.5f, 1});
    auto* bumped = MakeMaterial("Standard", {0.5f, 0.5f, 0.5f, 1});
    bumped->SetTexture("_BumpMap", Pixel(238, 128, 191));
    GameObject* quad = MakeQuad(bumped, {0, 0, 0}, 1);
    Mesh* mesh = quad->GetComponent<MeshFilter>()->mesh.Get();
    std::vector<Vector3> turn;
    for (const Vector3& v : mesh->vertices) turn.push_back(-2.0f * v);
    mesh->blendShapes = {{"turn", turn, {}, {}}};
    auto* weights = quad->AddComponent<MorphWeights>();
    auto* renderer = quad->GetComponent<MeshRenderer>();
    Sun(-60); // along the tilted normal, into the surface
    const struct {
        float weight;
        Material* material;
        int lit; // 0.5 * (0.25 + n.l)
        const char* what;
    } steps[] = {{0, bumped, 159, "at rest"},
                 {1, bumped, 32, "turned: the tilt faces away"},
                 {0, plain, 96, "no normal map: cos 60°"},
                 {0, bumped, 159, "back at rest with the map"},
                 {1, bumped, 32, "turned again"}};
    for (const auto& step : steps) {
        weights->weights = {step.weight};
        renderer->materials = {Ref<Material>(step.material)};
        Frame();
        EXPECT_TRUE(At(32, 24).Near({step.lit, step.lit, step.lit, 255}, 4)) << step.what << ": " << At(32, 24);
    }
}

// A unit sphere scaled (1, 3, 1) lit from the upper left and the front: the
// brightest point is where the ellipsoid's normal (x/a², y/b², z/c²) faces
// the light, (-0.15, 1.36) for L = (-1, 1, -1); normals transformed by the
// model matrix itself would put it at (-0.34, 0.34) instead.
TEST_F(Shading, NonUniformScaleLightsByTheNormalMatrix) {
    Camera* cam = MakeCamera();
    cam->orthographicSize = 2; // 12 pixels a unit
    auto* ball = Primitives::Create(PrimitiveType::Sphere, "Ball", {0.5f, 0.5f, 0.5f, 1});
    ball->transform()->SetLocalScale({1, 3, 1});
    auto* mat = ball->GetComponent<MeshRenderer>()->sharedMaterial();
    mat->SetFloat("_Metallic", 0);
    mat->SetFloat("_Glossiness", 0);
    Light* sun = Sun(0);
    sun->transform()->LookAt(sun->transform()->position() + Vector3(1, -1, 1));
    Frame();
    int bestX = 0, bestY = 0, best = -1;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (At(x, y).r > best) best = At(x, y).r, bestX = x, bestY = y;
    EXPECT_NEAR(bestX, 32 - 0.15 * 12, 2.5) << "brightest at " << bestX << ", " << bestY;
    EXPECT_NEAR(bestY, 24 + 1.36 * 12, 2.5) << "brightest at " << bestX << ", " << bestY;
}

TEST_F(Shading, ACameraDrawsOnlyInsideItsRectangle) {
    Camera* cam = MakeCamera({1, 0, 0, 1});
    cam->rect = Rect(0.5f, 0, 0.5f, 1);
    MakeQuad(MakeMaterial("Unlit", {0, 1, 0, 1}), {0, 0, 0}, 0.5f);
    Frame();
    EXPECT_TRUE(At(10, 24).Near({0, 0, 0, 255})) << At(10, 24);
    EXPECT_TRUE(At(50, 4).Near({255, 0, 0, 255})) << At(50, 4);
    EXPECT_TRUE(At(48, 24).Near({0, 255, 0, 255})) << "the view's centre is the rectangle's: " << At(48, 24);
    EXPECT_TRUE(At(40, 24).Near({255, 0, 0, 255})) << "half as wide a view: " << At(40, 24);
    Vector3 centre = cam->WorldToScreenPoint({0, 0, 0});
    EXPECT_NEAR(centre.x, 48, 0.5);
    EXPECT_NEAR(centre.y, 24, 0.5);
    Ray ray = cam->ScreenPointToRay({48, 24, 0});
    EXPECT_NEAR(ray.origin.x, 0, 1e-4);
    cam->rect = Rect(1.5f, 0, 1, 1); // off the target: nothing, and no error
    Frame();
    EXPECT_TRUE(At(50, 4).Near({0, 0, 0, 255})) << At(50, 4);
}

TEST_F(Shading, TheCullingMaskSkipsOtherLayers) {
    Camera* cam = MakeCamera();
    GameObject* onUi = MakeQuad(MakeMaterial("Unlit", {0, 1, 0, 1}), {0, 0, 0}, 0.5f);
    onUi->layer = 5;
    cam->cullingMask = ~(1 << 5);
    Frame();
    EXPECT_TRUE(At(32, 24).Near({0, 0, 0, 255})) << At(32, 24);
    cam->cullingMask = 1 << 5;
    Frame();
    EXPECT_TRUE(At(32, 24).Near({0, 255, 0, 255})) << At(32, 24);
    EXPECT_EQ(Instantiate(onUi)->layer, 5) << "copies keep the layer";
}

TEST_F(Shading, AMeshEditedAfterItsFirstDrawIsUploadedAgain) {
    MakeCamera();
    GameObject* go = MakeQuad(MakeMaterial("Unlit", {1, 1, 1, 1}), {0, 0, 0}, 0.5f);
    Frame();
    EXPECT_EQ(At(32, 24).r, 255);
    Mesh* mesh = go->GetComponent<MeshFilter>()->mesh.Get();
    for (auto& v : mesh->vertices) v.x += 1; // 24 px to the right
    mesh->MarkModified();
    Frame();
    EXPECT_EQ(At(32, 24).r, 0);
    EXPECT_EQ(At(56, 24).r, 255);
}

} // namespace
