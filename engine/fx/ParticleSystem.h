#pragma once
// Particle systems: a CPU simulation of camera-facing quads, drawn as one
// batched mesh per system by its ParticleSystemRenderer.
//
// A system advances in frame step 6b (see Fx.h) by the frame's game delta
// times `main.simulationSpeed`. Local space keeps particles in the object's
// space (they move with it); world space leaves them where they were emitted.
// Draws come from the system's own random sequence: with
// `useAutoRandomSeed` false every Play from the stopped state (and every
// Simulate with restart) starts it from `randomSeed`, so runs repeat.
// Rotations are radians; sizes and speeds world units (per second).
#include "engine/content/AssetKinds.h"
#include "engine/core/Component.h"
#include "engine/render/DynamicRenderer.h"

#include <cstdint>
#include <vector>

namespace Engine::Fx {

// A value drawn per particle: a constant, a random pick between two
// constants, or a curve (keys (time 0..1, value), linear between them) times
// `multiplier`, read at the particle's age fraction.
struct MinMaxCurve {
    enum class Mode { Constant, TwoConstants, Curve };
    Mode mode = Mode::Constant;
    float constantMin = 0, constantMax = 0; // Constant reads constantMax
    std::vector<Vector2> keys;
    float multiplier = 1;

    MinMaxCurve() = default;
    MinMaxCurve(float constant) : constantMax(constant) {}
    MinMaxCurve(float min, float max) : mode(Mode::TwoConstants), constantMin(min), constantMax(max) {}
    // `random` in [0, 1] picks between the constants; `t` reads the curve.
    float Evaluate(float t, float random = 1) const;
};

// Colour keys (rgb, time) and alpha keys (alpha, time) blended linearly,
// constant past the first and last key. No keys: white, opaque.
struct Gradient {
    struct ColorKey {
        Vector4 color; // rgb used
        float time = 0;
    };
    struct AlphaKey {
        float alpha = 1;
        float time = 0;
    };
    std::vector<ColorKey> colorKeys;
    std::vector<AlphaKey> alphaKeys;
    // Keys are kept sorted by time; at most 8 of each, as content tools allow.
    void SetKeys(std::vector<ColorKey> colors, std::vector<AlphaKey> alphas);
    Vector4 Evaluate(float t) const;
};

// A colour, a random pick between two, or a gradient.
struct MinMaxGradient {
    enum class Mode { Color, TwoColors, Gradient };
    Mode mode = Mode::Color;
    Vector4 colorMin{1, 1, 1, 1}, colorMax{1, 1, 1, 1}; // Color reads colorMax
    Fx::Gradient gradient;

    MinMaxGradient() = default;
    MinMaxGradient(const Vector4& color) : colorMax(color) {}
    MinMaxGradient(const Vector4& a, const Vector4& b) : mode(Mode::TwoColors), colorMin(a), colorMax(b) {}
    MinMaxGradient(Fx::Gradient g) : mode(Mode::Gradient), gradient(std::move(g)) {}
    Vector4 Evaluate(float t, float random = 1) const;
};

enum class SimulationSpace { Local, World };
enum class ShapeType { Sphere, Hemisphere, Cone, Box };
enum class StopBehavior { StopEmittingAndClear, StopEmitting };

struct Burst {
    float time = 0;
    int count = 1;
    int cycleCount = 1;          // how many times it fires in each cycle of the system
    float repeatInterval = 0.1f; // seconds between those
};

struct Particle {
    Vector3 position{0}, velocity{0}; // in the system's simulation space
    float startLifetime = 1, age = 0;
    float startSize = 1, size = 1;
    float rotation = 0; // radians
    Vector4 startColor{1}, color{1};
    float random = 0; // per-particle draw for the over-lifetime picks
};

class ParticleSystem final : public Cloneable<ParticleSystem, Behaviour> {
public:
    struct MainModule {
        float duration = 5;
        bool loop = true;
        MinMaxCurve startDelay{0.0f};
        MinMaxCurve startLifetime{5.0f};
        MinMaxCurve startSpeed{5.0f};
        MinMaxCurve startSize{1.0f};
        MinMaxCurve startRotation{0.0f};
        MinMaxGradient startColor;
        MinMaxCurve gravityModifier{0.0f};
        int maxParticles = 1000;
        SimulationSpace simulationSpace = SimulationSpace::Local;
        bool playOnAwake = true;
        float simulationSpeed = 1;
    };
    struct EmissionModule {
        bool enabled = true;
        MinMaxCurve rateOverTime{10.0f}; // particles per second, read at the cycle's time fraction
        std::vector<Burst> bursts;
    };
    struct ShapeModule {
        bool enabled = true;
        ShapeType shapeType = ShapeType::Cone;
        float angle = 25; // cone: degrees between its axis (+z) and its side
        float radius = 1; // sphere, hemisphere, cone base
        Vector3 scale{1}; // box size
    };
    struct ColorOverLifetimeModule {
        bool enabled = false;
        MinMaxGradient color; // multiplies the start colour
    };
    struct SizeOverLifetimeModule {
        bool enabled = false;
        MinMaxCurve size{1.0f}; // multiplies the start size
    };

