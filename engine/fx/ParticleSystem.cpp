/*
 * Simulates particles on the CPU and lays them out as quads in one mesh per system. Time enters
 * through Advance, which cuts it into slices; Step ages the living particles first, then moves the
 * emission clock, and the count worked out for each window goes to Spawn to be capped and placed.
 * Emit joins that path at Spawn, Simulate at Advance. Changes to the particle list raise version_,
 * by which the renderer knows that its mesh is stale. Once seeded, a system's picks come from one
 * sequence, so adding, dropping or reordering a draw changes what a fixed seed produces.
 */
#include "engine/fx/ParticleSystem.h"

#include "engine/core/GameObject.h"
#include "engine/core/Random.h"
#include "engine/core/Transform.h"
#include "engine/fx/Fx.h"

#include <glm/gtc/constants.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Engine::Fx {
namespace {

float Lerp(float a, float b, float t) { return a + (b - a) * t; }

// Linear between keys sorted by time, constant outside them.
template <class K, class V, class TimeOf, class ValueOf>
V Sample(const std::vector<K>& keys, float t, TimeOf timeOf, ValueOf valueOf) {
    // Keys must not be empty: front() and back() are read unchecked, so both callers test for that
    // first.
    if (t <= timeOf(keys.front())) return valueOf(keys.front());
    for (size_t i = 1; i < keys.size(); ++i) {
        float t1 = timeOf(keys[i]);
        if (t > t1) continue;
        float t0 = timeOf(keys[i - 1]);
        // Two keys at one time make a hard step: with values 1 and 3 both at 0.5, t = 0.5 reads 1
        // and anything just above starts from 3.
        float f = t1 > t0 ? (t - t0) / (t1 - t0) : 1;
        return valueOf(keys[i - 1]) + (valueOf(keys[i]) - valueOf(keys[i - 1])) * f;
    }
    return valueOf(keys.back());
}

constexpr float kGravity = 9.81f;
// Longer frames are simulated in slices so emission spreads over them (Simulate).
constexpr float kMaxSlice = 1.0f / 30;

// Fewer than three entries give the whole fallback; otherwise an entry that is absent or not a
// number keeps the fallback's channel, so [1, 0.5, 0] over white stays opaque.
Vector4 ColorOf(const nlohmann::json& j, Vector4 fallback) {
    if (!j.is_array() || j.size() < 3) return fallback;
    for (size_t i = 0; i < j.size() && i < 4; ++i)
        if (j[i].is_number()) fallback[int(i)] = j[i].get<float>();
    return fallback;
}

} // namespace

// The `random` default of 1 makes TwoConstants read its maximum. A curve without keys counts as a
// flat 1 and so returns the multiplier.
float MinMaxCurve::Evaluate(float t, float random) const {
    switch (mode) {
    case Mode::Constant: return constantMax;
    case Mode::TwoConstants: return Lerp(constantMin, constantMax, random);
    case Mode::Curve:
        if (keys.empty()) return multiplier;
        return multiplier * Sample<Vector2, float>(
                                keys, t, [](const Vector2& k) { return k.x; }, [](const Vector2& k) { return k.y; });
    }
    return constantMax;
}

void Gradient::SetKeys(std::vector<ColorKey> colors, std::vector<AlphaKey> alphas) {
    // Trimmed before sorting, so the first eight keys as passed survive, not the eight earliest.
    if (colors.size() > 8) colors.resize(8);
    if (alphas.size() > 8) alphas.resize(8);
    // Stable, because keys with equal times form a step whose direction depends on the order they
    // were given in.
    std::stable_sort(colors.begin(), colors.end(), [](auto& a, auto& b) { return a.time < b.time; });
    std::stable_sort(alphas.begin(), alphas.end(), [](auto& a, auto& b) { return a.time < b.time; });
    colorKeys = std::move(colors);
    alphaKeys = std::move(alphas);
}

