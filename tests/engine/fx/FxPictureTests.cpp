// Particles and trails drawn headless and read back.
#include "engine/fx/Fx.h"
#include "engine/fx/ParticleSystem.h"
#include "engine/fx/TrailRenderer.h"
#include "engine/render/RenderFixture.h"

namespace {

using namespace Engine;
using namespace Engine::Fx;
using Parlor::Testing::Rgba;

class FxPictureTest : public Parlor::Testing::RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        Install();
    }
    // A still cloud of particles at the origin: one burst, no motion.
    ParticleSystem* Cloud(Vector4 color) {
        auto* ps = GameObject::Create("Cloud")->AddComponent<ParticleSystem>();
        ps->Stop(StopBehavior::StopEmittingAndClear);
        ps->useAutoRandomSeed = false;
        ps->main.startSpeed = 0;
        ps->main.startLifetime = 10;
        ps->main.startSize = 0.5f;
        ps->main.startColor = MinMaxGradient(color);
        ps->shape.shapeType = ShapeType::Sphere;
        ps->shape.radius = 0.3f;
        ps->emission.rateOverTime = 0;
        ps->emission.bursts = {{0, 40}};
        ps->Play();
        return ps;
    }
};

TEST_F(FxPictureTest, ABurstShowsInItsColourFromTheCamera) {
    MakeCamera({0, 0, 0, 1});
    ParticleSystem* ps = Cloud({1, 0.2f, 0.1f, 1});
    long long before = Render::Graphics::drawCalls();
    Frame();
    KeepPicture("fx-burst");
    ASSERT_EQ(ps->particleCount(), 40);
    EXPECT_EQ(Render::Graphics::drawCalls() - before, 1) << "one batched draw for the system";
    Rgba centre = At(W / 2, H / 2);
    EXPECT_GT(centre.r, 150) << centre;
    EXPECT_LT(centre.g, 80) << centre;
    EXPECT_LT(centre.b, 60) << centre;
    EXPECT_TRUE(At(1, 1).Near({0, 0, 0, 255})) << At(1, 1); // the clear colour away from the cloud
    // The soft dot fades to its rim: the cloud's edge is dimmer than its middle.
    EXPECT_LT(At(W / 2 + 13, H / 2).r, centre.r);
    // Seen from the side through a perspective camera the quads still face it.
    Render::Camera* cam = Render::Camera::main();
    cam->orthographic = false;
    cam->transform()->SetPosition({-6, 2, 3});
    cam->transform()->LookAt({0, 0, 0});
    Frame();
    KeepPicture("fx-burst-side");
    Rgba side = At(W / 2, H / 2);
    EXPECT_GT(side.r, 150) << side;
    EXPECT_LT(side.g, 80) << side;
}

TEST_F(FxPictureTest, AdditiveParticlesAddToWhatIsBehindAndBlendedOnesCoverIt) {
    MakeCamera({0, 0, 0.5f, 1});
    ParticleSystem* ps = Cloud({0, 1, 0, 1});
    auto* renderer = ps->GetComponent<ParticleSystemRenderer>();
    renderer->SetBlendMode(ParticleBlendMode::Additive);
    EXPECT_EQ(renderer->blendMode(), ParticleBlendMode::Additive);
    Frame();
    KeepPicture("fx-additive");
    Rgba added = At(W / 2, H / 2);
    EXPECT_GT(added.g, 150) << added;
    EXPECT_NEAR(added.b, 128, 4) << added; // the blue behind is kept
    renderer->SetBlendMode(ParticleBlendMode::Alpha);
    Frame();
    Rgba covered = At(W / 2, H / 2);
    EXPECT_GT(covered.g, 150) << covered;
    EXPECT_LT(covered.b, 60) << covered; // the blue behind is covered
}

TEST_F(FxPictureTest, ATrailFollowsAMovedObject) {
    MakeCamera({0, 0, 0, 1});
    auto* go = GameObject::Create("Runner");
    auto* trail = go->AddComponent<TrailRenderer>();
    trail->time = 5;
    trail->startWidth = trail->endWidth = 0.25f;
    trail->startColor = trail->endColor = {1, 1, 0, 1};
    for (int i = 0; i <= 20; ++i) {
        go->transform()->SetPosition({-1 + 0.08f * float(i), 0.2f * std::sin(float(i) * 0.3f), 0});
        Frame();
    }
    KeepPicture("fx-trail");
    // Screen x of world x: 64 pixels show 2.67 units around 0.
    auto px = [](float x) { return int(std::lround(W / 2.0f + x * H / 2.0f)); };
    for (int i = 2; i <= 18; i += 4) {
        float x = -1 + 0.08f * float(i), y = 0.2f * std::sin(float(i) * 0.3f);
        int sy = int(std::lround(H / 2.0f + y * H / 2.0f));
        Rgba on = At(px(x), sy);
        EXPECT_GT(on.r, 200) << "point " << i << " " << on;
        EXPECT_GT(on.g, 200) << "point " << i << " " << on;
        EXPECT_TRUE(At(px(x), sy + 10).Near({0, 0, 0, 255})) << "above point " << i;
    }
    EXPECT_TRUE(At(px(0.9f), H / 2).Near({0, 0, 0, 255})) << "ahead of the object";
}

} // namespace
