// Particle systems and trails simulated frame by frame on the virtual clock.
#include "engine/core/GameObject.h"
#include "engine/core/Time.h"
#include "engine/core/TypeRegistry.h"
#include "engine/fx/Fx.h"
#include "engine/fx/ParticleSystem.h"
#include "engine/fx/TrailRenderer.h"
#include "support/EngineFixture.h"

#include <glm/gtc/quaternion.hpp>
#include <nlohmann/json.hpp>

namespace {

using namespace Engine;
using namespace Engine::Fx;

// Frames come from the fixture's Step: 50 of them make one second, so each advances the clock by
// 0.02 s. The expected counts below are worked out from that.
class ParticleTest : public Parlor::Testing::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        Install();
    }
    // A system that stays put until the test plays it: long-lived particles, no rate.
    ParticleSystem* MakeSystem(const std::string& name = "Fx", uint32_t seed = 7) {
        // Stopping and clearing comes before any settings, so nothing emitted on awake is left in
        // a test's counts. The 10 s lifetime outlasts the short runs here, so unless a test
        // shortens it, the particle count equals the number emitted. The automatic seed goes off
        // so that the given seed is the one used.
        auto* go = GameObject::Create(name);
        auto* ps = go->AddComponent<ParticleSystem>();
        ps->Stop(StopBehavior::StopEmittingAndClear); // playOnAwake started it
        ps->main.startLifetime = 10;
        ps->emission.rateOverTime = 0;
        ps->useAutoRandomSeed = false;
        ps->randomSeed = seed;
        return ps;
    }
};

TEST_F(ParticleTest, AddingASystemAddsItsRendererAndPlaysOnAwake) {
    auto* go = GameObject::Create("Fx");
    auto* ps = go->AddComponent<ParticleSystem>();
    EXPECT_NE(go->GetComponent<ParticleSystemRenderer>(), nullptr);
    EXPECT_TRUE(ps->isPlaying());
    // The new system keeps its default settings here, unlike those from MakeSystem, so this also
    // pins the default rate.
    Step(50); // 1 s at the default 10 per second
    EXPECT_EQ(ps->particleCount(), 10);
    // A copy brings its copied renderer, not a second one; it starts afresh.
    GameObject* copy = Instantiate(go);
    EXPECT_EQ(copy->GetComponents<ParticleSystemRenderer>().size(), 1u);
    EXPECT_EQ(copy->GetComponent<ParticleSystem>()->particleCount(), 0);
    EXPECT_TRUE(copy->GetComponent<ParticleSystem>()->isPlaying());
}

TEST_F(ParticleTest, ExtrasConfigureASystemByTypeName) {
    auto made = TypeRegistry::CreateComponent("ParticleSystem");
    ASSERT_NE(made, nullptr);
    // The burst asks for 12 particles against a cap of 10, so the count after one frame shows
    // which wins. Giving a randomSeed is also expected to switch the automatic seed off.
    made->Deserialize(nlohmann::json::parse(R"({"rateOverTime": 0, "bursts": [{"time": 0, "count": 12}],
        "startLifetime": 0.5, "shape": "Box", "simulationSpace": "World", "randomSeed": 9, "maxParticles": 10})"));
    // Attach takes over the component through the move, so the test goes on with the pointer it
    // returns. The cast relies on the type name asked for above.
    auto* ps = static_cast<ParticleSystem*>(GameObject::Create("Fx")->Attach(std::move(made)));
    EXPECT_FALSE(ps->useAutoRandomSeed);
    EXPECT_EQ(ps->shape.shapeType, ShapeType::Box);
    Step(1);
    EXPECT_EQ(ps->particleCount(), 10);
    // 31 frames make 0.62 s, past the 0.5 s lifetime, and with no rate nothing replaces the dead.
    Step(30);
    EXPECT_EQ(ps->particleCount(), 0);
    // Bad fields raise for the content loader to log; the component is left out there.
    EXPECT_ANY_THROW(ParticleSystem().Deserialize(nlohmann::json::parse(R"({"bursts": [{"count": "many"}]})")));
}

