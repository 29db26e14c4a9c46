// One frame of a 10,000-particle system: the simulation step (ageing,
// gravity, colour and size over lifetime) and the batched mesh build, against
// a bare loop doing the same arithmetic on a plain array into plain vertex
// arrays, in one run. Prints microseconds per frame and the ratio at the end.
#include "bench/support/RatioReporter.h"
#include "engine/base/Debug.h"
#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/fx/Fx.h"
#include "engine/fx/ParticleSystem.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace Engine;
using namespace Engine::Fx;

constexpr int kParticles = 10000;
constexpr float kFrame = 1.0f / 60;

// The particle system under test and the mesh it is rebuilt into every frame; both are borrowed
// pointers to engine objects.
struct World {
    ParticleSystem* system = nullptr;
    Mesh* mesh = nullptr;
};

// Built on first use and shared by both benchmarks, which keeps engine start-up and the emission
// of the particles out of the timed loops.
World& TheWorld() {
    static World w = [] {
        Debug::SetConsoleOutput(false);
        std::string tmpl = (std::filesystem::temp_directory_path() / "parlor-fx-bench-XXXXXX").string();
        // mkdtemp fills in tmpl in place, so the path is read from it afterwards; /tmp stands in
        // on failure.
        std::filesystem::path root = mkdtemp(tmpl.data()) ? tmpl : "/tmp";
        RuntimeConfig config;
        config.dataPath = (root / "data").string();
        config.persistentPath = (root / "persistent").string();
        config.cachePath = (root / "cache").string();
        config.loadFirstScene = false;
        Runtime::Start(config);
        Install();
        World w;
        w.system = GameObject::Create("Fx")->AddComponent<ParticleSystem>();
        ParticleSystem& ps = *w.system;
        // Stops emission and clears the system before it is configured, so the particles measured
        // come from the Emit call below.
        ps.Stop(StopBehavior::StopEmittingAndClear);
        ps.useAutoRandomSeed = false;
        // The limit equals the number emitted below; a lower one would conflict with the count the
        // report states.
        ps.main.maxParticles = kParticles;
        ps.main.startLifetime = 1e6f; // none dies while measured
        // The bare loop writes this factor out as -9.81f * 0.2f, so the two must be changed
        // together.
        ps.main.gravityModifier = 0.2f;
        ps.colorOverLifetime.enabled = true;
        Gradient g;
        // White to orange, with alpha falling from 1 to 0. BM_BareParticleLoop hard-codes the same
        // blend, as it does the size curve from 1 to 0 below.
        g.SetKeys({{{1, 1, 1, 1}, 0}, {{1, 0.5f, 0, 1}, 1}}, {{1, 0}, {0, 1}});
        ps.colorOverLifetime.color = g;
        ps.sizeOverLifetime.enabled = true;
        ps.sizeOverLifetime.size.mode = MinMaxCurve::Mode::Curve;
        ps.sizeOverLifetime.size.keys = {{0, 1}, {1, 0}};
        // Comes after the settings, so the particles are born with the long lifetime set above.
        ps.Emit(kParticles);
        w.mesh = ObjectTable::Adopt(std::make_unique<Mesh>("bench"));
        return w;
    }();
    return w;
}

void BM_ParticleSystemFrame(benchmark::State& state) {
    World& w = TheWorld();
    for (auto _ : state) {
        // Simulation first, then the mesh, so the vertices show this frame's state; both are part
        // of the measured time.
        w.system->Advance(kFrame);
        ParticleSystemRenderer::BuildMesh(*w.system, *w.mesh);
        benchmark::DoNotOptimize(w.mesh->vertices.data());
    }
    state.SetItemsProcessed(state.iterations() * kParticles);
}

