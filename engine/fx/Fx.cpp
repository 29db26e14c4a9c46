/*
 * Advances particle systems and trails each frame and supplies the shaders, default materials and
 * dot texture they draw with. Objects enter the lists through detail::Track, which also makes sure
 * one animation-phase hook exists; that hook calls Step, which advances the live entries and drops
 * dead handles. All shared state sits in one Layer, whose graphics resources are built at first
 * request. Install registers the component types and renews the hook.
 */
#include "engine/fx/Fx.h"

#include "engine/base/Debug.h"
#include "engine/base/FrameHooks.h"
#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"
#include "engine/core/TypeRegistry.h"
#include "engine/fx/ParticleSystem.h"
#include "engine/fx/TrailRenderer.h"
#include "engine/render/Shader.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <string>

namespace Engine::Fx {
namespace {

struct Layer {
    std::vector<Ref<ParticleSystem>> systems; // creation order; dead handles dropped after each step
    std::vector<Ref<TrailRenderer>> trails;
    // The shutdown hook leaves these resources in place; a handle that tests false makes the next
    // request build a new one.
    Ref<Render::Shader> alpha, additive;
    Ref<Material> particleMaterial, trailMaterial;
    Ref<Texture2D> dot;
    int hook = 0;
    bool shutdownHooked = false;
};

Layer& L() {
    static Layer layer;
    return layer;
}

// The engine forgets its frame hooks when it stops; so do we.
void EnsureHook() {
    // Zero means no hook, so repeated Track calls add just one and Step runs once per frame.
    if (L().hook != 0) return;
    L().hook = FrameHooks::Add(FramePhase::Animation, [] { Step(Time::deltaTime()); });
    // Kept apart from the hook id because Install zeroes that id and comes back here; without this
    // flag each Install would add another shutdown callback.
    if (L().shutdownHooked) return;
    L().shutdownHooked = true;
    Runtime::AddShutdownHook([] {
        L().hook = 0;
        L().shutdownHooked = false;
        L().systems.clear();
        L().trails.clear();
    });
}

// Billboards expand around their centre in the camera's plane (offsets in
// _UV2); ribbon vertices carry the trail's direction in _Normal and expand
// across it, facing the camera.
constexpr const char* kVertex = R"(
in vec3 _Vertex;
in vec3 _Normal;
in vec2 _UV;
in vec2 _UV2;
in vec4 _VertexColor;
uniform mat4 _ObjectToWorld;
uniform mat4 _MatrixVP;
uniform mat4 _MatrixV;
uniform vec3 _CameraPos;
out vec2 vUV;
out vec4 vColor;
void main() {
    vec3 center = (_ObjectToWorld * vec4(_Vertex, 1.0)).xyz;
    vec3 offset;
    if (dot(_Normal, _Normal) > 0.0) {
        vec3 side = cross(mat3(_ObjectToWorld) * _Normal, _CameraPos - center);
        float l = length(side);
        offset = l > 1e-8 ? side / l * _UV2.x : vec3(0.0);
    } else {
        vec3 right = vec3(_MatrixV[0][0], _MatrixV[1][0], _MatrixV[2][0]);
        vec3 up = vec3(_MatrixV[0][1], _MatrixV[1][1], _MatrixV[2][1]);
        offset = right * _UV2.x + up * _UV2.y;
    }
    vUV = _UV;
    vColor = _VertexColor;
    gl_Position = _MatrixVP * vec4(center + offset, 1.0);
}
)";

constexpr const char* kFragment = R"(
in vec2 vUV;
in vec4 vColor;
uniform vec4 _Color;
uniform sampler2D _MainTex;
out vec4 fragColor;
void main() { fragColor = _Color * texture(_MainTex, vUV) * vColor; }
)";

// The second argument is the destination blend factor. With source 1, alpha 0.25 and destination
// 0.8, OneMinusSrcAlpha gives 0.25 + 0.6 = 0.85, while One gives 0.25 + 0.8 and so only brightens.
// Null after a logged error.
Render::Shader* MakeShader(const char* name, const char* blend) {
    nlohmann::json doc = {
        {"name", name},
        {"queue", "Transparent"},
        {"properties", {{"_Color", {1, 1, 1, 1}}}},
        {"passes",
         {{{"vertex", kVertex},
           {"fragment", kFragment},
           {"blend", {"SrcAlpha", blend}},
           {"zwrite", false},
           {"cull", "Off"}}}},
    };
    std::string error;
    Render::Shader* s = Render::Shader::FromJson(doc.dump(), name, error);
    if (!s) Debug::LogError(error); // our own text: never expected
    return s;
}

Material* MakeMaterial(const char* name, bool dot) {
    auto* m = ObjectTable::Adopt(std::make_unique<Material>(name, kAlphaShader));
    m->SetColor("_Color", {1, 1, 1, 1});
    if (dot) m->SetTexture("_MainTex", SoftDot());
    return m;
}

