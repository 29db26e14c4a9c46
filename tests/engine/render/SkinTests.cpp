// Skinned meshes follow their bones; morph targets move vertices.
#include "RenderFixture.h"

#include "engine/core/MorphWeights.h"

using namespace Engine;
using namespace Engine::Render;
using Parlor::Testing::RenderFixture;

namespace {

class Skin : public RenderFixture {
protected:
    // A half-unit quad whose lower corners ride bone 0 and upper corners bone 1.
    SkinnedMeshRenderer* MakeSkinned(Transform*& lower, Transform*& upper) {
        auto* root = GameObject::Create("Character");
        lower = GameObject::Create("Hips", root->transform())->transform();
        upper = GameObject::Create("Head", lower)->transform();
        upper->SetLocalPosition({0, 0.25f, 0});
        Mesh* mesh = Quad(0.5f);
        mesh->boneIndices = {glm::uvec4(0), glm::uvec4(1, 0, 0, 0), glm::uvec4(1, 0, 0, 0), glm::uvec4(0)};
        mesh->boneWeights.assign(4, Vector4(1, 0, 0, 0));
        mesh->bindposes = {lower->worldToLocalMatrix(), upper->worldToLocalMatrix()};
        auto* body = GameObject::Create("Body", root->transform());
        auto* r = body->AddComponent<SkinnedMeshRenderer>();
        r->sharedMesh = Ref<Mesh>(mesh);
        r->bones = {Ref<Transform>(lower), Ref<Transform>(upper)};
        r->materials = {Ref<Material>(MakeMaterial("Unlit", {1, 1, 1, 1}))};
        return r;
    }
    bool Lit(int x, int y) const { return At(x, y).r > 128; }
};

TEST_F(Skin, MeshFollowsItsBones) {
    MakeCamera();
    Transform *lower, *upper;
    SkinnedMeshRenderer* r = MakeSkinned(lower, upper);
    Frame();
    EXPECT_TRUE(Lit(32, 24));
    EXPECT_FALSE(Lit(32 + 12, 24));
    lower->SetPosition({0.5f, 0, 0});        // the whole quad moves with the hips
    r->transform()->SetPosition({-3, 0, 0}); // the renderer's own transform does not matter
    Frame();
    EXPECT_FALSE(Lit(32, 24));
    EXPECT_TRUE(Lit(32 + 12, 24));
    // Raising the head stretches the quad upwards only.
    lower->SetPosition({0, 0, 0});
    upper->SetLocalPosition({0, 0.75f, 0});
    Frame();
    EXPECT_TRUE(Lit(32, 24 + 14));
    EXPECT_TRUE(Lit(32, 24 - 5));
    EXPECT_FALSE(Lit(32, 24 - 8));
}

// Bone slots past the bind poses and weights that do not sum to 1 are
// normalised once with a warning; the draw goes on.
TEST_F(Skin, BadWeightsAndSlotsAreNormalised) {
    MakeCamera();
    Transform *lower, *upper;
    SkinnedMeshRenderer* r = MakeSkinned(lower, upper);
    Mesh* mesh = r->sharedMesh.Get();
    mesh->boneIndices[1] = glm::uvec4(9, 1, 0, 0); // slot 9 does not exist
    mesh->boneWeights[1] = Vector4(0.7f, 0.2f, 0, 0);
    mesh->boneWeights[2] = Vector4(0.25f, 0, 0, 0); // sums to a quarter
    mesh->boneWeights[3] = Vector4(-1, std::nanf(""), 0, 0);
    r->bones.resize(1); // the head's transform is missing too
    Frame();
    Frame();
    EXPECT_TRUE(Lit(32, 24));
    EXPECT_EQ(log.Count("vertices had bone slots out of range or weights not summing to 1"), 1);
    // The mesh itself is normalised the same way.
    EXPECT_EQ(mesh->NormalizeSkin(), 3u);
    EXPECT_EQ(mesh->boneIndices[1], glm::uvec4(0, 1, 0, 0));
    EXPECT_FLOAT_EQ(mesh->boneWeights[1].y, 1.0f);
    EXPECT_FLOAT_EQ(mesh->boneWeights[2].x, 1.0f);
    EXPECT_EQ(mesh->boneWeights[3], Vector4(1, 0, 0, 0));
}

TEST_F(Skin, MorphTargetsMoveVertices) {
    MakeCamera();
    auto* go = MakeQuad(MakeMaterial("Unlit", {1, 1, 1, 1}), {0, 0, 0}, 0.5f);
    Mesh* mesh = go->GetComponent<MeshFilter>()->mesh.Get();
    mesh->blendShapes.push_back({"Right", std::vector<Vector3>(4, Vector3(1, 0, 0)), {}, {}});
    mesh->defaultWeights = {0};
    Frame();
    EXPECT_TRUE(Lit(32, 24));
    go->AddComponent<MorphWeights>()->weights = {0.5f}; // half a unit right
    Frame();
    EXPECT_FALSE(Lit(32, 24));
    EXPECT_TRUE(Lit(44, 24));
    go->GetComponent<MorphWeights>()->weights.clear(); // back to the default weights
    Frame();
    EXPECT_TRUE(Lit(32, 24));
}

} // namespace
