// Render targets, blits through story shaders, image effects, screenshots and the null device.
#include "RenderFixture.h"

#include "engine/core/Application.h"
#include "engine/core/Screen.h"
#include "engine/core/SystemInfo.h"
#include "engine/render/Shader.h"

#include <fstream>

using namespace Engine;
using namespace Engine::Render;
using Parlor::Testing::EngineFixture;
using Parlor::Testing::RenderFixture;
using Parlor::Testing::Rgba;

namespace {

class Targets : public RenderFixture {};

// With _Strength at 1 the fragment stage outputs 1 - c, so red (1, 0, 0) becomes cyan (0, 1, 1);
// at 0 it would copy the source. Alpha is forced to 1. With blending off and the depth test at
// Always, what the target held before does not affect the result.
constexpr const char* kInvertShader = R"({
  "name": "Story/Invert",
  "properties": {"_Strength": 1},
  "passes": [{
    "vertex": "in vec3 _Vertex; in vec2 _UV; uniform mat4 _ObjectToWorld; uniform mat4 _MatrixVP; out vec2 uv;\nvoid main() { uv = _UV; gl_Position = _MatrixVP * _ObjectToWorld * vec4(_Vertex, 1.0); }",
    "fragment": "in vec2 uv; uniform sampler2D _MainTex; uniform float _Strength; out vec4 fragColor;\nvoid main() { vec4 c = texture(_MainTex, uv); fragColor = vec4(mix(c.rgb, 1.0 - c.rgb, _Strength), 1.0); }",
    "blend": "off", "zwrite": false, "ztest": "Always", "cull": "Off"
  }]})";

// Parses the shader, registers it, then makes a material that refers to it by the name
// "Story/Invert". That string has to match the "name" in the JSON. Each call parses and registers
// again under the same name.
Material* InvertMaterial() {
    std::string error;
    Shader* s = Shader::FromJson(kInvertShader, "Invert.shader.json", error);
    // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a function
    // returning a Material* cannot do.
    EXPECT_TRUE(s) << error;
    Shader::Register(s);
    return ObjectTable::Adopt(std::make_unique<Material>("Invert", "Story/Invert"));
}

// Reads one RGBA pixel from tightly packed rows, four bytes a pixel, with row 0 at the top. For w
// = 2, pixel (1, 1) starts at byte (1 * 2 + 1) * 4 = 12. The coordinates are not checked, so they
// must lie inside the picture.
Rgba Pixel(const std::vector<uint8_t>& p, int w, int x, int yTop) {
    const uint8_t* q = &p[(size_t(yTop) * size_t(w) + size_t(x)) * 4];
    return {q[0], q[1], q[2], q[3]};
}

