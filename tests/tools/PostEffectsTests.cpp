// The three image effects on a headless camera, read back as pixels; their
// shaders replaced by a story's; the null device.
#include "engine/content/ContentFixture.h"
#include "engine/core/GameObject.h"
#include "engine/core/SystemInfo.h"
#include "engine/render/RenderFixture.h"
#include "tools/PostEffects.h"
#include "tools/Tools.h"

#include <algorithm>
#include <cstdlib>

using namespace Engine;
using namespace Engine::Render;
using namespace VFramework::Tools;
using Parlor::Testing::EngineFixture;
using Parlor::Testing::RenderFixture;
using Parlor::Testing::Rgba;

namespace {

// Renders small scenes through a camera that carries one image effect and checks the resulting
// pixels. Each test makes its camera, adds the effect, sets its fields, calls Frame and only then
// reads colours with At, so a changed field shows up only after another Frame. Expected values are
// worked out from the clear colour, with a tolerance of a few byte steps for rounding.
class Effects : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        Content::Install();
        RegisterTypes();
    }
    // Sum of the three colour channels, 0 to 765, so a glow can be compared as one number; alpha
    // is left out.
    int Brightness(int x, int y) const {
        Rgba c = At(x, y);
        return c.r + c.g + c.b;
    }
};

// Clamps before scaling, so values pushed outside 0..1 saturate instead of wrapping; 0.5 gives
// 127.5, which rounds to 128.
int ToByte(float v) { return int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); }

TEST_F(Effects, BrightnessSaturationAndContrastChangeAColourAsComputed) {
    Camera* cam = MakeCamera({0.8f, 0.4f, 0.2f, 1});
    auto* effect = cam->gameObject()->AddComponent<BrightnessSaturationAndContrast>();
    effect->brightness = 1.2f;
    effect->saturation = 0.5f;
    effect->contrast = 1.5f;
    Frame();
    // The same steps on the CPU, starting from the clear colour as bytes: times 1.2 gives (0.96,
    // 0.48, 0.24), with a luminance of about 0.565.
    Vector3 c = Vector3(204, 102, 51) / 255.0f * 1.2f;
    float lum = glm::dot(c, Vector3(0.2125f, 0.7154f, 0.0721f));
    // Half way to grey gives about (0.762, 0.522, 0.402).
    c = glm::mix(Vector3(lum), c, 0.5f);
    // A factor above 1 extrapolates away from mid grey, giving about (0.894, 0.534, 0.354), or
    // bytes (228, 136, 90).
    c = glm::mix(Vector3(0.5f), c, 1.5f);
    Rgba expect{ToByte(c.x), ToByte(c.y), ToByte(c.z), 255};
    EXPECT_TRUE(At(10, 10).Near(expect, 2)) << At(10, 10) << " expected " << expect;
    EXPECT_TRUE(At(60, 40).Near(expect, 2));

    // All at 1: the picture passes unchanged.
    effect->brightness = effect->saturation = effect->contrast = 1;
    Frame();
    EXPECT_TRUE(At(10, 10).Near({204, 102, 51, 255}, 1)) << At(10, 10);
}

