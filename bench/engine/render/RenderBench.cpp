// The render step against a bare GL loop drawing the same meshes with the
// same shader, and screenshots against plain PNG encoders, in one run.
//
// Scene: 9 skinned characters (a ~10k-triangle body on 30 bones each) and a
// room, 1280x720 headless. Each Ratio benchmark interleaves both sides per
// iteration and reports their times and ours/bare (goals: frame <= 1.3,
// screenshot <= 1.2). "cpu_*" counters are main-thread CPU time per frame:
// the driver's rasteriser threads are not in them, so their difference is
// our work beyond issuing the same GL calls.
//
// BM_MorphTangentsRatio: a ~5k-vertex morphed mesh alone on screen, its
// weight moving every frame, drawn with a normal map (its computed tangents
// follow the pose) against without one (they are not computed again), in
// alternate frames.
#include "engine/base/Debug.h"
#include "engine/core/GameObject.h"
#include "engine/core/MorphWeights.h"
#include "engine/core/Runtime.h"
#include "engine/render/Camera.h"
#include "engine/render/Graphics.h"
#include "engine/render/Primitives.h"
#include "engine/render/Shader.h"
#include "engine/render/Texture.h"
#include "engine/render/detail/Gl.h"

#include <benchmark/benchmark.h>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <spng.h>
#include <stb_image_write.h>

#include <chrono>
#include <ctime>
#include <memory>

using namespace Engine;
using namespace Engine::Render;

namespace {

// Builds one engine scene on first use and runs three benchmarks against it, each timing both
// sides inside the same iteration so that machine noise falls on both. The frame benchmark poses
// the bones, lets the runtime step draw them, then has the bare loop draw from the same
// transforms, camera and shader program. The morph benchmark hides that scene while it alternates
// two bodies of its own, and shows it again before it returns. The screenshot benchmark steps once
// and then only reads and encodes that frame. Engine objects are held by raw pointer, so they must
// not be used after main shuts the runtime down.
constexpr int kBones = 30, kCharacters = 9, kW = 1280, kH = 720;

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }
// Counts only time the calling thread spends running, so a wait in which the thread sleeps, such
// as inside glFinish, adds nothing here though it does add to Now().
double CpuNow() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A 1x2x1 capsule-like body: a stretched sphere of ~10k triangles whose
// vertices ride the two bones nearest their height.
Mesh* Body() {
    auto* m = ObjectTable::Adopt(std::make_unique<Mesh>("Body"));
    // Gives 71 x 73 = 5,183 vertices and 70 x 72 x 2 = 10,080 triangles.
    const int rings = 70, segments = 72;
    // Both loops include their end value: the last column repeats the first one's positions with u
    // = 1 instead of 0, so the texture does not run backwards across the seam.
    for (int r = 0; r <= rings; ++r)
        for (int s = 0; s <= segments; ++s) {
            float v = float(r) / rings, u = float(s) / segments;
            float theta = v * glm::pi<float>(), phi = u * glm::two_pi<float>();
            Vector3 n(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
            m->vertices.push_back(Vector3(n.x * 0.4f, 1 + n.y, n.z * 0.4f));
            m->normals.push_back(n);
            m->uv.push_back({u, v});
            // Bone 0 is at the feet and v = 0 at the top, hence 1 - v. At r = 35, v is 0.5 and
            // band is 14.5, so bones 14 and 15 get half the weight each.
            float band = (1 - v) * (kBones - 1);
            // At the top ring band is 29, so lo + 1 would name bone 30, which does not exist; the
            // clamp makes both indices 29, and t = 0 puts the whole weight on the first.
            unsigned lo = unsigned(band), hi = std::min(lo + 1, unsigned(kBones - 1));
            float t = band - float(lo);
            m->boneIndices.push_back(glm::uvec4(lo, hi, 0, 0));
            m->boneWeights.push_back(Vector4(1 - t, t, 0, 0));
        }
    // A row is segments + 1 vertices long because of the repeated seam column, so the stride is
    // 73, not 72.
    auto at = [&](int r, int s) { return uint32_t(r * (segments + 1) + s); };
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s)
            for (uint32_t i : {at(r, s), at(r + 1, s + 1), at(r, s + 1), at(r, s), at(r + 1, s), at(r + 1, s + 1)})
                m->indices.push_back(i);
    m->subMeshes = {{0, uint32_t(m->indices.size()), 0}};
    return m;
}