// What hand-written code would do: the same particle record and vertex
// layout, gradients and curve reduced to two-key blends, no engine objects.
void BM_BareParticleLoop(benchmark::State& state) {
    World& w = TheWorld();
    // A copy, so the loop ages its own particles and leaves the shared system as it is.
    std::vector<Particle> ps = w.system->particles();
    // Four vertices and six indices per particle, allocated once outside the timing. The particle
    // list can only shrink, so the arrays stay large enough.
    std::vector<Vector3> pos(ps.size() * 4), normals(ps.size() * 4);
    std::vector<Vector2> uv(ps.size() * 4), uv2(ps.size() * 4);
    std::vector<Vector4> colors(ps.size() * 4);
    std::vector<uint32_t> indices(ps.size() * 6);
    const Vector3 gravity(0, -9.81f * 0.2f, 0);
    const Vector2 corners[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (auto _ : state) {
        // Survivors are packed towards the front in place; kept never passes i, so no unread
        // particle is overwritten.
        size_t kept = 0;
        for (size_t i = 0; i < ps.size(); ++i) {
            Particle p = ps[i];
            p.age += kFrame;
            if (p.age >= p.startLifetime) continue;
            // Uses the velocity from before this frame plus half g t squared, which is exact for
            // constant gravity; updating the velocity first would count gravity twice over.
            p.position += p.velocity * kFrame + 0.5f * gravity * kFrame * kFrame;
            p.velocity += gravity * kFrame;
            // Stays below 1, since expired particles were skipped above. At f = 0.5 the tint is
            // (1, 0.75, 0.5, 0.5) and the size is halved.
            float f = p.age / p.startLifetime;
            p.color = p.startColor * Vector4(1, 1 - 0.5f * f, 1 - f, 1 - f);
            p.size = p.startSize * (1 - f);
            ps[kept++] = p;
        }
        ps.resize(kept);
        for (size_t i = 0; i < ps.size(); ++i) {
            const Particle& p = ps[i];
            // Size is folded into the sine and cosine once per particle, so each corner needs only
            // one rotation.
            float c = std::cos(p.rotation) * p.size, s = std::sin(p.rotation) * p.size;
            for (size_t k = 0; k < 4; ++k) {
                Vector2 o = corners[k] - 0.5f;
                // All four vertices hold the particle's centre; what sets them apart is the corner
                // offset in uv2. With rotation 0 and size 2, corner (1, 1) gives o = (0.5, 0.5)
                // and an offset of (1, 1).
                pos[i * 4 + k] = p.position;
                normals[i * 4 + k] = Vector3(0);
                uv[i * 4 + k] = corners[k];
                uv2[i * 4 + k] = {o.x * c + o.y * s, -o.x * s + o.y * c};
                colors[i * 4 + k] = p.color;
            }
            uint32_t b = uint32_t(i * 4);
            // Two triangles sharing the diagonal from b to b + 2: particle 2 has b = 8 and gets 8,
            // 9, 10 and 8, 10, 11.
            const uint32_t quad[6] = {b, b + 1, b + 2, b, b + 2, b + 3};
            std::copy(quad, quad + 6, indices.begin() + long(i * 6));
        }
        // Makes the results count as used, so the optimizer can't drop the loop that writes them.
        benchmark::DoNotOptimize(pos.data());
        benchmark::DoNotOptimize(colors.data());
    }
    // Counts particles rather than frames, as the system's benchmark does, so the two rates
    // compare directly.
    state.SetItemsProcessed(state.iterations() * kParticles);
}

// Repeated, and the best run of each kept: on a shared machine the best is
// the one least disturbed by other work.
BENCHMARK(BM_ParticleSystemFrame)->Unit(benchmark::kMicrosecond)->MinTime(0.1)->Repetitions(10);
BENCHMARK(BM_BareParticleLoop)->Unit(benchmark::kMicrosecond)->MinTime(0.1)->Repetitions(10);


} // namespace

int main(int argc, char** argv) {
    Parlor::Bench::InitializeInterleaved(argc, argv);
    Parlor::Bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Looked up by the registered function names; without a positive time for both, no ratio is
    // printed.
    double system = reporter.best["BM_ParticleSystemFrame"];
    double bare = reporter.best["BM_BareParticleLoop"];
    if (system > 0 && bare > 0)
        std::printf("best us per frame (%d particles, update + mesh build): system %.1f, bare loop %.1f; "
                    "ratio %.2f (goal <= 2)\n",
                    kParticles, system, bare, system / bare);
    // Ends the runtime TheWorld started, once no benchmark needs the system or mesh any more.
    Runtime::Shutdown();
    return 0;
}
