// Particles and trails drawn headless and read back.
#include "engine/fx/Fx.h"
#include "engine/fx/ParticleSystem.h"
#include "engine/fx/TrailRenderer.h"
#include "engine/render/RenderFixture.h"

namespace {

using namespace Engine;
using namespace Engine::Fx;
using Parlor::Testing::Rgba;

// Renders particle systems and trails without a window, then checks single pixels of the picture
// read back. A test sets up a camera, builds its effects, draws one or more frames and samples
// places where the colour can be predicted. Most limits are loose because soft dots overlap at
// random places; exact colours are expected only for background and solid surfaces. Trails need a
// frame after each move, since they grow from the positions their object has passed through. The
// second fixture below does the same for a larger scene.
class FxPictureTest : public Parlor::Testing::RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        Install();
    }
    // A still cloud of particles at the origin: one burst, no motion.
    ParticleSystem* Cloud(Vector4 color) {
        auto* ps = GameObject::Create("Cloud")->AddComponent<ParticleSystem>();
        // A system may already have started with its default settings, so it is emptied first.
        // Play at the end then begins with the values set in between.
        ps->Stop(StopBehavior::StopEmittingAndClear);
        // Without a fresh seed for every run the particles land in the same places, which the
        // pixel checks depend on.
        ps->useAutoRandomSeed = false;
        ps->main.startSpeed = 0;
        // Far longer than the few frames a test draws, so no particle of the burst dies before the
        // picture is taken.
        ps->main.startLifetime = 10;
        ps->main.startSize = 0.5f;
        ps->main.startColor = MinMaxGradient(color);
        ps->shape.shapeType = ShapeType::Sphere;
        ps->shape.radius = 0.3f;
        ps->emission.rateOverTime = 0;
        // Forty particles at time 0 and, with the rate at zero, none after that.
        ps->emission.bursts = {{0, 40}};
        ps->Play();
        return ps;
    }
};

TEST_F(FxPictureTest, ABurstShowsInItsColourFromTheCamera) {
    MakeCamera({0, 0, 0, 1});
    ParticleSystem* ps = Cloud({1, 0.2f, 0.1f, 1});
    // The counter keeps running, so only the difference over the frame says what this system cost.
    long long before = Render::Graphics::drawCalls();
    Frame();
    KeepPicture("fx-burst.png");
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
    KeepPicture("fx-burst-side.png");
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
    KeepPicture("fx-additive.png");
    Rgba added = At(W / 2, H / 2);
    EXPECT_GT(added.g, 150) << added;
    // The background's blue is 0.5 * 255, about 128. Green particles add nothing to that channel,
    // so it must stay put.
    EXPECT_NEAR(added.b, 128, 4) << added; // the blue behind is kept
    renderer->SetBlendMode(ParticleBlendMode::Alpha);
    Frame();
    Rgba covered = At(W / 2, H / 2);
    EXPECT_GT(covered.g, 150) << covered;
    EXPECT_LT(covered.b, 60) << covered; // the blue behind is covered
}

TEST_F(FxPictureTest, SolidThingsInFrontHideParticlesAndThingsBehindShowThrough) {
    MakeCamera({0, 0, 0, 1});
    MakeQuad(MakeMaterial("Unlit", {0, 0, 1, 1}), {0, 0, -2}, 0.4f);   // in front of the cloud
    MakeQuad(MakeMaterial("Unlit", {0, 1, 0, 1}), {0.7f, 0, 2}, 0.4f); // behind it, off to the side
    ParticleSystem* front = Cloud({1, 0, 0, 1});
    // Moved by 0.3, the cloud still overlaps the centre, where the blue quad has to hide it, and
    // also reaches the green quad on the right.
    front->transform()->SetPosition({0.3f, 0, 0});
    Frame();
    KeepPicture("fx-depth.png");
    EXPECT_TRUE(At(W / 2, H / 2).Near({0, 0, 255, 255})) << At(W / 2, H / 2);
    // 17 pixels are about 0.7 units, the middle of the green quad and 0.4 from the cloud's centre.
    // The dots are thin there, so both colours show.
    Rgba mixed = At(W / 2 + 17, H / 2); // the green quad behind, seen through the soft cloud
    EXPECT_GT(mixed.r, 60) << mixed;
    EXPECT_GT(mixed.g, 20) << mixed;
}