// characters and bones are parallel: bones[c] is the chain of characters[c], and the bare loop
// pairs them by that index.
struct Scene {
    std::vector<SkinnedMeshRenderer*> characters;
    std::vector<std::vector<Transform*>> bones;
    std::vector<MeshRenderer*> room;
    Camera* camera = nullptr;
    int frame = 0;

    Scene() {
        RuntimeConfig config;
        config.fixedDelta = 1.0 / 60;
        config.loadFirstScene = false;
        config.dataPath = "/tmp";
        config.persistentPath = "/tmp/parlor-bench-render";
        config.cachePath = "/tmp/parlor-bench-render";
        // Keeps console writes out of the timed frames.
        Debug::SetConsoleOutput(false);
        // The headless screen has the size that the bare loop's viewport and the PNG encoders
        // assume, so all of them must keep using kW and kH.
        Render::Start({DeviceMode::Headless, kW, kH});
        Runtime::Start(config);
        auto* cam = GameObject::Create("Main Camera");
        cam->transform()->SetPosition({0, 3, -9});
        cam->transform()->SetEulerAngles({12, 0, 0});
        camera = cam->AddComponent<Camera>();
        // The bare loop finds this object again by its name to read the light's direction, so the
        // name must stay the same in both places.
        GameObject::Create("Sun")->transform()->SetEulerAngles({50, 30, 0});
        GameObject::Find("Sun")->AddComponent<Light>();
        Mesh* body = Body();
        // All characters share one mesh, so its bind poses are filled once and one vertex array
        // serves all of them in the bare loop.
        for (int c = 0; c < kCharacters; ++c) AddCharacter(body, c);
        AddRoom();
    }

    void AddCharacter(Mesh* body, int c) {
        auto* root = GameObject::Create("Character");
        // A 3 x 3 grid: character 5 has c % 3 = 2 and c / 3 = 1, which puts it at x = 2.5, z =
        // 2.5.
        root->transform()->SetPosition({float(c % 3 - 1) * 2.5f, 0, float(c / 3) * 2.5f});
        std::vector<Transform*> chain;
        Transform* parent = root->transform();
        for (int b = 0; b < kBones; ++b) {
            Transform* t = GameObject::Create("Bone", parent)->transform();
            // Each bone is the child of the one before, so the offsets add up: 29 steps of 2/29
            // put the last bone at y = 2, the top of the body.
            t->SetLocalPosition({0, b ? 2.0f / (kBones - 1) : 0.0f, 0});
            chain.push_back(t);
            parent = t;
        }
        // Only the first character fills these, and it must happen before the first Sway, while
        // the chain is straight. Multiplying by the root's matrix cancels the root's position, so
        // the same bind poses fit every character.
        if (body->bindposes.empty())
            for (Transform* t : chain)
                body->bindposes.push_back(t->worldToLocalMatrix() * root->transform()->localToWorldMatrix());
        // The skin hangs directly under the character's root; the morph benchmark relies on this
        // when it hides a whole character through the skin's parent.
        auto* r = GameObject::Create("Skin", root->transform())->AddComponent<SkinnedMeshRenderer>();
        r->sharedMesh = Ref<Mesh>(body);
        for (Transform* t : chain) r->bones.emplace_back(t);
        auto* mat = ObjectTable::Adopt(std::make_unique<Material>("Skin", "Standard"));
        mat->SetColor("_Color", {0.8f, 0.6f, 0.5f, 1});
        r->materials = {Ref<Material>(mat)};
        characters.push_back(r);
        bones.push_back(chain);
    }