// The "Engine." prefix must match the spelling in the bases lists, since the registry relates
// classes by full name.
TypeDesc Desc(const char* name, std::vector<std::string> bases) {
    return {.module = "Engine", .name = name, .fullName = std::string("Engine.") + name, .bases = std::move(bases)};
}

} // namespace

void Install() {
    TypeRegistry::Register<ParticleSystem>(
        Desc("ParticleSystem", {"Engine.Behaviour", "Engine.Component", "Engine.Object"}));
    std::vector<std::string> renderer = {"Engine.Renderer", "Engine.Component", "Engine.Object"};
    TypeRegistry::Register<ParticleSystemRenderer>(Desc("ParticleSystemRenderer", renderer));
    TypeRegistry::Register<TrailRenderer>(Desc("TrailRenderer", renderer));
    // Replace rather than trust the id: the frame hooks may have been cleared since.
    if (L().hook != 0) FrameHooks::Remove(L().hook);
    L().hook = 0;
    EnsureHook();
}

void Step(float deltaTime) {
    auto& systems = L().systems;
    // By index: a system may be made while another advances (scripts react to none
    // of this today, but the walk stays safe whatever a step touches).
    for (size_t i = 0; i < systems.size(); ++i) {
        // The size is read again each round, so a system tracked during the walk still advances in
        // this step. The pointer is to the object, not into the vector, so growth does not disturb
        // it.
        ParticleSystem* s = systems[i].Get();
        if (!s || s->IsDestroyPending() || !s->isActiveAndEnabled()) continue;
        try {
            s->Advance(deltaTime);
        } catch (const std::exception& e) { // the frame loop's rule: log and go on
            Debug::LogException(e);
        }
    }
    // Erased after the walk so indices don't shift under it. Disabled systems keep their entry and
    // carry on once enabled.
    std::erase_if(systems, [](const Ref<ParticleSystem>& r) { return !r; });
    auto& trails = L().trails;
    for (size_t i = 0; i < trails.size(); ++i) {
        TrailRenderer* t = trails[i].Get();
        // Trails are tested through their game object's active state; the step's delta is not
        // passed to them.
        if (!t || t->IsDestroyPending() || !t->gameObject() || !t->gameObject()->activeInHierarchy()) continue;
        try {
            t->Advance();
        } catch (const std::exception& e) {
            Debug::LogException(e);
        }
    }
    std::erase_if(trails, [](const Ref<TrailRenderer>& r) { return !r; });
}

void EnsureShaders() {
    auto& l = L();
    if (!l.alpha) l.alpha = MakeShader(kAlphaShader, "OneMinusSrcAlpha");
    if (!l.additive) l.additive = MakeShader(kAdditiveShader, "One");
    // A device restart forgets registered names; registering again is cheap.
    Render::Shader::Register(l.alpha.Get());
    Render::Shader::Register(l.additive.Get());
}

// A null material counts as using the particle shader.
bool UsesParticleShader(const Material* material) {
    return !material || material->shader() == kAlphaShader || material->shader() == kAdditiveShader;
}

Material* DefaultParticleMaterial() {
    if (!L().particleMaterial) L().particleMaterial = MakeMaterial("Default-Particle", true);
    return L().particleMaterial.Get();
}

Material* DefaultTrailMaterial() {
    if (!L().trailMaterial) L().trailMaterial = MakeMaterial("Default-Trail", false);
    return L().trailMaterial.Get();
}

Texture2D* SoftDot() {
    if (L().dot) return L().dot.Get();
    constexpr int n = 32;
    // Starts opaque white; the loop writes alpha only, leaving colour to the material and
    // vertices.
    std::vector<uint8_t> pixels(size_t(n * n * 4), 255);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // Half a texel is added to sample centres, keeping the dot symmetric.
            float dx = (float(x) + 0.5f) / n * 2 - 1, dy = (float(y) + 0.5f) / n * 2 - 1;
            float r = std::sqrt(dx * dx + dy * dy);
            // Corners have r above 1, and the clamp keeps the square root from a negative number.
            // At x = 0, y = 15, r is about 0.969, a 0.031, and the stored alpha 45.
            float a = std::clamp(1 - r, 0.0f, 1.0f);
            pixels[size_t((y * n + x) * 4 + 3)] = uint8_t(std::lround(255 * std::sqrt(a)));
        }
    L().dot = ObjectTable::Adopt(std::make_unique<Texture2D>("Default-Particle", n, n, std::move(pixels)));
    return L().dot.Get();
}

namespace detail {
// Track each system once: duplicates are not checked, and a second entry would advance it twice
// per step.
void Track(ParticleSystem* system) {
    EnsureHook();
    L().systems.emplace_back(system);
}
void Track(TrailRenderer* trail) {
    EnsureHook();
    L().trails.emplace_back(trail);
}
} // namespace detail

} // namespace Engine::Fx