TEST_F(FxPictureTest, OtherShadersGetQuadsAndRibbonsAlreadyTurnedToTheCamera) {
    Render::Camera* cam = MakeCamera({0, 0, 0, 1});
    cam->orthographic = false;
    cam->transform()->SetPosition({-6, 2, -3});
    cam->transform()->LookAt({0, 0, 0});
    ParticleSystem* ps = Cloud({1, 1, 1, 1});
    ps->transform()->SetEulerAngles({30, 60, 0}); // local space, turned: the quads still face the camera
    // With a plain material in place of the particle one, nothing but the quads' own corners can
    // turn them to the camera. Seen edge on, they would leave the centre black.
    ps->GetComponent<ParticleSystemRenderer>()->SetMaterial(0, MakeMaterial("Unlit", {1, 0, 0, 1}));
    auto* runner = GameObject::Create("Runner");
    auto* trail = runner->AddComponent<TrailRenderer>();
    trail->startWidth = trail->endWidth = 0.3f;
    trail->SetMaterial(0, MakeMaterial("Unlit", {0, 1, 0, 1}));
    // Eleven stops from z = 2 to z = -2 with a frame at each, so the trail has points along the
    // whole way.
    for (int i = 0; i <= 10; ++i) {
        runner->transform()->SetPosition({0, 1.2f, 2 - 0.4f * float(i)}); // along the view, mostly
        Frame();
    }
    KeepPicture("fx-unlit.png");
    Rgba centre = At(W / 2, H / 2);
    EXPECT_TRUE(centre.Near({255, 0, 0, 255}, 8)) << centre;
    // The middle of the runner's path, projected by the camera because perspective leaves no
    // simple pixel formula.
    Vector3 on = cam->WorldToScreenPoint({0, 1.2f, 0});
    Rgba ribbon = At(int(on.x), int(on.y));
    EXPECT_TRUE(ribbon.Near({0, 255, 0, 255}, 8)) << ribbon;
}

TEST_F(FxPictureTest, ATrailFollowsAMovedObject) {
    MakeCamera({0, 0, 0, 1});
    auto* go = GameObject::Create("Runner");
    auto* trail = go->AddComponent<TrailRenderer>();
    // Long enough for the earliest sampled point to be still visible after the last move.
    trail->time = 5;
    trail->startWidth = trail->endWidth = 0.25f;
    trail->startColor = trail->endColor = {1, 1, 0, 1};
    for (int i = 0; i <= 20; ++i) {
        go->transform()->SetPosition({-1 + 0.08f * float(i), 0.2f * std::sin(float(i) * 0.3f), 0});
        Frame();
    }
    KeepPicture("fx-trail.png");
    // Screen x of world x: 64 pixels show 2.67 units around 0.
    auto px = [](float x) { return int(std::lround(W / 2.0f + x * H / 2.0f)); };
    // Samples points 2, 6, 10, 14 and 18 and so stays clear of both ends of the trail.
    for (int i = 2; i <= 18; i += 4) {
        float x = -1 + 0.08f * float(i), y = 0.2f * std::sin(float(i) * 0.3f);
        int sy = int(std::lround(H / 2.0f + y * H / 2.0f));
        Rgba on = At(px(x), sy);
        EXPECT_GT(on.r, 200) << "point " << i << " " << on;
        EXPECT_GT(on.g, 200) << "point " << i << " " << on;
        // Ten pixels are about 0.42 units, well outside the trail's half width of 0.125.
        EXPECT_TRUE(At(px(x), sy + 10).Near({0, 0, 0, 255})) << "above point " << i;
    }
    // The object stops at x = -1 + 20 * 0.08 = 0.6, so nothing may be drawn at 0.9.
    EXPECT_TRUE(At(px(0.9f), H / 2).Near({0, 0, 0, 255})) << "ahead of the object";
}

} // namespace