    void AddRoom() {
        auto wall = [&](Vector3 pos, Vector3 euler, Vector3 scale) {
            GameObject* go = Primitives::Create(PrimitiveType::Cube, "Wall", {0.6f, 0.6f, 0.65f, 1});
            go->transform()->SetPosition(pos);
            go->transform()->SetEulerAngles(euler);
            go->transform()->SetLocalScale(scale);
            room.push_back(go->GetComponent<MeshRenderer>());
        };
        // A floor and three walls; the side towards the camera at z = -9 stays open.
        wall({0, -0.05f, 2}, {0, 0, 0}, {12, 0.1f, 12});
        wall({0, 3, 8}, {0, 0, 0}, {12, 6, 0.1f});
        wall({-6, 3, 2}, {0, 0, 0}, {0.1f, 6, 12});
        wall({6, 3, 2}, {0, 0, 0}, {0.1f, 6, 12});
    }

    // The same pose change both loops draw.
    void Sway() {
        ++frame;
        // Bone 0 keeps its rotation. The others swing by at most 2 degrees relative to their
        // parent, and the 0.3 phase step per bone turns this into a wave along the chain.
        for (auto& chain : bones)
            for (size_t b = 1; b < chain.size(); ++b)
                chain[b]->SetLocalEulerAngles({0, 0, 2.0f * std::sin(float(frame) * 0.1f + float(b) * 0.3f)});
    }
};

// Made on first use and shut down in main, before static objects go.
Scene* g_scene = nullptr;
// The first benchmark to run pays for starting the engine here, before its timed loop. If a filter
// selects no benchmark, the scene is never made and g_scene stays null.
Scene& S() {
    if (!g_scene) g_scene = new Scene();
    return *g_scene;
}

// The baseline: the same meshes in plain VAOs, the same compiled "Standard"
// program, uniforms set by location, one draw each, into the same framebuffer.
struct BareLoop {
    // Empty bones mark a rigid mesh, and only then is bind null. bind points into the mesh's own
    // bind poses, so the mesh must outlive the draw list. model is taken once, when the list is
    // built.
    struct Draw {
        GLuint vao;
        GLsizei count;
        std::vector<Transform*> bones;
        const std::vector<Matrix4x4>* bind;
        Matrix4x4 model;
    };
    std::vector<Draw> draws;
    GLuint program = 0;
    GLint uModel, uVP, uSkinned, uBones, uColor, uAmbient, uLightCount, uLightPos, uLightColor, uAlpha;

