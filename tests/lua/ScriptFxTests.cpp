// Particle systems and trails from the Lua side: components by name, the
// modules, curves and gradients, play state and a trail behind a moved object.
#include "LuaTestSupport.h"
#include "engine/core/GameObject.h"
#include "engine/fx/ParticleSystem.h"

namespace LuaTest {
namespace {

// Builds particle systems and a trail in Lua, moves the trail's object from C++ frame by frame,
// then checks the outcome in a second chunk. The particle system passes between the chunks as the
// global Sparks, the moved object is found by its name, and the global Main outlives its system to
// test access after destruction. The expected counts depend on the number of steps taken in
// between.
class ScriptFxTest : public ScriptFixture {};

TEST_F(ScriptFxTest, ParticleSystemsAndTrailsFromLua) {
    // Burst indices start at 0, so GetBurst(1) is the second of two and GetBurst(2) fails. The
    // size curve falls from 1 to 0 under a multiplier of 2, so at 0.25 it gives 2 * 0.75 = 1.5.
    // The child is stopped on its own first, which lets the later Play on the parent prove that it
    // starts children too.
    Run(R"lua(
        local go = Engine.GameObject.Create("Sparks")
        local ps = go:AddComponent("ParticleSystem")
        assert(go:GetComponent("ParticleSystemRenderer") ~= nil, "a system brings its renderer")
        assert(ps.isPlaying, "plays on awake")
        ps:Stop(true, Engine.ParticleSystemStopBehavior.StopEmittingAndClear)
        assert(ps.isStopped and ps.particleCount == 0)

        local main = ps.main
        main.startLifetime = 2
        main.startSpeed = Engine.ParticleSystem.MinMaxCurve(1, 2)
        main.startColor = Engine.Color(1, 0, 0, 1)
        main.maxParticles = 50
        main.simulationSpace = Engine.ParticleSystemSimulationSpace.World
        assert(ps.main.startLifetime.constant == 2)
        assert(ps.main.startSpeed.mode == Engine.ParticleSystemCurveMode.TwoConstants)
        assert(ps.main.startColor.color.r == 1 and ps.main.startColor.color.g == 0)

        local emission = ps.emission
        emission.rateOverTime = 0
        emission:SetBursts({Engine.ParticleSystem.Burst(0, 30), Engine.ParticleSystem.Burst(0.5, 5, 2, 0.1)})
        assert(emission.burstCount == 2 and emission:GetBurst(1).cycleCount == 2)
        local ok, err = pcall(function() return emission:GetBurst(2) end)
        assert(not ok and tostring(err):find("no burst 2"), tostring(err))

        ps.shape.shapeType = Engine.ParticleSystemShapeType.Sphere
        ps.shape.radius = 0.5
        local g = Engine.Gradient()
        g:SetKeys({Engine.GradientColorKey(Engine.Color(1, 1, 1, 1), 0), Engine.GradientColorKey(Engine.Color(0, 0, 1, 1), 1)},
                  {Engine.GradientAlphaKey(1, 0), Engine.GradientAlphaKey(0, 1)})
        assert(math.abs(g:Evaluate(0.5).a - 0.5) < 1e-5 and #g.colorKeys == 2)
        ps.colorOverLifetime.enabled = true
        ps.colorOverLifetime.color = g
        assert(ps.colorOverLifetime.color.mode == Engine.ParticleSystemGradientMode.Gradient)
        ps.sizeOverLifetime.enabled = true
        local shrink = Engine.ParticleSystem.MinMaxCurve.FromKeys(2, {Engine.Vector2(1, 0), Engine.Vector2(0, 1)})
        assert(shrink:Evaluate(0.25) == 1.5)
        ps.sizeOverLifetime.size = shrink
        ps:GetComponent("ParticleSystemRenderer").blendMode = Engine.ParticleBlendMode.Additive
        assert(go:GetComponent("ParticleSystemRenderer").blendMode == Engine.ParticleBlendMode.Additive)

        ps.useAutoRandomSeed = false
        ps.randomSeed = 5
        local child = Engine.GameObject.Create("Child", go.transform):AddComponent("ParticleSystem")
        child:Stop(false, Engine.ParticleSystemStopBehavior.StopEmittingAndClear)
        ps:Play() -- with its children
        assert(ps.isPlaying and child.isPlaying)

        local runner = Engine.GameObject.Create("Runner")
        local trail = runner:AddComponent("TrailRenderer")
        trail.time = 1
        trail.minVertexDistance = 0.1
        trail.startColor = Engine.Color(1, 1, 0, 1)
        trail.widthCurve = 0.3
        Sparks = ps
    )lua");
    Engine::GameObject* runner = Engine::GameObject::Find("Runner");
    // Each move of 0.2 exceeds the trail's minVertexDistance of 0.1, so every step leaves one
    // point: ten in all, at x = 0, 0.2 and so on up to 1.8. The steps together stay well under the
    // trail's time of 1, so none has expired.
    for (int i = 0; i < 10; ++i) {
        runner->transform()->SetPosition({0.2f * float(i), 0, 0});
        Step(1);
    }
    // Only the burst of 30 at time 0 has fired so far; the one at 0.5 is still ahead, and a
    // lifetime of 2 keeps all 30 alive. Emit(100) then finds room for just 20 more. Simulate with
    // a restart drops those and counts afresh: 30 + 5 + 5 = 40, the last two from the second
    // burst's two cycles, 0.1 apart.
    Run(R"lua(
        local ps = Sparks
        assert(ps.particleCount == 30, ps.particleCount)
        ps:Pause()
        assert(ps.isPaused and not ps.isPlaying and ps:IsAlive())
        ps:Emit(100)
        assert(ps.particleCount == 50, "capped by maxParticles")
        ps:Simulate(0.7, true, true)
        assert(ps.particleCount == 40 and ps.isPaused, ps.particleCount) -- 30, then 5 at 0.5 and 5 at 0.6
        local trail = Engine.GameObject.Find("Runner"):GetComponent("TrailRenderer")
        assert(trail.positionCount == 10, trail.positionCount)
        assert(trail:GetPosition(9).x > 1.7)
        trail:Clear()
        assert(trail.positionCount == 0)
        Main = ps.main
    )lua");
    // Destroyed at once, not at the end of a frame, so the next access to Main already meets a
    // system that is gone.
    Engine::DestroyImmediate(Engine::GameObject::Find("Sparks"));
    EXPECT_NE(ErrorOf("return Main.duration").find("destroyed"), std::string::npos) << ErrorOf("return Main.duration");
}

} // namespace
} // namespace LuaTest