TEST_F(Targets, StoryShaderPassInvertsABlit) {
    // 2x2 picture, top row red and green, bottom row blue and white.
    auto* tex = ObjectTable::Adopt(std::make_unique<Texture2D>(
        "t", 2, 2, std::vector<uint8_t>{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}));
    tex->minFilter = tex->magFilter = 0x2600;
    RenderTexture* rt = RenderTexture::GetTemporary(2, 2);
    Graphics::Blit(tex, rt, InvertMaterial());
    std::vector<uint8_t> out;
    std::string error;
    // ReadPixels reads from the active target, so the temporary has to be made active first.
    RenderTexture::SetActive(rt);
    ASSERT_TRUE(ReadPixels(0, 0, 2, 2, out, error)) << error;
    EXPECT_TRUE(Pixel(out, 2, 0, 0).Near({0, 255, 255, 255})) << Pixel(out, 2, 0, 0); // red -> cyan, still top left
    EXPECT_TRUE(Pixel(out, 2, 1, 0).Near({255, 0, 255, 255}));
    EXPECT_TRUE(Pixel(out, 2, 0, 1).Near({255, 255, 0, 255}));
    EXPECT_TRUE(Pixel(out, 2, 1, 1).Near({0, 0, 0, 255}));
    // Reading into a texture keeps the same orientation.
    auto* copy = ObjectTable::Adopt(std::make_unique<Texture2D>("c", 1, 1, std::vector<uint8_t>(4)));
    ASSERT_TRUE(ReadPixels(copy, 0, 0, 2, 2, error)) << error;
    // The packed value has red in its top byte and alpha in its lowest: 0x00FFFFFF is r 0, g 255,
    // b 255, a 255, the same cyan as at the top left above.
    EXPECT_EQ(copy->GetPixel32(0, 0), 0x00FFFFFFu);
    // In place: the target is read through a temporary, so inverting twice restores it.
    Graphics::Blit(rt, rt, InvertMaterial());
    Graphics::Blit(rt, rt, InvertMaterial());
    RenderTexture::SetActive(rt);
    ASSERT_TRUE(ReadPixels(0, 0, 2, 2, out, error)) << error;
    EXPECT_TRUE(Pixel(out, 2, 0, 0).Near({0, 255, 255, 255})) << Pixel(out, 2, 0, 0);
    // With no active target, reads go to the 64x48 screen. A width of W + 1 = 65 is one pixel too
    // many, and the call fails with a message instead of clamping.
    RenderTexture::SetActive(nullptr);
    EXPECT_FALSE(ReadPixels(0, 0, W + 1, 1, out, error));
    EXPECT_NE(error.find("outside the 64x48 target"), std::string::npos) << error;
}

TEST_F(Targets, TemporariesAreReusedAndFreedWhenIdle) {
    RenderTexture* a = RenderTexture::GetTemporary(16, 16);
    RenderTexture* b = RenderTexture::GetTemporary(16, 16);
    EXPECT_NE(a, b);
    RenderTexture::ReleaseTemporary(a);
    // The released target is handed out again for a request of the same size. This takes it back
    // into use, which is why it is released a second time below.
    EXPECT_EQ(RenderTexture::GetTemporary(16, 16), a);
    EXPECT_NE(RenderTexture::GetTemporary(8, 16), a); // another size is another target
    // The three are a, b and the 8x16 target; the reuse of a added nothing.
    EXPECT_EQ(RenderTexture::TemporaryCount(), 3u);
    RenderTexture::ReleaseTemporary(a);
    // The Ref turns false once its object is destroyed, so it can be tested after the pool frees
    // the target, when the raw pointer a may no longer be used.
    Ref<RenderTexture> idle(a);
    Step(40);
    EXPECT_FALSE(idle);
    // Forty frames unused are enough for a to be freed. The two left are b and the 8x16 target,
    // which were not released and so do not count as idle.
    EXPECT_EQ(RenderTexture::TemporaryCount(), 2u);
}

// Two effects: the camera draws into a temporary, the first inverts into a
// second temporary, the second copies to the screen. The temporaries go back
// to the pool even when an effect throws.
class InvertEffect : public ImageEffect {
public:
    // When left null, the blit is a plain copy; the second effect in the chain relies on this.
    Material* material = nullptr;
    // Owned by the test and used without a null check, so it must be set before the first frame is
    // drawn.
    std::vector<std::pair<RenderTexture*, RenderTexture*>>* calls = nullptr;
    bool fail = false;
    void OnRenderImage(RenderTexture* source, RenderTexture* destination) override {
        // Recorded before the possible throw, so a failing call is counted too.
        calls->emplace_back(source, destination);
        if (fail) throw std::runtime_error("effect failed");
        Graphics::Blit(source, destination, material);
    }
};