    MainModule main;
    EmissionModule emission;
    ShapeModule shape;
    ColorOverLifetimeModule colorOverLifetime;
    SizeOverLifetimeModule sizeOverLifetime;
    uint32_t randomSeed = 0;
    bool useAutoRandomSeed = true;

    ParticleSystem();
    ParticleSystem(const ParticleSystem& other);

    // Starts (or resumes after Pause) emitting; from the stopped state the
    // cycle starts again after the start delay.
    void Play();
    // Stops emitting; StopEmittingAndClear also removes the live particles.
    void Stop(StopBehavior behavior = StopBehavior::StopEmitting);
    // Holds time and particles still until Play.
    void Pause();
    void Clear();
    // Emits `count` particles now (capped by maxParticles), playing or not.
    void Emit(int count);
    // Advances `t` seconds at once, then pauses, as an editor preview does;
    // `restart` begins from the stopped state first.
    void Simulate(float t, bool restart = true);

    bool isPlaying() const { return playing_ && !paused_; }
    bool isPaused() const { return paused_; }
    bool isStopped() const { return !playing_ && !paused_; }
    bool isEmitting() const { return playing_ && !paused_ && emitting_; }
    // Live particles, or more to come.
    bool IsAlive() const { return (playing_ && emitting_) || !particles_.empty(); }
    // This system, then (with `withChildren`) those on the objects below its
    // own: what Play, Stop and the like act on for the scripts.
    std::vector<ParticleSystem*> WithChildren(bool withChildren = true);
    int particleCount() const { return int(particles_.size()); }
    // Seconds into the current cycle.
    float time() const { return float(time_); }
    const std::vector<Particle>& particles() const { return particles_; }
    // Bumped whenever particles change: the renderer builds its mesh again.
    uint64_t version() const { return version_; }

    // Moves the system on by `deltaTime` game seconds (the frame step).
    void Advance(float deltaTime);

    void Awake() override;
    // {"duration", "loop", "startLifetime", "startSpeed", "startSize",
    //  "startColor": [r, g, b, a], "gravityModifier", "maxParticles",
    //  "simulationSpace": "Local" | "World", "playOnAwake", "rateOverTime",
    //  "bursts": [{"time", "count"}], "shape": "Sphere" | "Hemisphere" |
    //  "Cone" | "Box", "angle", "radius", "randomSeed"} (node extras).
    void Deserialize(const nlohmann::json& fields) override;

private:
    float Draw(); // a uniform draw in [0, 1) from the system's sequence
    void Seed();
    void Restart();
    void Step(float dt);
    void EmitWindow(double from, double to);
    void Spawn(int count);
    void SpawnOne(const Matrix4x4& toWorld, const glm::quat& rotation);
    void Age(float dt);

    std::vector<Particle> particles_;
    uint64_t rng_ = 0;
    bool playing_ = false, paused_ = false, emitting_ = false, seeded_ = false;
    double time_ = 0; // double: a float's rounding over many frames would lose emissions
    float delayLeft_ = 0;
    double rateCarry_ = 0;
    std::vector<long long> burstFired_; // firings of each burst in this cycle
    uint64_t version_ = 0;
};

enum class ParticleBlendMode { Alpha, Additive };

// Draws its object's particle system. Its material defaults to the built-in
// alpha-blended particle material with a soft round dot; `blendMode` picks
// the built-in particle shader of the renderer's own material.
class ParticleSystemRenderer final : public Cloneable<ParticleSystemRenderer, Render::DynamicRenderer> {
public:
    ParticleSystemRenderer();
    ParticleSystemRenderer(const ParticleSystemRenderer& other);
    ~ParticleSystemRenderer() override;

    ParticleBlendMode blendMode() const;
    void SetBlendMode(ParticleBlendMode mode);

    Mesh* FrameMesh(const Matrix4x4& worldToCamera, Matrix4x4& model) override;
    // Fills `mesh` with one quad per particle (what FrameMesh draws; benchmarks):
    // centres and corner offsets for the particle shaders, which turn them to
    // the camera; with `facing` (the camera's right and up in the system's
    // space) the corners are placed here, for any other shader.
    static void BuildMesh(const ParticleSystem& system, Mesh& mesh, const glm::mat2x3* facing = nullptr);

private:
    Ref<Mesh> mesh_, facingMesh_; // for the particle shaders; turned on the CPU for others
    Ref<ParticleSystem> builtFrom_;
    uint64_t builtVersion_ = ~0ull;
};

} // namespace Engine::Fx