namespace {

// A larger view as a player would see it: a fountain of sparks rising from a
// cone, fading from yellow to red, and a trail swung around beside it.
class FxSceneTest : public Parlor::Testing::EngineFixture {
protected:
    static constexpr int SW = 320, SH = 180;
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_TRUE(Parlor::Testing::StartHeadless(SW, SH));
        Install();
    }
};

TEST_F(FxSceneTest, AFountainAndATrail) {
    auto* camGo = GameObject::Create("Main Camera");
    camGo->transform()->SetPosition({0.6f, 1.2f, -4});
    // Looking at x = 0.6 keeps both the fountain at 0 and the runner's circle around 1.8 in view.
    camGo->transform()->LookAt({0.6f, 0.8f, 0});
    camGo->AddComponent<Render::Camera>()->backgroundColor = {0.05f, 0.05f, 0.12f, 1};

    auto* fountain = GameObject::Create("Fountain");
    fountain->transform()->SetEulerAngles({-90, 0, 0}); // the cone's +z points up
    auto* ps = fountain->AddComponent<ParticleSystem>();
    ps->useAutoRandomSeed = false;
    ps->randomSeed = 11;
    ps->Stop(StopBehavior::StopEmittingAndClear);
    ps->main.startLifetime = MinMaxCurve(1.2f, 1.8f);
    ps->main.startSpeed = MinMaxCurve(3, 4);
    ps->main.startSize = MinMaxCurve(0.1f, 0.25f);
    ps->main.gravityModifier = 0.6f;
    ps->main.simulationSpace = SimulationSpace::World;
    ps->emission.rateOverTime = 120;
    ps->shape.shapeType = ShapeType::Cone;
    ps->shape.angle = 15;
    ps->shape.radius = 0.1f;
    Gradient fade;
    // Colour keys run from yellow at birth to red at death. Alpha stays full for the first 60% of
    // the life and then falls to zero, so sparks fade out instead of vanishing.
    fade.SetKeys({{{1, 0.9f, 0.3f, 1}, 0}, {{1, 0.2f, 0.1f, 1}, 1}}, {{1, 0}, {1, 0.6f}, {0, 1}});
    ps->colorOverLifetime.enabled = true;
    ps->colorOverLifetime.color = fade;
    ps->GetComponent<ParticleSystemRenderer>()->SetBlendMode(ParticleBlendMode::Additive);
    ps->Play();

    auto* runner = GameObject::Create("Runner");
    auto* trail = runner->AddComponent<TrailRenderer>();
    trail->time = 0.6f;
    trail->startWidth = 0.2f;
    trail->endWidth = 0;
    trail->startColor = {0.3f, 0.8f, 1, 1};
    trail->endColor = {0.3f, 0.8f, 1, 0};
    // 75 steps of 0.08 radians make about 5.9, a little short of a full turn.
    for (int i = 0; i < 75; ++i) {
        float a = float(i) * 0.08f;
        runner->transform()->SetPosition({1.8f + 0.5f * std::cos(a), 1.0f + 0.5f * std::sin(a), 0});
        Step(1);
    }
    Parlor::Testing::Picture shot = Parlor::Testing::ReadScreen();
    Parlor::Testing::KeepPicture(shot, "fx-scene.png");
    auto at = [&](Vector3 world) {
        Vector3 p = Render::Camera::main()->WorldToScreenPoint(world);
        // Screen points count y from the bottom and picture rows from the top, so y = 0 becomes
        // row 179.
        return shot.At(int(p.x), SH - 1 - int(p.y));
    };
    Rgba sparks = at({0, 0.5f, 0}), aside = at({-1.2f, 0.8f, 0});
    EXPECT_GT(sparks.r, 150) << sparks; // warm sparks over the emitter
    // Comparing with blue tells warm sparks from mere brightness, since additive drawing keeps the
    // bluish background underneath.
    EXPECT_GT(sparks.r, sparks.b + 60) << sparks;
    // The background itself: 0.05 * 255 is about 13 and 0.12 * 255 about 31.
    EXPECT_TRUE(aside.Near({13, 13, 31, 255}, 6)) << aside; // none thrown that far out
}

} // namespace