    // Needs the target vertex array to be bound, since glVertexAttribPointer records the current
    // buffer in it. Stride 0 means tightly packed data, so T must be exactly n floats.
    template <class T>
    static void Attr(GLuint index, const std::vector<T>& data, int n) {
        GLuint vbo;
        glGenBuffers(1, &vbo);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.size() * sizeof(T)), data.data(), GL_STATIC_DRAW);
        glEnableVertexAttribArray(index);
        glVertexAttribPointer(index, n, GL_FLOAT, GL_FALSE, 0, nullptr);
    }
    static GLuint Vao(const Mesh& m) {
        GLuint vao, ibo;
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        Attr(0, m.vertices, 3);
        Attr(1, m.normals, 3);
        Attr(2, m.uv, 2);
        if (!m.boneIndices.empty()) {
            std::vector<Vector4> idx;
            // Attr describes its data as floats, so the integer bone indices are converted first.
            for (auto& j : m.boneIndices) idx.push_back(Vector4(j));
            Attr(4, idx, 4);
            Attr(5, m.boneWeights, 4);
        }
        glGenBuffers(1, &ibo);
        // The index buffer binding is part of the vertex array's state, so this must come before
        // the array is unbound.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(m.indices.size() * 4), m.indices.data(), GL_STATIC_DRAW);
        glBindVertexArray(0);
        return vao;
    }
    BareLoop() {
        // Fetching the scene first makes sure that graphics has started before any GL call below.
        Scene& s = S();
        program = Shader::Find("Standard")->Program(0);
        uModel = glGetUniformLocation(program, "_ObjectToWorld");
        uVP = glGetUniformLocation(program, "_MatrixVP");
        uSkinned = glGetUniformLocation(program, "_Skinned");
        uBones = glGetUniformLocation(program, "_Bones");
        uColor = glGetUniformLocation(program, "_Color");
        uAmbient = glGetUniformLocation(program, "_Ambient");
        uLightCount = glGetUniformLocation(program, "_LightCount");
        uLightPos = glGetUniformLocation(program, "_LightPos");
        uLightColor = glGetUniformLocation(program, "_LightColor");
        uAlpha = glGetUniformLocation(program, "_AlphaScale");
        Mesh* body = s.characters[0]->sharedMesh.Get();
        GLuint bodyVao = Vao(*body);
        // The model matrix is the identity because the bone matrices already take a skinned vertex
        // to world space.
        for (size_t c = 0; c < s.characters.size(); ++c)
            draws.push_back({bodyVao, GLsizei(body->indices.size()), s.bones[c], &body->bindposes, Matrix4x4(1)});
        Mesh* cube = Primitives::GetMesh(PrimitiveType::Cube);
        GLuint cubeVao = Vao(*cube);
        for (auto* r : s.room)
            draws.push_back(
                {cubeVao, GLsizei(cube->indices.size()), {}, nullptr, r->transform()->localToWorldMatrix()});
    }
    // Sets the state it needs on every call, because the engine's step runs in between. Uniform
    // values live in the program object, which both sides share, so last frame's values cannot be
    // relied on either.
    void Frame() {
        Scene& s = S();
        glBindFramebuffer(GL_FRAMEBUFFER, Device::ScreenFramebuffer());
        glViewport(0, 0, kW, kH);
        glClearColor(0.19f, 0.3f, 0.47f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CW);
        glUseProgram(program);
        Matrix4x4 vp = s.camera->projectionMatrix() * s.camera->worldToCameraMatrix();
        glUniformMatrix4fv(uVP, 1, GL_FALSE, glm::value_ptr(vp));
        glUniform3f(uAmbient, 0.25f, 0.25f, 0.25f);
        glUniform1i(uLightCount, 1);
        glm::vec4 pos(GameObject::Find("Sun")->transform()->forward(), 0), color(1, 1, 1, 10);
        glUniform4fv(uLightPos, 1, glm::value_ptr(pos));
        glUniform4fv(uLightColor, 1, glm::value_ptr(color));
        glUniform1f(uAlpha, 1);
        // These vertex arrays have no array for attribute 3, so every vertex reads this constant.
        // It is context state, not part of a vertex array, and has to be set again each frame.
        glVertexAttrib4f(3, 1, 1, 1, 1);
        // Reused by each skinned draw and uploaded whole, so no chain may have more than kBones
        // bones.
        std::vector<Matrix4x4> m(kBones);
        for (const Draw& d : draws) {
            glUniform4f(uColor, 0.8f, 0.6f, 0.5f, 1);
            glUniform1i(uSkinned, d.bones.empty() ? 0 : 1);
            if (!d.bones.empty()) {
                // In the rest pose the bone's matrix and its inverse inside the bind pose cancel,
                // leaving the root's local-to-world matrix; a swaying bone adds only its change
                // from rest.
                for (size_t b = 0; b < d.bones.size(); ++b) m[b] = d.bones[b]->localToWorldMatrix() * (*d.bind)[b];
                glUniformMatrix4fv(uBones, GLsizei(m.size()), GL_FALSE, glm::value_ptr(m[0]));
            }
            glUniformMatrix4fv(uModel, 1, GL_FALSE, glm::value_ptr(d.model));
            glBindVertexArray(d.vao);
            glDrawElements(GL_TRIANGLES, d.count, GL_UNSIGNED_INT, nullptr);
        }
        glBindVertexArray(0);
    }
};