TEST_F(ParticleTest, EmissionCountsFromRateBurstsAndTheCap) {
    // A burst lists time, count, cycles and interval. Three cycles of 5 at 0, 0.1 and 0.2 s give
    // 15 within 25 frames (0.5 s); a burst at 0.5 s is absent after 20 frames (0.4 s) and present
    // after 26 (0.52 s). The last two rows ask for 3 billion and about 2e28 particles in a single
    // frame, more than a 32-bit int holds, and must end at the cap of 1000.
    struct Case {
        const char* what;
        float rate;
        std::vector<Burst> bursts;
        int maxParticles;
        int frames;
        int expected;
    } cases[] = {
        {"rate over one second", 10, {}, 1000, 50, 10},
        {"rate over half a second", 30, {}, 1000, 25, 15},
        {"a burst at the start", 0, {{0, 30}}, 1000, 1, 30},
        {"a burst not yet due", 0, {{0.5f, 30}}, 1000, 20, 0},
        {"a burst once due", 0, {{0.5f, 30}}, 1000, 26, 30},
        {"a burst of three cycles", 0, {{0, 5, 3, 0.1f}}, 1000, 25, 15},
        {"rate and burst together", 10, {{0.2f, 4}}, 1000, 50, 14},
        {"the cap", 100, {{0, 50}}, 20, 50, 20},
        {"countless cycles at no interval, at once", 0, {{0, 3, 1000000000, 0}}, 1000, 1, 1000},
        {"a rate beyond counting", 1e30f, {}, 1000, 1, 1000},
    };
    for (const auto& c : cases) {
        ParticleSystem* ps = MakeSystem(c.what);
        ps->emission.rateOverTime = c.rate;
        ps->emission.bursts = c.bursts;
        ps->main.maxParticles = c.maxParticles;
        ps->Play();
        Step(c.frames);
        EXPECT_EQ(ps->particleCount(), c.expected) << c.what;
        // Each case removes its system, so later cases don't keep stepping it.
        DestroyImmediate(ps->gameObject());
    }
}

TEST_F(ParticleTest, LoopingRepeatsBurstsAndAOneShotStopsOnceItsParticlesDie) {
    // The loop bursts at 0.1, 0.6, 1.1 and 1.6 s within the 1.9 s run, so 4 x 3 = 12 particles.
    // Its clock wraps at each 0.5 s, leaving 1.9 - 1.5 = 0.4 s.
    ParticleSystem* loop = MakeSystem("loop");
    loop->main.duration = 0.5f;
    loop->emission.bursts = {{0.1f, 3}};
    loop->Play();
    ParticleSystem* once = MakeSystem("once");
    once->main.duration = 0.1f;
    once->main.loop = false;
    once->main.startLifetime = 0.3f;
    once->emission.bursts = {{0, 5}};
    once->Play();
    Step(10); // 0.2 s
    // At 0.2 s the 0.1 s duration is over but the 0.3 s lifetimes are not: emitting has ended, yet
    // the system counts as playing until its last particle dies.
    EXPECT_EQ(once->particleCount(), 5);
    EXPECT_TRUE(once->isPlaying());
    EXPECT_FALSE(once->isEmitting());
    Step(7); // 0.34 s: past their lifetime
    EXPECT_EQ(once->particleCount(), 0);
    EXPECT_TRUE(once->isStopped());
    Step(78); // 1.9 s in all: bursts in four cycles of the loop
    EXPECT_EQ(loop->particleCount(), 12);
    EXPECT_NEAR(loop->time(), 0.4f, 1e-3f);
}