// Colour and alpha are sampled apart, so their keys need not share times or counts. The fourth
// component of a colour key is ignored.
Vector4 Gradient::Evaluate(float t) const {
    Vector3 rgb(1);
    float a = 1;
    if (!colorKeys.empty())
        rgb = Sample<ColorKey, Vector3>(
            colorKeys, t, [](const ColorKey& k) { return k.time; }, [](const ColorKey& k) { return Vector3(k.color); });
    if (!alphaKeys.empty())
        a = Sample<AlphaKey, float>(
            alphaKeys, t, [](const AlphaKey& k) { return k.time; }, [](const AlphaKey& k) { return k.alpha; });
    return {rgb, a};
}

Vector4 MinMaxGradient::Evaluate(float t, float random) const {
    switch (mode) {
    case Mode::Color: return colorMax;
    // One pick serves all four channels, so the result lies on the straight line between the two
    // colours: black and white at 0.5 give mid grey.
    case Mode::TwoColors: return colorMin + (colorMax - colorMin) * random;
    case Mode::Gradient: return gradient.Evaluate(t);
    }
    return colorMax;
}

// ---- the system -------------------------------------------------------------------

ParticleSystem::ParticleSystem() { detail::Track(this); }

// Only settings are taken over. The clock, random state and particle list keep their default
// initialisers, and seeded_ is false, so the copy seeds itself on its first Play or Emit.
ParticleSystem::ParticleSystem(const ParticleSystem& other)
    : Cloneable(other), main(other.main), emission(other.emission), shape(other.shape),
      colorOverLifetime(other.colorOverLifetime), sizeOverLifetime(other.sizeOverLifetime),
      randomSeed(other.randomSeed), useAutoRandomSeed(other.useAutoRandomSeed) {
    // A copy starts stopped and empty; its Awake plays it when it should.
    detail::Track(this);
}

void ParticleSystem::Awake() {
    // Particles need something to draw them, as the content tools pair them.
    if (!gameObject()->GetComponent<ParticleSystemRenderer>()) gameObject()->AddComponent<ParticleSystemRenderer>();
    // Play only arms the cycle; the first particles appear with the next Advance.
    if (main.playOnAwake) Play();
}