// Black on the left half, white on the right, the seam at column 32.
TEST_F(Effects, EdgeDetectionMarksTheSeamOfAHalfBlackHalfWhitePicture) {
    Camera* cam = MakeCamera({0, 0, 0, 1});
    // Centred at x 2 and 4 wide, the quad starts at x 0, the middle of the view, and runs past the
    // right border.
    MakeQuad(MakeMaterial("Unlit", {1, 1, 1, 1}), {2, 0, 0}, 4);
    auto* edges = cam->gameObject()->AddComponent<EdgeDetection>();
    edges->edgesOnly = 1;
    edges->edgeColor = {1, 0, 0, 1};
    Frame();
    KeepPicture("edges.png");
    for (int y : {4, 24, 44}) {
        SCOPED_TRACE(y);
        EXPECT_TRUE(At(31, y).Near({255, 0, 0, 255})) << At(31, y);
        EXPECT_TRUE(At(32, y).Near({255, 0, 0, 255})) << At(32, y);
        // The scene is black here, so white shows that edgesOnly at 1 replaces the picture and
        // does not just draw over it.
        EXPECT_TRUE(At(10, y).Near({255, 255, 255, 255})) << "flat: the background colour " << At(10, y);
        EXPECT_TRUE(At(50, y).Near({255, 255, 255, 255})) << At(50, y);
    }
    // Over the picture: the edge is drawn in the (default black) edge colour.
    edges->edgesOnly = 0;
    edges->edgeColor = {0, 0, 0, 1};
    Frame();
    // Column 32 lies in the white half, so black here can only come from the edge; column 31 would
    // be black either way.
    EXPECT_TRUE(At(32, 24).Near({0, 0, 0, 255})) << At(32, 24);
    EXPECT_TRUE(At(50, 24).Near({255, 255, 255, 255}));
    EXPECT_TRUE(At(10, 24).Near({0, 0, 0, 255}));
}

TEST_F(Effects, BloomBrightensAroundABrightSpotAndLeavesTheDarkAlone) {
    Camera* cam = MakeCamera({0.05f, 0.05f, 0.05f, 1});
    MakeQuad(MakeMaterial("Unlit", {1, 1, 1, 1}), {0, 0, 0}, 0.5f); // columns 26..37
    Frame();
    // Column 40 is three columns outside the quad, so this is the plain background, about 13 per
    // channel.
    int before = Brightness(40, 24);
    Rgba darkBefore = At(2, 2);
    auto* bloom = cam->gameObject()->AddComponent<Bloom>();
    // Lies between the background's 0.05 and the quad's 1, so only the quad feeds the glow.
    bloom->luminanceThreshold = 0.3f;
    // Taken before the effect's first frame; the check after two frames allows four more in total,
    // so textures leaked on every frame would soon pass it.
    size_t pooled = RenderTexture::TemporaryCount();
    Frame();
    KeepPicture("bloom.png");
    EXPECT_TRUE(At(32, 24).Near({255, 255, 255, 255})) << At(32, 24);
    EXPECT_GT(Brightness(40, 24), before + 30) << At(40, 24) << " glows";
    EXPECT_GT(Brightness(40, 24), Brightness(46, 24) + 10) << "the glow fades outwards";
    EXPECT_TRUE(At(2, 2).Near(darkBefore, 1)) << At(2, 2) << ": below the threshold nothing is added";
    Frame();
    EXPECT_LE(RenderTexture::TemporaryCount(), pooled + 4) << "the blur's temporaries go back to the pool";

    // A step of zero would divide by zero: the blur then runs at full size.
    bloom->downSample = 0;
    bloom->iterations = 1;
    Frame();
    // Read one column nearer the quad than before. The old value still serves as the baseline,
    // since both columns showed the same flat background.
    EXPECT_GT(Brightness(39, 24), before + 15) << At(39, 24);
    EXPECT_TRUE(At(2, 2).Near(darkBefore, 1));
}

