// SceneAnimManager.OnUpdate with 9 roles running both fades (transparency on
// the body, darkening on body and prop), against a bare loop writing the
// same material properties with the same values, in one run. Prints the
// ratio of the times per frame at the end.
#include "bench/support/RatioReporter.h"
#include "engine/content/AssetKinds.h"
#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"
#include "scene/SceneAnimManager.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

namespace {

using Engine::GameObject;
using Engine::Material;
using VFramework::SceneAnim::FollowRole;
using VFramework::SceneAnim::SceneAnimManager;

constexpr int kRoles = 9;

struct Engine_ {
    Engine_() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "parlor-bench-XXXXXX").string();
        dir = mkdtemp(tmpl.data()) ? tmpl : "/tmp";
        Engine::RuntimeConfig c;
        c.dataPath = dir + "/data";
        c.persistentPath = dir + "/persistent";
        c.fixedDelta = 0.02;
        c.loadFirstScene = false;
        Engine::Runtime::Start(c);
        Engine::Runtime::Step(); // the frame delta
    }
    ~Engine_() {
        Engine::Runtime::Shutdown();
        std::filesystem::remove_all(dir);
    }
    std::string dir;
};

// A model root with the body child "girl" and a "Prop", each with its own material.
GameObject* Model(const char* name) {
    GameObject* root = GameObject::Create(name);
    for (const char* part : {"girl", "Prop"}) {
        GameObject* child = GameObject::Create(part, root->transform());
        auto* r = child->AddComponent<Engine::MeshRenderer>();
        r->materials.emplace_back(Engine::ObjectTable::Adopt(std::make_unique<Material>(std::string(part))));
    }
    return root;
}

void Restart(FollowRole& r) {
    if (!r.isAlphaing) r.StartAlphaAnim(0, 1, nullptr);
    if (!r.isAlphaingShader) r.RefreshFadeShader(!(r.startShader > 0.5f));
}

void BM_SceneAnimManagerOnUpdate(benchmark::State& state) {
    Engine_ engine;
    auto scene = std::make_unique<SceneAnimManager>();
    for (int i = 0; i < kRoles; ++i) {
        auto role = std::make_shared<FollowRole>(Model("role"));
        role->ModelName = "girl";
        scene->rolesList.push_back(role);
    }
    scene->OnUpdate(); // the renderers' own copies are made on the first write
    for (auto _ : state) {
        for (auto& r : scene->rolesList) Restart(*r);
        scene->OnUpdate();
    }
    state.SetItemsProcessed(state.iterations());
    scene.reset();
}

// The same writes with the fade arithmetic, straight into the materials.
void BM_BareMaterialWrites(benchmark::State& state) {
    Engine_ engine;
    struct Role {
        Material* body;
        Material* prop;
        float alpha = 0, dark = 0, dir = 1;
    };
    std::vector<Role> roles;
    for (int i = 0; i < kRoles; ++i) {
        GameObject* m = Model("role");
        auto material = [&](const char* part) {
            return m->transform()->Find(part)->gameObject()->GetComponent<Engine::MeshRenderer>()->materials[0].Get();
        };
        roles.push_back({material("girl"), material("Prop")});
    }
    float dt = Engine::Time::deltaTime();
    for (auto _ : state) {
        for (auto& r : roles) {
            r.alpha = r.alpha >= 1 ? 0 : std::min(1.0f, r.alpha + 2 * dt);
            r.dark += r.dir * dt * 2;
            if (r.dark >= 1 || r.dark <= 0) r.dir = -r.dir;
            r.body->SetFloat("_AlphaScale", r.alpha);
            r.body->SetFloat("_ToDark", r.dark);
            r.prop->SetFloat("_AlphaScale", r.alpha);
            r.prop->SetFloat("_ToDark", r.dark);
        }
        benchmark::DoNotOptimize(roles.data());
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_SceneAnimManagerOnUpdate)->MinTime(1.0);
BENCHMARK(BM_BareMaterialWrites)->MinTime(1.0);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Parlor::Bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double module = reporter.ns["BM_SceneAnimManagerOnUpdate/min_time:1.000"];
    double bare = reporter.ns["BM_BareMaterialWrites/min_time:1.000"];
    if (module > 0 && bare > 0)
        std::printf("ns per frame, 9 roles fading: manager %.0f, bare writes %.0f (ratio %.2f, goal <= 1.5)\n", module,
                    bare, module / bare);
    return 0;
}