float ParticleSystem::Draw() {
    // splitmix64: small, fast, and the same sequence on every platform.
    uint64_t z = (rng_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The top 24 bits scaled by 2^-24: a float holds each such value exactly, so rounding can't
    // bring the result up to 1.
    return float(z >> 40) * (1.0f / 16777216.0f);
}

void ParticleSystem::Seed() {
    // The auto seed stays internal: `randomSeed` is the story's own setting, so
    // turning the auto seed off after a play on awake repeats from that value.
    rng_ = useAutoRandomSeed ? uint64_t(Random::Range(0, 0x7FFFFFFF)) : uint64_t(randomSeed);
    // Stays set from here on, so an Emit after a Stop continues the sequence instead of starting
    // it over.
    seeded_ = true;
}

void ParticleSystem::Restart() {
    // Must precede the delay below, which takes the first draw of the new sequence. Draw() runs
    // whatever the curve's mode, so making the delay random doesn't shift later draws. Live
    // particles are left alone.
    Seed();
    time_ = 0;
    rateCarry_ = 0;
    burstFired_.assign(emission.bursts.size(), 0);
    delayLeft_ = std::max(0.0f, main.startDelay.Evaluate(0, Draw()));
}

void ParticleSystem::Play() {
    // Resuming returns before Restart, so the clock, the carried fraction and the random sequence
    // go on where they stood.
    if (paused_) {
        paused_ = false;
        return;
    }
    if (!playing_ || !emitting_) Restart(); // from stopped, or from a finished or stopped cycle
    playing_ = emitting_ = true;
}

void ParticleSystem::Stop(StopBehavior behavior) {
    emitting_ = false;
    // Advance does nothing while paused, so without this the remaining particles would hang still
    // and never die out.
    paused_ = false;
    // Has to come before the emptiness test, so that a cleared system counts as stopped within
    // this call.
    if (behavior == StopBehavior::StopEmittingAndClear) Clear();
    // Stopped at once when nothing is left to die out; else when the last one does.
    if (particles_.empty()) playing_ = false;
    time_ = 0;
}

void ParticleSystem::Pause() {
    // An idle, empty system doesn't become paused; otherwise the next Play would only lift the
    // pause and not start a cycle.
    if (playing_ || !particles_.empty()) paused_ = true;
}

void ParticleSystem::Clear() {
    particles_.clear();
    ++version_;
}

void ParticleSystem::Emit(int count) {
    if (count <= 0) return;
    if (!seeded_) Seed(); // never played: the seed still decides
    // Doesn't touch playing_: Step ages particles whether or not the system plays, so a burst from
    // a stopped system still moves and dies.
    Spawn(count);
}

void ParticleSystem::Simulate(float t, bool restart) {
    if (restart) {
        Clear();
        // Both flags must be down for Play to reach Restart: paused_ would make it return early,
        // and playing_ with emitting_ would make it skip the restart.
        playing_ = paused_ = false;
        Play();
    } else if (!playing_) {
        Play();
    }
    // Lifted for the one Advance, which refuses to run while paused. As the pause is set again
    // after it, Simulate(1) followed by Simulate(0.5, false) has covered 1.5 s in all, before
    // simulationSpeed.
    paused_ = false;
    Advance(t);
    paused_ = true;
}

std::vector<ParticleSystem*> ParticleSystem::WithChildren(bool withChildren) {
    std::vector<ParticleSystem*> out{this};
    if (!withChildren) return out;
    std::vector<Transform*> stack{transform()};
    while (!stack.empty()) {
        Transform* t = stack.back();
        stack.pop_back();
        for (int i = t->childCount() - 1; i >= 0; --i) {
            Transform* child = t->GetChild(i);
            if (!child) continue;
            // Systems are listed when their object is pushed, not when it is popped. With children
            // A and B, and A1 under A, the result is this system, B, A, A1.
            for (auto* ps : child->gameObject()->GetComponents<ParticleSystem>())
                if (!ps->IsDestroyPending()) out.push_back(ps);
            stack.push_back(child);
        }
    }
    return out;
}

void ParticleSystem::Advance(float deltaTime) {
    // An infinite delta would never be used up by the loop below.
    if (paused_ || !std::isfinite(deltaTime)) return;
    float dt = std::max(0.0f, deltaTime * main.simulationSpeed);
    while (dt > 0) {
        // A 0.05 s frame runs as 1/30 s and then about 1/60 s. Particles born in the first slice
        // have already moved by the end of the second.
        float slice = std::min(dt, kMaxSlice);
        Step(slice);
        dt -= slice;
    }
}

void ParticleSystem::Step(float dt) {
    // Ageing comes before emission, so new particles leave the step at age 0. The other way round,
    // one that lives shorter than a slice would be gone before it could be drawn.
    Age(dt);
    if (playing_ && emitting_) {
        double live = dt;
        if (delayLeft_ > 0) {
            // Only the part of the slice beyond the delay emits: 0.02 s of delay left in a 0.03 s
            // slice leaves 0.01 s.
            float used = std::min(delayLeft_, dt);
            delayLeft_ -= used;
            live -= used;
        }
        double duration = std::max(main.duration, 0.05f);
        while (live > 0 && emitting_) {
            // A slice may straddle the end of a cycle: 0.03 s from 4.98 in a looping 5 s cycle
            // emits [4.98, 5) and then [0, 0.01).
            double to = std::min(time_ + live, duration);
            EmitWindow(time_, to);
            live -= to - time_;
            time_ = to;
            // Short of the end the slice is spent; leaving here also ignores any sliver that
            // rounding left in `live`.
            if (time_ < duration) break;
            if (main.loop) {
                // rateCarry_ is not reset along with the clock, so a rate of 0.5 over a 1 s cycle
                // still yields a particle every second cycle.
                time_ = 0;
                burstFired_.assign(emission.bursts.size(), 0);
            } else {
                emitting_ = false; // the cycle is over: what is alive dies out
            }
        }
    }
    // After emission ends the system counts as playing until its last particle has died.
    if (playing_ && !emitting_ && particles_.empty()) playing_ = false, time_ = 0;
}

// Emits what falls in [from, to) of the cycle: the rate's share and the bursts due.
void ParticleSystem::EmitWindow(double from, double to) {
    if (!emission.enabled || to <= from) return;
    double duration = std::max(main.duration, 0.05f);
    // The rate is read at the window's start, and each window takes one draw whatever the mode. A
    // seeded run therefore repeats exactly only when its time is cut into the same windows.
    float rate = std::max(0.0f, emission.rateOverTime.Evaluate(float(from / duration), Draw()));
    // A hair over the exact sum, so 10 per second at 0.02 s frames gives 10, not 9.
    rateCarry_ += double(rate) * (to - from);
    double whole = std::floor(rateCarry_ + 1e-6);
    // The hair added above can round up a sum just under a whole number, which would leave a tiny
    // negative carry; it is clamped to zero.
    rateCarry_ = std::max(0.0, rateCarry_ - whole);
    // Counts are capped by maxParticles in Spawn; a huge rate must not overflow on the way.
    long long n = (long long)(std::min(whole, 1e9));
    // Firings are matched to bursts by index. Bursts added during a cycle start with none fired.
    if (burstFired_.size() != emission.bursts.size()) burstFired_.resize(emission.bursts.size(), 0);
    for (size_t i = 0; i < emission.bursts.size(); ++i) {
        const Burst& b = emission.bursts[i];
        // Firings due before `to`, counted rather than walked: a script may
        // ask for a great many cycles at no interval.
        long long cycles = std::max(1, b.cycleCount), due = 0;
        // Only the window's end is tested; burstFired_ remembers what went off earlier. Since `to`
        // is exclusive and at most the duration, a burst must lie before the cycle's end to fire.
        if (b.time < to) {
            double interval = std::max(b.repeatInterval, 0.0f);
            // For a burst at 1 s repeating every 0.5 s, `to` = 2.1 gives ceil(1.1 / 0.5) = 3
            // firings: at 1, 1.5 and 2. At exactly 2.0 it gives 2, and the third waits for the
            // next window. Without an interval all cycles are due at once.
            due = interval > 0 ? (long long)(std::min(std::ceil((to - b.time) / interval), 1e12)) : cycles;
            due = std::min(due, cycles);
        }
        if (due > burstFired_[i]) {
            n += (due - burstFired_[i]) * std::max(0, b.count);
            burstFired_[i] = due;
        }
        // Clamped after each burst so the sum can't overflow: the product of two ints stays below
        // 2^62, and n enters each pass at 2^40 or less.
        n = std::min(n, 1LL << 40);
    }
    Spawn(int(std::min<long long>(n, std::numeric_limits<int>::max())));
}

void ParticleSystem::Spawn(int count) {
    // With 990 alive of 1000 allowed, a request for 25 yields 10; the other 15 are dropped, not
    // owed. Lowering maxParticles below the live count removes nothing, but holds back new ones
    // until enough have died.
    int room = std::max(0, main.maxParticles) - int(particles_.size());
    count = std::min(count, room);
    if (count <= 0) return;
    Transform* t = transform();
    Matrix4x4 toWorld = t->localToWorldMatrix();
    glm::quat rotation = t->rotation();
    particles_.reserve(particles_.size() + size_t(count));
    for (int i = 0; i < count; ++i) SpawnOne(toWorld, rotation);
    ++version_;
}

void ParticleSystem::SpawnOne(const Matrix4x4& toWorld, const glm::quat& rotation) {
    Vector3 pos(0), dir(0, 0, 1);
    // All three are drawn even where the shape doesn't use them. Each particle takes nine draws in
    // total whatever the shape and modes, so changing those leaves later particles' draws in
    // place.
    float u = Draw(), v = Draw(), w = Draw();
    const float twoPi = glm::two_pi<float>();
    auto onSphere = [&] {
        // Height and angle both uniform cover a sphere evenly; picking two angles uniformly would
        // crowd the poles.
        float z = 1 - 2 * u, phi = twoPi * v, r = std::sqrt(std::max(0.0f, 1 - z * z));
        return Vector3(r * std::cos(phi), r * std::sin(phi), z);
    };
    if (!shape.enabled) {
        dir = onSphere();
    } else {
        switch (shape.shapeType) {
        case ShapeType::Sphere:
        case ShapeType::Hemisphere:
            dir = onSphere();
            if (shape.shapeType == ShapeType::Hemisphere) dir.z = std::abs(dir.z);
            // The cube root spreads positions evenly through the volume: w = 0.125 gives half the
            // radius, which encloses an eighth of the ball.
            pos = dir * shape.radius * std::cbrt(w);
            break;
        case ShapeType::Cone: {
            // From a point of the base disc, tilted out in proportion to its distance from the axis.
            float f = std::sqrt(u), phi = twoPi * v;
            float tilt = glm::radians(std::clamp(shape.angle, 0.0f, 90.0f)) * f;
            pos = Vector3(std::cos(phi), std::sin(phi), 0) * (shape.radius * f);
            dir = Vector3(std::sin(tilt) * std::cos(phi), std::sin(tilt) * std::sin(phi), std::cos(tilt));
            break;
        }
        // Centred on the origin; the direction stays +z for the whole box.
        case ShapeType::Box: pos = (Vector3(u, v, w) - 0.5f) * shape.scale; break;
        }
    }
    Particle p;
    // Kept above zero because Age divides by it.
    p.startLifetime = std::max(1e-4f, main.startLifetime.Evaluate(0, Draw()));
    float speed = main.startSpeed.Evaluate(0, Draw());
    p.startSize = p.size = std::max(0.0f, main.startSize.Evaluate(0, Draw()));
    p.rotation = main.startRotation.Evaluate(0, Draw());
    p.startColor = p.color = main.startColor.Evaluate(0, Draw());
    p.random = Draw();
    if (main.simulationSpace == SimulationSpace::World) {
        p.position = Vector3(toWorld * glm::vec4(pos, 1));
        // Only the rotation is applied, so the object's scale moves the starting point but doesn't
        // change the speed.
        p.velocity = rotation * dir * speed;
    } else {
        p.position = pos;
        p.velocity = dir * speed;
    }
    // Read at age 0 here, since the particle can be drawn before its first Age.
    if (colorOverLifetime.enabled) p.color = p.startColor * colorOverLifetime.color.Evaluate(0, p.random);
    if (sizeOverLifetime.enabled) p.size = p.startSize * sizeOverLifetime.size.Evaluate(0, p.random);
    particles_.push_back(p);
}

void ParticleSystem::Age(float dt) {
    if (particles_.empty()) return;
    // One value for all particles: the fixed arguments make two constants read their maximum and a
    // curve its value at 0.
    Vector3 gravity(0, -kGravity * main.gravityModifier.Evaluate(0, 1), 0);
    if (main.simulationSpace == SimulationSpace::Local)
        gravity = glm::inverse(transform()->rotation()) * gravity; // world down, seen from the object
    size_t kept = 0;
    for (size_t i = 0; i < particles_.size(); ++i) {
        // Survivors are compacted in place: `kept` never passes `i`, so writing can't overwrite a
        // particle that is still to be read.
        Particle p = particles_[i];
        p.age += dt;
        if (p.age >= p.startLifetime) continue;
        // Uses the velocity from before this slice; with the half-gravity term the path under
        // constant gravity is the same, rounding aside, however time is sliced.
        p.position += p.velocity * dt + 0.5f * gravity * dt * dt;
        p.velocity += gravity * dt;
        float f = p.age / p.startLifetime;
        if (colorOverLifetime.enabled) p.color = p.startColor * colorOverLifetime.color.Evaluate(f, p.random);
        if (sizeOverLifetime.enabled) p.size = p.startSize * sizeOverLifetime.size.Evaluate(f, p.random);
        particles_[kept++] = p; // order kept: the oldest first
    }
    particles_.resize(kept);
    ++version_;
}

void ParticleSystem::Deserialize(const nlohmann::json& f) {
    if (!f.is_object()) return;
    // Missing keys and values of another type leave the setting as it is.
    auto num = [&](const char* key, auto& out) {
        if (f.contains(key) && f[key].is_number()) out = f[key].get<std::decay_t<decltype(out)>>();
    };
    auto curve = [&](const char* key, MinMaxCurve& out) {
        if (f.contains(key) && f[key].is_number()) out = MinMaxCurve(f[key].get<float>());
    };
    num("duration", main.duration);
    if (f.contains("loop") && f["loop"].is_boolean()) main.loop = f["loop"].get<bool>();
    curve("startDelay", main.startDelay);
    curve("startLifetime", main.startLifetime);
    curve("startSpeed", main.startSpeed);
    curve("startSize", main.startSize);
    curve("gravityModifier", main.gravityModifier);
    if (f.contains("startColor")) main.startColor = MinMaxGradient(ColorOf(f["startColor"], {1, 1, 1, 1}));
    num("maxParticles", main.maxParticles);
    if (f.value("simulationSpace", std::string()) == "World") main.simulationSpace = SimulationSpace::World;
    if (f.contains("playOnAwake") && f["playOnAwake"].is_boolean()) main.playOnAwake = f["playOnAwake"].get<bool>();
    curve("rateOverTime", emission.rateOverTime);
    // Entries are added after bursts already present. They carry only time and count, so
    // cycleCount stays 1 and each fires once per cycle.
    if (f.contains("bursts") && f["bursts"].is_array())
        for (auto& b : f["bursts"])
            if (b.is_object()) emission.bursts.push_back({b.value("time", 0.0f), b.value("count", 1)});
    static const std::pair<const char*, ShapeType> shapes[] = {{"Sphere", ShapeType::Sphere},
                                                               {"Hemisphere", ShapeType::Hemisphere},
                                                               {"Cone", ShapeType::Cone},
                                                               {"Box", ShapeType::Box}};
    std::string type = f.value("shape", std::string());
    // An unknown name matches nothing and keeps the current shape.
    for (auto& [name, value] : shapes)
        if (type == name) shape.shapeType = value;
    num("angle", shape.angle);
    num("radius", shape.radius);
    // Giving a seed also turns the automatic one off; a negative or fractional number is ignored
    // and leaves both settings alone.
    if (f.contains("randomSeed") && f["randomSeed"].is_number_unsigned()) {
        randomSeed = f["randomSeed"].get<uint32_t>();
        useAutoRandomSeed = false;
    }
}

// ---- the renderer -------------------------------------------------------------------

ParticleSystemRenderer::ParticleSystemRenderer() { materials = {Ref<Material>(DefaultParticleMaterial())}; }

ParticleSystemRenderer::ParticleSystemRenderer(const ParticleSystemRenderer& other) : Cloneable(other) {
    mesh_ = facingMesh_ = nullptr; // the copy builds its own
    builtFrom_ = nullptr;
}

ParticleSystemRenderer::~ParticleSystemRenderer() {
    // FrameMesh makes these meshes on demand and hands them to the object table, so the renderer
    // has to end them itself; either may never have been made.
    if (Mesh* m = mesh_.Get()) DestroyImmediate(m);
    if (Mesh* m = facingMesh_.Get()) DestroyImmediate(m);
}

ParticleBlendMode ParticleSystemRenderer::blendMode() const {
    Material* m = sharedMaterial(0);
    // No material, or one with a foreign shader, also reports Alpha.
    return m && m->shader() == kAdditiveShader ? ParticleBlendMode::Additive : ParticleBlendMode::Alpha;
}

void ParticleSystemRenderer::SetBlendMode(ParticleBlendMode mode) {
    Material* m = GetMaterial(0);
    // An empty slot gets a copy of the default material: the default is shared, and switching its
    // shader would change every renderer that uses it.
    if (!m) SetMaterial(0, m = ObjectTable::Adopt(std::make_unique<Material>(*DefaultParticleMaterial())));
    m->SetShader(mode == ParticleBlendMode::Additive ? kAdditiveShader : kAlphaShader);
}

void ParticleSystemRenderer::BuildMesh(const ParticleSystem& system, Mesh& mesh, const glm::mat2x3* facing) {
    const auto& ps = system.particles();
    size_t n = ps.size();
    mesh.vertices.resize(n * 4);
    // Zero for the particle shaders (billboards, not ribbon points); towards
    // the camera for others, which may light them.
    Vector3 normal = facing ? -glm::normalize(glm::cross((*facing)[0], (*facing)[1])) : Vector3(0);
    mesh.normals.assign(n * 4, normal);
    mesh.uv.resize(n * 4);
    mesh.uv2.resize(n * 4);
    mesh.colors.resize(n * 4);
    mesh.indices.resize(n * 6);
    static const Vector2 corners[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (size_t i = 0; i < n; ++i) {
        const Particle& p = ps[i];
        float c = std::cos(p.rotation) * p.size, s = std::sin(p.rotation) * p.size;
        for (size_t k = 0; k < 4; ++k) {
            size_t at = i * 4 + k;
            // Centred so the quad turns about the particle's position. At size 2 the corner (1, 1)
            // becomes the offset (1, 1) unrotated and (1, -1) after a quarter turn.
            Vector2 o = corners[k] - 0.5f;
            mesh.uv[at] = corners[k];
            // Clockwise rotation seen from the camera, as the content tools turn them.
            Vector2 offset{o.x * c + o.y * s, -o.x * s + o.y * c};
            if (facing) {
                mesh.vertices[at] = p.position + (*facing) * offset;
                mesh.uv2[at] = Vector2(0);
            } else {
                // All four vertices sit on the centre; the shader spreads them by the offset in
                // uv2, which keeps this mesh independent of the camera.
                mesh.vertices[at] = p.position;
                mesh.uv2[at] = offset;
            }
            mesh.colors[at] = p.color;
        }
        uint32_t b = uint32_t(i * 4);
        const uint32_t quad[6] = {b, b + 1, b + 2, b, b + 2, b + 3};
        std::copy(quad, quad + 6, mesh.indices.begin() + long(i * 6));
    }
    mesh.subMeshes = {{0, uint32_t(n * 6), 0}};
    mesh.MarkModified();
}

Mesh* ParticleSystemRenderer::FrameMesh(const Matrix4x4& worldToCamera, Matrix4x4& model) {
    ParticleSystem* system = gameObject()->GetComponent<ParticleSystem>();
    if (!system || !system->enabled() || system->particleCount() == 0) return nullptr;
    EnsureShaders();
    bool world = system->main.simulationSpace == SimulationSpace::World;
    // World-space particles already hold world positions, so the object's matrix must not move
    // them again.
    model = world ? Matrix4x4(1) : transform()->localToWorldMatrix();
    if (!UsesParticleShader(sharedMaterial(0))) {
        // Another shader draws what it is given: turn the quads to this camera here.
        Matrix4x4 cameraToSystem = glm::inverse(worldToCamera);
        if (!world) cameraToSystem = glm::inverse(model) * cameraToSystem;
        // The first two columns are the camera's right and up. For local space the inverse model
        // is included, scale and all, so applying `model` when drawing restores their true
        // direction and length.
        glm::mat2x3 facing{Vector3(cameraToSystem[0]), Vector3(cameraToSystem[1])};
        if (!facingMesh_) facingMesh_ = ObjectTable::Adopt(std::make_unique<Mesh>("Particles"));
        // Built anew on each call, with no version check, because the result depends on the
        // camera.
        BuildMesh(*system, *facingMesh_.Get(), &facing);
        return facingMesh_.Get();
    }
    if (!mesh_) mesh_ = ObjectTable::Adopt(std::make_unique<Mesh>("Particles"));
    // The source is compared as well as the version, since two systems can reach the same number.
    // Several cameras can share one build while the particles stay unchanged.
    if (builtFrom_.Get() != system || builtVersion_ != system->version()) {
        BuildMesh(*system, *mesh_.Get());
        builtFrom_ = system;
        builtVersion_ = system->version();
    }
    return mesh_.Get();
}

} // namespace Engine::Fx