TEST_F(Targets, ImageEffectsChainSourceToDestination) {
    Camera* cam = MakeCamera({0, 0, 0, 1});
    MakeQuad(MakeMaterial("Unlit", {1, 0, 0, 1}));
    std::vector<std::pair<RenderTexture*, RenderTexture*>> calls;
    auto* invert = cam->gameObject()->AddComponent<InvertEffect>();
    // The effects run in the order in which they were added to the camera: this one inverts, the
    // next one, without a material, copies.
    invert->material = InvertMaterial();
    invert->calls = &calls;
    auto* copy = cam->gameObject()->AddComponent<InvertEffect>();
    copy->calls = &calls;
    Frame();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_NE(calls[0].first, nullptr);
    EXPECT_EQ(calls[0].second, calls[1].first);
    EXPECT_EQ(calls[1].second, nullptr); // the screen
    // The red quad turns cyan at the centre, and the black background turns white in the corner.
    EXPECT_TRUE(At(32, 24).Near({0, 255, 255, 255})) << At(32, 24);
    EXPECT_TRUE(At(2, 2).Near({255, 255, 255, 255})) << At(2, 2);
    // Taken after a good frame, when the pool already holds what the chain needs. Any target lost
    // by the failing frames would push the count above this.
    size_t pooled = RenderTexture::TemporaryCount();
    invert->fail = true;
    calls.clear();
    Frame();
    Frame();
    // Two effects over two frames: the copy still runs after the inversion has thrown. The error
    // is logged once for each failing frame, hence 2 below.
    EXPECT_EQ(calls.size(), 4u);
    EXPECT_EQ(RenderTexture::TemporaryCount(), pooled); // reused, none leaked
    EXPECT_EQ(log.Count("effect failed"), 2);
}

TEST_F(Targets, CameraIntoARenderTextureLeavesTheScreenAlone) {
    Camera* cam = MakeCamera({0, 1, 0, 1});
    auto* rt = ObjectTable::Adopt(std::make_unique<RenderTexture>(8, 8));
    cam->targetTexture = Ref<RenderTexture>(rt);
    Frame();
    EXPECT_TRUE(At(10, 10).Near({0, 0, 0, 255}));
    std::vector<uint8_t> out;
    std::string error;
    RenderTexture::SetActive(rt);
    ASSERT_TRUE(ReadPixels(0, 0, 8, 8, out, error)) << error;
    EXPECT_TRUE(Pixel(out, 8, 4, 4).Near({0, 255, 0, 255}));
    RenderTexture::SetActive(nullptr);
    // Render on demand works for a disabled camera too.
    cam->targetTexture = nullptr;
    cam->SetEnabled(false);
    Frame();
    EXPECT_TRUE(At(10, 10).Near({0, 0, 0, 255}));
    cam->Render();
    int w = 0, h = 0;
    // The picture is read back by hand because Render() was called outside a frame; without this,
    // At() would still look at the pixels of the last Frame().
    ASSERT_TRUE(Screenshot::ReadScreen(pixels, w, h, error)) << error;
    EXPECT_TRUE(At(10, 10).Near({0, 255, 0, 255}));
}