TEST_F(ParticleTest, ParticlesDieAtTheEndOfTheirLifetime) {
    ParticleSystem* ps = MakeSystem();
    // Two arguments make a range, and each particle draws its own lifetime from it.
    ps->main.startLifetime = MinMaxCurve(0.2f, 0.6f);
    ps->emission.bursts = {{0, 100}};
    ps->Play();
    Step(1);
    // Fatal on purpose: with no particles the loop below would check nothing and still pass.
    ASSERT_EQ(ps->particleCount(), 100);
    // With the first step this makes 41 frames, 0.82 s, so even the longest lifetime of 0.6 s has
    // run out at the end. Checking after every frame shows that a particle is gone in the same
    // step in which it reaches its lifetime.
    for (int frame = 0; frame < 40; ++frame) {
        Step(1);
        for (const Particle& p : ps->particles()) {
            EXPECT_LT(p.age, p.startLifetime);
            EXPECT_GE(p.startLifetime, 0.2f - 1e-5f);
            EXPECT_LE(p.startLifetime, 0.6f + 1e-5f);
        }
    }
    EXPECT_EQ(ps->particleCount(), 0);
}

TEST_F(ParticleTest, StopPauseClearEmitAndSimulate) {
    ParticleSystem* ps = MakeSystem();
    ps->main.startLifetime = 1;
    ps->emission.rateOverTime = 20;
    ps->Play();
    Step(25); // 0.5 s
    EXPECT_EQ(ps->particleCount(), 10);

    ps->Pause();
    // A copy, so the ages from the moment of the pause can be compared with the live list later.
    // The comparison is exact because a paused system must not advance at all.
    std::vector<Particle> held = ps->particles();
    float time = ps->time();
    Step(25);
    EXPECT_TRUE(ps->isPaused());
    EXPECT_FALSE(ps->isPlaying());
    ASSERT_EQ(ps->particleCount(), 10);
    EXPECT_EQ(ps->particles()[0].age, held[0].age);
    EXPECT_EQ(ps->time(), time);

    ps->Play(); // resumes
    // Another 0.5 s at 20 per second brings 10 more. The 25 paused frames add nothing, and Play
    // doesn't start the system over.
    Step(25);
    EXPECT_EQ(ps->particleCount(), 20);

    ps->Stop(); // stops emitting; what lives dies out
    EXPECT_FALSE(ps->isEmitting());
    // 0.2 s after the stop the oldest particles have passed their 1 s lifetime while younger ones
    // remain. The next 50 frames bring it to 1.2 s, when even the last one emitted is gone.
    Step(10);
    EXPECT_GT(ps->particleCount(), 0);
    EXPECT_LT(ps->particleCount(), 20);
    Step(50);
    EXPECT_EQ(ps->particleCount(), 0);
    EXPECT_TRUE(ps->isStopped());

    ps->Emit(7); // stopped systems still emit by hand, and age them
    EXPECT_EQ(ps->particleCount(), 7);
    ps->Clear();
    EXPECT_EQ(ps->particleCount(), 0);

    ps->Play();
    Step(5);
    ps->Stop(StopBehavior::StopEmittingAndClear);
    EXPECT_EQ(ps->particleCount(), 0);
    EXPECT_TRUE(ps->isStopped());

    ps->Simulate(0.5f); // from the start, then paused there
    EXPECT_EQ(ps->particleCount(), 10);
    EXPECT_TRUE(ps->isPaused());
    EXPECT_NEAR(ps->time(), 0.5f, 1e-4f);
    // One second at 20 per second would give 20 particles, so the 3 left show that the cap also
    // holds while simulating.
    ps->main.maxParticles = 3;
    ps->Simulate(1, true);
    EXPECT_EQ(ps->particleCount(), 3);
}

TEST_F(ParticleTest, GameTimeAndTimeScaleAndSimulationSpeed) {
    ParticleSystem* ps = MakeSystem();
    ps->emission.rateOverTime = 10;
    ps->Play();
    // Half scale turns 50 frames into 0.5 s, so 5 particles at 10 per second; scale zero then adds
    // none. Back at full scale, 25 frames at double speed count as 1 s for the system and add 10,
    // making 15.
    Time::SetTimeScale(0.5f);
    Step(50); // 0.5 s of game time
    EXPECT_EQ(ps->particleCount(), 5);
    Time::SetTimeScale(0);
    Step(50);
    EXPECT_EQ(ps->particleCount(), 5);
    Time::SetTimeScale(1);
    ps->main.simulationSpeed = 2;
    Step(25); // 0.5 s at double speed
    EXPECT_EQ(ps->particleCount(), 15);
}