TEST_F(Effects, CheckShaderAndCreateMaterial) {
    Shader* shader = FindEffectShader("Hidden/EdgeDetection");
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(PostEffectsBase::CheckShaderAndCreateMaterial(nullptr, nullptr), nullptr);
    // The object table takes ownership, so the test keeps a plain pointer and frees nothing.
    auto* own = ObjectTable::Adopt(std::make_unique<Material>("Own", shader->name()));
    EXPECT_EQ(PostEffectsBase::CheckShaderAndCreateMaterial(shader, own), own);
    auto* other = ObjectTable::Adopt(std::make_unique<Material>("Other", "Unlit"));
    // A material with a different shader is left as it was and a new one is returned, so callers
    // must keep the returned pointer.
    Material* made = PostEffectsBase::CheckShaderAndCreateMaterial(shader, other);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made, other);
    EXPECT_EQ(made->shader(), shader->name());
    EXPECT_EQ(other->shader(), "Unlit");

    std::string error;
    // The JSON is well formed, so an object comes back even though its sources are not valid GLSL;
    // the failure shows only when a material is asked for.
    Shader* broken =
        Shader::FromJson(R"({"name": "Story/Broken", "passes": [{"vertex": "nonsense", "fragment": "x"}]})",
                         "Broken.shader.json", error);
    ASSERT_NE(broken, nullptr) << error;
    EXPECT_EQ(PostEffectsBase::CheckShaderAndCreateMaterial(broken, nullptr), nullptr);
    EXPECT_EQ(FindEffectShader("Story/Nothing"), nullptr);

    // An effect without a usable shader passes the picture on.
    Camera* cam = MakeCamera({0.2f, 0.4f, 0.6f, 1});
    cam->gameObject()->AddComponent<BrightnessSaturationAndContrast>()->briSatConShader = "Story/Nothing";
    Frame();
    EXPECT_TRUE(At(5, 5).Near({51, 102, 153, 255})) << At(5, 5);
}

// A story's bundle with a shader of the built-in's name: the effect draws with it.
TEST_F(Effects, AStoryShaderOfTheSameNameReplacesTheBuiltIn) {
    Camera* cam = MakeCamera({0.2f, 0.4f, 0.6f, 1});
    cam->gameObject()->AddComponent<BrightnessSaturationAndContrast>()->brightness = 0.5f;
    Frame();
    // Half of (51, 102, 153) is (25.5, 51, 76.5), rounded up where needed; saturation and contrast
    // stay at their defaults.
    EXPECT_TRUE(At(5, 5).Near({26, 51, 77, 255})) << At(5, 5);

    // Ignores the brightness setting and inverts the picture, so its result cannot be mistaken for
    // the built-in's.
    const std::string invert = R"({"name": "Hidden/BrightnessSaturationAndContrast", "passes": [{
      "vertex": "in vec3 _Vertex; in vec2 _UV; out vec2 uv; void main() { uv = _UV; gl_Position = vec4(_Vertex, 1.0); }",
      "fragment": "in vec2 uv; uniform sampler2D _MainTex; out vec4 fragColor; void main() { fragColor = vec4(1.0 - texture(_MainTex, uv).rgb, 1.0); }"}]})";
    std::string path = (temp / "story.zip").string();
    Parlor::Testing::WriteFile(path,
                               Parlor::Testing::MakeZip(temp / "scratch", {{"Shaders/Story.shader.json", invert}}));
    // Loaded after the effect has already drawn once, so the running effect has to switch shaders
    // without being added again.
    ASSERT_NE(AssetBundle::LoadFromFile(path), nullptr);
    Frame();
    EXPECT_TRUE(At(5, 5).Near({204, 153, 102, 255})) << At(5, 5);
}

// Built on the plain engine fixture, because the test starts the null device itself.
class NullDevice : public EngineFixture {};

TEST_F(NullDevice, EffectsWarnAndDisableThemselvesWithoutSupport) {
    Render::Start({DeviceMode::Null, 64, 48});
    RegisterTypes();
    ASSERT_FALSE(SystemInfo::supportsImageEffects());
    GameObject* go = GameObject::Create("Main Camera");
    go->AddComponent<Camera>();
    auto* bloom = go->AddComponent<Bloom>();
    auto* edges = go->AddComponent<EdgeDetection>();
    auto* bsc = go->AddComponent<BrightnessSaturationAndContrast>();
    Step(2);
    // One line per effect after two frames, so the warning is not repeated on the second.
    EXPECT_EQ(log.Count("此平台不支持图像效果或渲染纹理 "), 3);
    EXPECT_FALSE(bloom->enabled());
    EXPECT_FALSE(edges->enabled());
    EXPECT_FALSE(bsc->enabled());
}

} // namespace