TEST_F(Targets, ScreenshotWritesTheFinishedFrameAsPng) {
    MakeCamera({0, 0, 1, 1});
    MakeQuad(MakeMaterial("Unlit", {1, 1, 0, 1}));
    std::string path = (temp / "shot.png").string();
    // The request comes before the frame it captures; the file is looked for after the Step that
    // draws it.
    ASSERT_TRUE(Screenshot::CaptureScreenshot(path));
    Step();
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(bytes.size(), 8u);
    // A PNG starts with an eight-byte signature whose bytes 1 to 3 are the letters PNG, hence the
    // size check before it.
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
    // Written once: the next frame does not rewrite it.
    std::filesystem::remove(path);
    Step();
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(Targets, CameraPointConversionsRoundTrip) {
    Camera* cam = MakeCamera();
    cam->orthographic = false;
    cam->fieldOfView = 60;
    cam->transform()->SetPosition({1, 2, -10});
    cam->transform()->SetEulerAngles({10, 20, 0});
    Step();
    Vector3 world(0.5f, 1.0f, 3.0f);
    Vector3 screen = cam->WorldToScreenPoint(world);
    // The screen point's z carries the depth, without which the way back to a world point would
    // not be determined.
    EXPECT_NEAR(glm::length(cam->ScreenToWorldPoint(screen) - world), 0, 1e-3f);
    Ray ray = cam->ScreenPointToRay(screen);
    Vector3 toWorld = glm::normalize(world - ray.origin);
    // The dot product of two unit vectors is 1 when they point the same way; a tolerance of 1e-4
    // allows about 0.8 degrees. The direction is measured from the ray's own origin, so the test
    // does not depend on where along the line the ray starts.
    EXPECT_NEAR(glm::dot(toWorld, ray.direction), 1, 1e-4f);
    // The screen's centre looks straight ahead.
    Ray centre = cam->ScreenPointToRay({W / 2.0f, H / 2.0f, 0});
    EXPECT_NEAR(glm::dot(centre.direction, cam->transform()->forward()), 1, 1e-5f);
    EXPECT_EQ(Camera::main(), cam);
    cam->SetEnabled(false);
    EXPECT_EQ(Camera::main(), nullptr);
}

// Built on the plain engine fixture, because the test starts the render module itself in null
// mode.
class NullDevice : public EngineFixture {};

TEST_F(NullDevice, LoopRunsOneWarningAndPixelReadsFail) {
    Render::Start({DeviceMode::Null, 32, 32});
    auto* go = GameObject::Create("Main Camera");
    go->AddComponent<Camera>();
    int frames = 0;
    for (int i = 0; i < 5; ++i, ++frames) Step();
    EXPECT_EQ(frames, 5);
    // One warning for the whole run, not one for each of the five frames.
    EXPECT_EQ(log.CountOf(LogType::Warning), 1);
    EXPECT_TRUE(log.Contains("null device"));
    std::vector<uint8_t> px;
    int w, h;
    std::string error;
    EXPECT_FALSE(Screenshot::ReadScreen(px, w, h, error));
    EXPECT_NE(error.find("no GL device"), std::string::npos) << error;
    EXPECT_FALSE(Screenshot::CaptureScreenshot((temp / "x.png").string()));
    EXPECT_TRUE(Device::Info().isNull);
    // The size asked for at the start is still reported, although nothing is drawn.
    EXPECT_EQ(Device::width(), 32);
    EXPECT_EQ(Screen::width(), 32);
    EXPECT_EQ(SystemInfo::graphicsDeviceType(), GraphicsDeviceType::Null);
}

TEST_F(Targets, DeviceFactsReachSystemInfoAndScreen) {
    EXPECT_EQ(Screen::width(), W);
    EXPECT_EQ(Screen::height(), H);
    EXPECT_EQ(SystemInfo::graphicsDeviceType(), GraphicsDeviceType::OpenGLCore);
    EXPECT_EQ(SystemInfo::graphicsDeviceName(), Device::Info().renderer);
    EXPECT_GE(SystemInfo::graphicsShaderLevel(), 33);
    EXPECT_EQ(SystemInfo::maxTextureSize(), Device::Info().maxTextureSize);
    EXPECT_TRUE(SystemInfo::supportsRenderTextures());
    // The new width is visible at once, with no frame stepped in between.
    Device::Resize(80, 40);
    EXPECT_EQ(Screen::width(), 80);
}

} // namespace