void BM_FrameRatio(benchmark::State& state) {
    Scene& s = S();
    Runtime::Step();                         // uploads and compiles outside the timing
    // The library may call this function several times while it settles the iteration count; the
    // static builds the GL objects only once.
    static BareLoop& bare = *new BareLoop(); // GL names die with the context
    double ours = 0, base = 0, oursCpu = 0, baseCpu = 0;
    for (auto _ : state) {
        // Posed before the clock starts, so setting the angles is charged to neither side.
        s.Sway();
        double t0 = Now(), c0 = CpuNow();
        Runtime::Step();
        // Waits until the queued GL work is done, so that none of our drawing spills into the bare
        // loop's time.
        glFinish();
        double t1 = Now(), c1 = CpuNow();
        bare.Frame();
        glFinish();
        double t2 = Now(), c2 = CpuNow();
        ours += t1 - t0, base += t2 - t1, oursCpu += c1 - c0, baseCpu += c2 - c1;
    }
    double n = double(state.iterations());
    state.counters["ours_ms"] = ours / n * 1e3;
    state.counters["bare_ms"] = base / n * 1e3;
    state.counters["ratio"] = ours / base;
    state.counters["cpu_ours_ms"] = oursCpu / n * 1e3;
    state.counters["cpu_bare_ms"] = baseCpu / n * 1e3;
    // The bare loop calls GL directly and is not counted here; it issues 9 + 4 = 13 draws per
    // frame to compare with.
    state.counters["draws_per_frame"] = double(Graphics::drawCalls()) / double(Graphics::framesRendered());
}
BENCHMARK(BM_FrameRatio)->Unit(benchmark::kMillisecond)->MinTime(3);

// A sphere of `Body` swelling along its normals, drawn with or without a normal map.
MeshRenderer* MorphedBody(const char* name, bool bumped) {
    // Each call makes its own mesh, as the edits below would otherwise show on the other side.
    Mesh* mesh = Body();
    mesh->boneIndices.clear(), mesh->boneWeights.clear();
    std::vector<Vector3> swell;
    // Full weight moves a vertex 0.2 along its normal, so a weight of 0.5 moves it 0.1.
    for (const Vector3& n : mesh->normals) swell.push_back(0.2f * n);
    mesh->blendShapes = {{"swell", swell, {}, {}}};
    auto* go = GameObject::Create(name);
    go->AddComponent<MeshFilter>()->mesh = Ref<Mesh>(mesh);
    auto* r = go->AddComponent<MeshRenderer>();
    auto* mat = ObjectTable::Adopt(std::make_unique<Material>(name, "Standard"));
    mat->SetColor("_Color", {0.8f, 0.6f, 0.5f, 1});
    if (bumped)
        mat->SetTexture("_BumpMap", ObjectTable::Adopt(std::make_unique<Texture2D>(
                                        "Bump", 1, 1, std::vector<uint8_t>{150, 128, 240, 255})));
    r->materials = {Ref<Material>(mat)};
    go->AddComponent<MorphWeights>()->weights = {0};
    return r;
}

void BM_MorphTangentsRatio(benchmark::State& state) {
    Scene& s = S();
    std::vector<GameObject*> hidden;
    // The skin's parent is the character's root, so switching it off takes the bones along.
    for (auto* r : s.characters) hidden.push_back(r->transform()->parent()->gameObject());
    for (auto* r : s.room) hidden.push_back(r->gameObject());
    for (GameObject* go : hidden) go->SetActive(false);
    GameObject* sides[2] = {MorphedBody("Plain", false)->gameObject(), MorphedBody("Bumped", true)->gameObject()};
    double cpu[2] = {0, 0};
    int frame = 0;
    auto draw = [&](int side) {
        sides[side]->SetActive(true);
        sides[1 - side]->SetActive(false);
        // The counter is shared, so the plain side gets odd numbers and the bumped side even ones,
        // and neither repeats its last weight. The weight stays within 0 to 1; frame 1 gives about
        // 0.55.
        sides[side]->GetComponent<MorphWeights>()->weights = {0.5f + 0.5f * std::sin(float(++frame) * 0.1f)};
        double c0 = CpuNow();
        Runtime::Step();
        glFinish();
        cpu[side] += CpuNow() - c0;
    };
    draw(0), draw(1); // uploads outside the timing
    cpu[0] = cpu[1] = 0;
    // One iteration is two frames, one per side, so the library's own time covers both while the
    // counters below are per frame of one side.
    for (auto _ : state) draw(0), draw(1);
    double n = double(state.iterations());
    state.counters["cpu_plain_ms"] = cpu[0] / n * 1e3;
    state.counters["cpu_bumped_ms"] = cpu[1] / n * 1e3;
    state.counters["ratio"] = cpu[1] / cpu[0];
    // Undoes the setup, since this function may run again and the other benchmarks expect the full
    // scene.
    for (GameObject* side : sides) DestroyImmediate(side);
    for (GameObject* go : hidden) go->SetActive(true);
}
BENCHMARK(BM_MorphTangentsRatio)->Unit(benchmark::kMillisecond)->MinTime(3);