// Keeps the system's own particle order, so two lists are equal only if the same particles came in
// the same sequence.
std::vector<Vector3> Positions(const ParticleSystem* ps) {
    std::vector<Vector3> out;
    for (const Particle& p : ps->particles()) out.push_back(p.position);
    return out;
}

TEST_F(ParticleTest, TheSameSeedRepeatsAndAnotherDiffers) {
    ParticleSystem* a = MakeSystem("a", 42);
    ParticleSystem* b = MakeSystem("b", 42);
    ParticleSystem* c = MakeSystem("c", 43);
    // All three systems get identical settings, which leaves the seed as the only cause of a
    // difference. Random speeds and a sphere make the positions depend on it.
    for (ParticleSystem* ps : {a, b, c}) {
        ps->main.startSpeed = MinMaxCurve(1, 3);
        ps->shape.shapeType = ShapeType::Sphere;
        ps->emission.rateOverTime = 25;
        ps->Play();
    }
    // 30 frames are 0.6 s, so 25 per second gives 15 particles.
    Step(30);
    std::vector<Vector3> first = Positions(a);
    ASSERT_EQ(first.size(), 15u);
    // Compared without a tolerance: the same seed has to give the very same floats.
    EXPECT_EQ(Positions(b), first);
    EXPECT_NE(Positions(c), first);
    // Playing again from the stopped state starts the seeded sequence over.
    a->Stop(StopBehavior::StopEmittingAndClear);
    a->Play();
    Step(30);
    EXPECT_EQ(Positions(a), first);
    // An automatic seed differs from play to play.
    a->useAutoRandomSeed = true;
    a->Stop(StopBehavior::StopEmittingAndClear);
    a->Play();
    Step(30);
    EXPECT_NE(Positions(a), first);
    // The automatic seed of that play (and of a play on awake) leaves the
    // story's seed alone: turned off again, the system repeats from 42.
    a->useAutoRandomSeed = false;
    a->Stop(StopBehavior::StopEmittingAndClear);
    a->Play();
    Step(30);
    EXPECT_EQ(a->randomSeed, 42u);
    EXPECT_EQ(Positions(a), first);
}

TEST_F(ParticleTest, LocalParticlesMoveWithTheObjectAndWorldOnesStay) {
    ParticleSystem* local = MakeSystem("local");
    ParticleSystem* world = MakeSystem("world");
    world->main.simulationSpace = SimulationSpace::World;
    for (ParticleSystem* ps : {local, world}) {
        // No speed and no shape put the particle exactly at the object's position, so only the
        // later move can separate the two spaces.
        ps->main.startSpeed = 0;
        ps->shape.enabled = false;
        ps->transform()->SetPosition({1, 0, 0});
        ps->Emit(1);
        ps->transform()->SetPosition({6, 2, 0});
    }
    Step(3);
    // A local particle stores its position relative to the object, so it goes through the matrix
    // before being compared. The world particle's stored position is compared as it is.
    Vector3 localWorld =
        Vector3(local->transform()->localToWorldMatrix() * glm::vec4(local->particles()[0].position, 1));
    EXPECT_NEAR(glm::length(localWorld - Vector3(6, 2, 0)), 0, 1e-4f);
    EXPECT_NEAR(glm::length(world->particles()[0].position - Vector3(1, 0, 0)), 0, 1e-4f);
    // A turned object emits along its own axis in world space.
    world->Clear();
    world->main.startSpeed = 2;
    world->shape.enabled = true;
    world->shape.shapeType = ShapeType::Box; // along +z
    // A quarter turn about +y carries +z onto +x, so a speed of 2 along the box's direction
    // becomes (2, 0, 0).
    world->transform()->SetRotation(glm::angleAxis(glm::radians(90.0f), Vector3(0, 1, 0)));
    world->Emit(1);
    EXPECT_NEAR(glm::length(world->particles()[0].velocity - Vector3(2, 0, 0)), 0, 1e-4f);
}