namespace {

// The render step sits between LateUpdate and the GUI pass: a colour set in
// LateUpdate is on screen by OnGUI, and end-of-frame tasks read the finished frame.
class Painter : public Behaviour {
public:
    Material* material = nullptr;
    std::vector<Rgba>* seen = nullptr;
    // The material starts red, so a frame drawn before LateUpdate would show red in the readings.
    void LateUpdate() override { material->SetColor("_Color", {0, 1, 0, 1}); }
    void OnGUI() override {
        std::vector<uint8_t> px;
        int w, h;
        std::string error;
        // A failed read adds nothing, and the test then fails on the number of readings.
        if (Screenshot::ReadScreen(px, w, h, error)) seen->push_back(Pixel(px, w, w / 2, h / 2));
    }
};

// Keeps the pointer across the suspension, so the vector must outlive the coroutine.
Task ReadAtEndOfFrame(std::vector<Rgba>* seen) {
    co_await WaitForEndOfFrame();
    std::vector<uint8_t> px;
    int w, h;
    std::string error;
    if (Screenshot::ReadScreen(px, w, h, error)) seen->push_back(Pixel(px, w, w / 2, h / 2));
}

TEST_F(Targets, RenderRunsAfterLateUpdateAndBeforeTheGuiPass) {
    MakeCamera();
    Material* m = MakeMaterial("Unlit", {1, 0, 0, 1});
    MakeQuad(m);
    std::vector<Rgba> seen;
    auto* painter = GameObject::Create("Painter")->AddComponent<Painter>();
    painter->material = m;
    painter->seen = &seen;
    painter->StartCoroutine(ReadAtEndOfFrame(&seen));
    Step();
    // One reading from OnGUI and one from the coroutine, both within a single Step.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].Near({0, 255, 0, 255})) << seen[0];
    EXPECT_TRUE(seen[1].Near({0, 255, 0, 255})) << seen[1];
}

} // namespace

namespace {

// Cameras draw by depth: a later one clearing depth only draws over the
// earlier picture; one clearing nothing keeps even its depth.
TEST_F(Targets, CamerasDrawInDepthOrderWithTheirClearModes) {
    Camera* back = MakeCamera({0, 0, 1, 1});
    back->depth = 5;
    MakeQuad(MakeMaterial("Unlit", {1, 0, 0, 1}), {0, 0, 0}, 0.5f);
    auto* go = GameObject::Create("Overlay Camera");
    // The view is 2 units high on 48 pixels, so 24 pixels a unit. Moving this camera 0.5 to the
    // right shifts the quad 12 pixels left, from centre 32 to centre 20.
    go->transform()->SetPosition({0.5f, 0, -10});
    auto* front = go->AddComponent<Camera>();
    front->orthographic = true;
    front->orthographicSize = 1;
    front->depth = 10;
    front->clearFlags = CameraClearFlags::Depth;
    Frame();
    EXPECT_TRUE(At(2, 2).Near({0, 0, 255, 255})) << "the first camera's background stays";
    EXPECT_TRUE(At(32, 24).Near({255, 0, 0, 255})) << "the quad as the first camera sees it";
    EXPECT_TRUE(At(20, 24).Near({255, 0, 0, 255})) << "and as the second one, half a unit left";
    front->depth = 0; // now it draws first and the main camera's clear covers it
    Frame();
    EXPECT_TRUE(At(20, 24).Near({0, 0, 255, 255})) << At(20, 24);
}

} // namespace

namespace {

// A render target in a material's texture property shows what its camera drew.
TEST_F(Targets, RenderTargetsServeAsTextures) {
    MakeCamera();
    auto* rt = ObjectTable::Adopt(std::make_unique<RenderTexture>(4, 4));
    auto* go = GameObject::Create("Mirror Camera");
    auto* mirror = go->AddComponent<Camera>();
    mirror->backgroundColor = {0, 1, 0, 1};
    mirror->targetTexture = Ref<RenderTexture>(rt);
    // The low depth makes this camera draw first, so the target is already green when the main
    // camera samples it in the same, single frame.
    mirror->depth = -1;
    Material* m = MakeMaterial("Unlit", {1, 1, 1, 1});
    m->SetTextureObject("_MainTex", rt);
    MakeQuad(m);
    Frame();
    EXPECT_TRUE(At(32, 24).Near({0, 255, 0, 255})) << At(32, 24);
    // GetTexture gives null for a property that holds a render target; GetTextureObject returns
    // the object whichever kind it is.
    EXPECT_EQ(m->GetTexture("_MainTex"), nullptr);
    EXPECT_EQ(m->GetTextureObject("_MainTex"), rt);
}

} // namespace