std::vector<uint8_t> SpngDefault(const std::vector<uint8_t>& px) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    // 8-bit RGBA, so px must hold 1280 x 720 x 4 = 3,686,400 bytes in rows without padding.
    spng_ihdr ihdr = {uint32_t(kW), uint32_t(kH), 8, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 0, 0, 0};
    spng_set_ihdr(ctx, &ihdr);
    // Finalizing also writes the closing chunk, so the buffer fetched next is a complete PNG.
    spng_encode_image(ctx, px.data(), px.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    size_t size = 0;
    int err = 0;
    void* buf = spng_get_png_buffer(ctx, &size, &err);
    std::vector<uint8_t> out(static_cast<uint8_t*>(buf), static_cast<uint8_t*>(buf) + size);
    // spng hands over ownership of the buffer, so it is released here once copied; freeing the
    // context would not do it.
    std::free(buf);
    spng_ctx_free(ctx);
    return out;
}

std::vector<uint8_t> Stb(const std::vector<uint8_t>& px) {
    std::vector<uint8_t> out;
    stbi_write_png_to_func(
        [](void* ctx, void* data, int size) {
            auto* o = static_cast<std::vector<uint8_t>*>(ctx);
            // Appending gives the right result whether stb delivers the file in one piece or
            // several.
            o->insert(o->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        },
        &out, kW, kH, 4, px.data(), kW * 4);
    return out;
}

// Ours: read the finished frame back and encode it. Baselines: the two
// encoders on the same pixels at their default settings.
void BM_ScreenshotRatio(benchmark::State& state) {
    S();
    Runtime::Step();
    std::vector<uint8_t> px;
    int w, h;
    std::string error;
    // Read once outside the timing, for the baselines only; no frame is drawn afterwards, so our
    // own reads in the loop see the same picture.
    Screenshot::ReadScreen(px, w, h, error);
    double ours = 0, spng = 0, stb = 0, encodeOnly = 0;
    size_t oursBytes = 0, spngBytes = 0, stbBytes = 0;
    for (auto _ : state) {
        std::vector<uint8_t> frame, png;
        double t0 = Now();
        Screenshot::ReadScreen(frame, w, h, error);
        double t1 = Now();
        EncodePng(frame.data(), w, h, png, error);
        double t2 = Now();
        auto a = SpngDefault(px);
        double t3 = Now();
        auto b = Stb(px);
        double t4 = Now();
        // encodeOnly is a part of ours, not an addition to it; the difference between them is the
        // readback.
        ours += t2 - t0, encodeOnly += t2 - t1, spng += t3 - t2, stb += t4 - t3;
        oursBytes = png.size(), spngBytes = a.size(), stbBytes = b.size();
    }
    double n = double(state.iterations());
    state.counters["ours_ms"] = ours / n * 1e3;
    state.counters["ours_encode_ms"] = encodeOnly / n * 1e3;
    state.counters["spng_ms"] = spng / n * 1e3;
    state.counters["stb_ms"] = stb / n * 1e3;
    // Measured against the faster baseline: with ours at 55 ms, spng at 50 and stb at 80, the
    // ratio is 1.1.
    state.counters["ratio"] = ours / std::min(spng, stb);
    state.counters["ours_kB"] = double(oursBytes) / 1024;
    state.counters["spng_kB"] = double(spngBytes) / 1024;
    state.counters["stb_kB"] = double(stbBytes) / 1024;
}
BENCHMARK(BM_ScreenshotRatio)->Unit(benchmark::kMillisecond)->MinTime(3);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_scene) Runtime::Shutdown(); // the scene's objects go with the engine
    return 0;
}