TEST_F(ParticleTest, GravityPullsWorldParticlesDown) {
    ParticleSystem* ps = MakeSystem();
    ps->main.startSpeed = 0;
    ps->main.gravityModifier = 1;
    ps->shape.enabled = false;
    // With the object turned, its local down is no longer the world's down, so gravity must be
    // brought into local space for the particle to fall straight.
    ps->transform()->SetRotation(glm::angleAxis(glm::radians(90.0f), Vector3(1, 0, 0))); // local space, turned
    ps->Emit(1);
    Step(50);
    Vector3 world = Vector3(ps->transform()->localToWorldMatrix() * glm::vec4(ps->particles()[0].position, 1));
    // A fall of one second covers 0.5 x 9.81 = 4.905 units. The tolerance is tight enough to
    // notice the integration method: plain Euler steps of 0.02 s would be off by about 0.098.
    EXPECT_NEAR(world.y, -0.5f * 9.81f, 0.05f);
    EXPECT_NEAR(world.x, 0, 1e-3f);
    EXPECT_NEAR(world.z, 0, 1e-3f);
}

TEST_F(ParticleTest, ShapesEmitFromTheirVolumeAlongTheirDirections) {
    // Each predicate states what must hold for every particle of its shape, given the settings in
    // the loop below. The slack of 0.0001 covers rounding at the rim.
    struct Case {
        ShapeType type;
        std::function<bool(const Particle&)> holds;
    } cases[] = {
        {ShapeType::Sphere, [](const Particle& p) { return glm::length(p.position) <= 2.0001f; }},
        {ShapeType::Hemisphere,
         [](const Particle& p) {
             return glm::length(p.position) <= 2.0001f && p.position.z >= 0 && p.velocity.z >= 0;
         }},
        {ShapeType::Cone,
         [](const Particle& p) {
             // The cone starts on a flat disc at z = 0, and its directions stay within 30 degrees
             // of +z, so the z part of the unit vector is at least cos 30, about 0.866.
             Vector3 d = glm::normalize(p.velocity);
             return p.position.z == 0 && glm::length(p.position) <= 2.0001f &&
                    d.z >= std::cos(glm::radians(30.0f)) - 1e-4f;
         }},
        {ShapeType::Box,
         [](const Particle& p) {
             // Half of the scale (1, 2, 3) on each axis. The box sends everything straight along
             // +z, so the velocity is compared exactly.
             return std::abs(p.position.x) <= 0.5f && std::abs(p.position.y) <= 1 && std::abs(p.position.z) <= 1.5f &&
                    p.velocity == Vector3(0, 0, 1);
         }},
    };
    for (const auto& c : cases) {
        ParticleSystem* ps = MakeSystem();
        ps->main.startSpeed = 1;
        ps->shape.shapeType = c.type;
        // Radius, angle and scale are set for every shape, so a round shape that let the scale
        // stretch it beyond radius 2 would fail.
        ps->shape.radius = 2;
        ps->shape.angle = 30;
        ps->shape.scale = {1, 2, 3};
        ps->Emit(200);
        // Counting the misses gives one failure per shape instead of up to 200.
        int bad = 0;
        for (const Particle& p : ps->particles()) bad += !c.holds(p);
        EXPECT_EQ(bad, 0) << int(c.type);
        DestroyImmediate(ps->gameObject());
    }
}

TEST_F(ParticleTest, ColourAndSizeOverLifetime) {
    ParticleSystem* ps = MakeSystem();
    ps->main.startLifetime = 1;
    ps->main.startSize = 2;
    ps->main.startColor = MinMaxGradient(Vector4(1, 1, 1, 1));
    Gradient g;
    // Colour keys are blue at 1 and red at 0, alpha keys 1 at 0 and 0 at 1. Once sorted by time,
    // the middle of the life is half red, half blue and half transparent.
    g.SetKeys({{{0, 0, 1, 1}, 1}, {{1, 0, 0, 1}, 0}}, {{1, 0}, {0, 1}}); // given out of order
    ps->colorOverLifetime.enabled = true;
    ps->colorOverLifetime.color = g;
    ps->sizeOverLifetime.enabled = true;
    MinMaxCurve shrink;
    shrink.mode = MinMaxCurve::Mode::Curve;
    // Falls from 1 at birth to 0 at death and multiplies the start size, so halfway the size is 2
    // x 0.5 = 1.
    shrink.keys = {{0, 1}, {1, 0}};
    ps->sizeOverLifetime.size = shrink;
    ps->Emit(1);
    Step(25); // half its life
    const Particle& p = ps->particles()[0];
    EXPECT_NEAR(p.color.r, 0.5f, 1e-3f);
    EXPECT_NEAR(p.color.b, 0.5f, 1e-3f);
    EXPECT_NEAR(p.color.a, 0.5f, 1e-3f);
    EXPECT_NEAR(p.size, 1.0f, 1e-3f);
}

// Adds nothing to the fixture; it only gives the trail tests a suite name of their own.
class TrailTest : public ParticleTest {};

TEST_F(TrailTest, PointsFollowTheMinimumDistanceAndDropWhenOld) {
    auto* go = GameObject::Create("Runner");
    auto* trail = go->AddComponent<TrailRenderer>();
    trail->time = 0.2f;
    trail->minVertexDistance = 0.1f;
    for (int i = 0; i < 40; ++i) {
        // One frame's move of 0.06 is under the minimum of 0.1 and two make 0.12, so points land
        // on frames 0, 2, 4 up to 38. After frame 39 those from 30, 32, 34, 36 and 38 are still
        // young enough.
        go->transform()->SetPosition({0.06f * float(i), 0, 0});
        Step(1);
        const auto& pts = trail->points();
        for (size_t k = 1; k < pts.size(); ++k)
            EXPECT_GE(glm::length(pts[k].position - pts[k - 1].position), 0.1f - 1e-5f);
        // The small allowance covers a point that is exactly 0.2 s old, as the one from frame 28
        // is at frame 38.
        for (const auto& p : pts) EXPECT_LT(Time::time() - p.time, 0.2 + 1e-9);
    }
    // 0.06 per frame and 0.1 apart: every other frame, 0.2 s (10 frames) kept.
    EXPECT_EQ(trail->positionCount(), 5);
    // Points run from oldest to newest, so index 4 is the one laid at frame 38.
    EXPECT_NEAR(trail->GetPosition(4).x, 0.06f * 38, 1e-4f);
    EXPECT_THROW(trail->GetPosition(5), std::out_of_range);

    Step(20); // standing still: the old points go and no new ones come
    EXPECT_EQ(trail->positionCount(), 0);
    trail->emitting = false;
    go->transform()->SetPosition({5, 0, 0});
    // A move of several units is far over the minimum distance, so only the emitting flag keeps
    // the trail empty here.
    Step(3);
    EXPECT_EQ(trail->positionCount(), 0);
    trail->emitting = true;
    go->transform()->SetPosition({6, 0, 0});
    Step(1);
    EXPECT_EQ(trail->positionCount(), 1);
    trail->Clear();
    EXPECT_EQ(trail->positionCount(), 0);
}

TEST_F(TrailTest, WidthAndColourRunFromHeadToTail) {
    auto* trail = GameObject::Create("Runner")->AddComponent<TrailRenderer>();
    trail->startWidth = 1;
    trail->endWidth = 0.2f;
    trail->startColor = {1, 0, 0, 1};
    trail->endColor = {0, 0, 1, 0};
    // Halfway between 1 and 0.2 lies 0.6, and halfway between alpha 1 and 0 lies 0.5.
    EXPECT_NEAR(trail->WidthAt(0.5f), 0.6f, 1e-5f);
    EXPECT_NEAR(trail->ColorAt(0.5f).a, 0.5f, 1e-5f);
    trail->useWidthCurve = true;
    // A constant curve gives 0.5 wherever it is sampled, and the multiplier makes that 2. The
    // start and end widths no longer count once the curve is in use.
    trail->widthCurve = MinMaxCurve(0.5f);
    trail->widthMultiplier = 4;
    EXPECT_NEAR(trail->WidthAt(0.9f), 2, 1e-5f);
}

} // namespace
