// GLSL 330 passes of the three image effects. Every pass draws the blit's
// full-screen quad with "_MainTex" the source picture.
#include "tools/detail/EffectShaders.h"

#include "engine/core/Object.h"

#include <memory>
#include <vector>

namespace VFramework::Tools::detail {
namespace {

using Engine::Render::Shader;
using Engine::Render::ShaderPass;

// Hands the quad's texture coordinates on as `uv`, the input that every fragment source below
// declares under the same name.
constexpr const char* kVertex = R"(
in vec3 _Vertex;
in vec2 _UV;
uniform mat4 _ObjectToWorld;
uniform mat4 _MatrixVP;
out vec2 uv;
void main() {
    uv = _UV;
    gl_Position = _MatrixVP * _ObjectToWorld * vec4(_Vertex, 1.0);
}
)";

// The weights add up to 1, so white gives 1 and a grey keeps its own value. Pass() puts this
// function in front of each fragment source.
constexpr const char* kLuminance = R"(
float Luminance(vec3 c) { return dot(c, vec3(0.2125, 0.7154, 0.0721)); }
)";

// Bloom 0: keeps what is brighter than the threshold, scaled by how much brighter.
constexpr const char* kBloomExtract = R"(
in vec2 uv;
uniform sampler2D _MainTex;
uniform float _LuminanceThreshold;
out vec4 fragColor;
void main() {
    vec4 c = texture(_MainTex, uv);
    fragColor = c * clamp(Luminance(c.rgb) - _LuminanceThreshold, 0.0, 1.0);
}
)";

// Bloom 1 and 2: a five-tap Gaussian, vertical then horizontal; DIRECTION is
// spliced in per pass.
constexpr const char* kBloomBlur = R"(
in vec2 uv;
uniform sampler2D _MainTex;
uniform float _BlurSize;
out vec4 fragColor;
void main() {
    vec2 texel = 1.0 / vec2(textureSize(_MainTex, 0));
    vec2 step = DIRECTION * texel * _BlurSize;
    const float weight[3] = float[3](0.4026, 0.2442, 0.0545);
    vec3 sum = texture(_MainTex, uv).rgb * weight[0];
    for (int i = 1; i < 3; ++i) {
        sum += texture(_MainTex, uv + step * float(i)).rgb * weight[i];
        sum += texture(_MainTex, uv - step * float(i)).rgb * weight[i];
    }
    fragColor = vec4(sum, 1.0);
}
)";

// Bloom 3: the picture plus its blurred bright parts.
constexpr const char* kBloomCombine = R"(
in vec2 uv;
uniform sampler2D _MainTex;
uniform sampler2D _Bloom;
out vec4 fragColor;
void main() {
    vec4 c = texture(_MainTex, uv);
    fragColor = vec4(c.rgb + texture(_Bloom, uv).rgb, c.a);
}
)";

constexpr const char* kBriSatCon = R"(
in vec2 uv;
uniform sampler2D _MainTex;
uniform float _Brightness;
uniform float _Saturation;
uniform float _Contrast;
out vec4 fragColor;
void main() {
    vec4 c = texture(_MainTex, uv);
    vec3 color = c.rgb * _Brightness;
    color = mix(vec3(Luminance(color)), color, _Saturation);
    color = mix(vec3(0.5), color, _Contrast);
    fragColor = vec4(color, c.a);
}
)";

// Sobel on luminance: 1 where flat, falling towards 0 across an edge.
constexpr const char* kEdgeDetect = R"(
in vec2 uv;
uniform sampler2D _MainTex;
uniform float _EdgeOnly;
uniform vec4 _EdgeColor;
uniform vec4 _BackgroundColor;
out vec4 fragColor;
void main() {
    vec2 texel = 1.0 / vec2(textureSize(_MainTex, 0));
    const float gx[9] = float[9](-1.0, 0.0, 1.0, -2.0, 0.0, 2.0, -1.0, 0.0, 1.0);
    const float gy[9] = float[9](-1.0, -2.0, -1.0, 0.0, 0.0, 0.0, 1.0, 2.0, 1.0);
    float edgeX = 0.0, edgeY = 0.0;
    for (int i = 0; i < 9; ++i) {
        vec2 offset = vec2(float(i % 3 - 1), float(i / 3 - 1)) * texel;
        float l = Luminance(texture(_MainTex, uv + offset).rgb);
        edgeX += l * gx[i];
        edgeY += l * gy[i];
    }
    float edge = clamp(1.0 - abs(edgeX) - abs(edgeY), 0.0, 1.0);
    vec4 withEdge = mix(_EdgeColor, texture(_MainTex, uv), edge);
    vec4 edgeOnly = mix(_EdgeColor, _BackgroundColor, edge);
    fragColor = mix(withEdge, edgeOnly, _EdgeOnly);
}
)";

// Builds one pass from a fragment source and the shared vertex stage. A full-screen quad needs no
// depth writes, and with culling off its winding does not matter.
ShaderPass Pass(std::string fragment) {
    ShaderPass p;
    p.vertex = kVertex;
    // GLSL needs a function declared before its use, so Luminance goes first. Its text ends in a
    // newline, which keeps the blur's #define at the start of a line, as the preprocessor
    // requires.
    p.fragment = std::string(kLuminance) + fragment;
    p.zwrite = false;
    p.cull = Engine::Render::CullMode::Off;
    return p;
}

// Luminance() must follow the #version line the engine adds, which it does
// since neither source starts with one.
std::vector<ShaderPass> PassesOf(const std::string& name) {
    // The position in this list is the pass number Bloom::OnRenderImage blits with: 0 extracts, 1
    // blurs vertically, 2 horizontally, 3 combines. Reordering it would break that method.
    if (name == "Hidden/Bloom") {
        std::string blur(kBloomBlur);
        auto directed = [&](const char* dir) { return "#define DIRECTION " + std::string(dir) + "\n" + blur; };
        return {Pass(kBloomExtract), Pass(directed("vec2(0.0, 1.0)")), Pass(directed("vec2(1.0, 0.0)")),
                Pass(kBloomCombine)};
    }
    // Single-pass shaders, drawn by effects that give Blit no pass number. A name that matches
    // nothing yields an empty list, which BuiltinEffectShader turns into null.
    if (name == "Hidden/BrightnessSaturationAndContrast") return {Pass(kBriSatCon)};
    if (name == "Hidden/EdgeDetection") return {Pass(kEdgeDetect)};
    return {};
}

// Every built-in shader gets the whole set, whether or not its passes read each value. Brightness,
// saturation and contrast at 1 are neutral, and _EdgeOnly 0 draws edges over the picture.
void SetDefaults(Shader* s) {
    s->SetDefault("_LuminanceThreshold", {0.6f});
    s->SetDefault("_BlurSize", {1});
    s->SetDefault("_Brightness", {1});
    s->SetDefault("_Saturation", {1});
    s->SetDefault("_Contrast", {1});
    s->SetDefault("_EdgeOnly", {0});
    s->SetDefault("_EdgeColor", {0, 0, 0, 1});
    s->SetDefault("_BackgroundColor", {1, 1, 1, 1});
}

} // namespace

// Creates the shader on first request and returns the registered one afterwards, so each name has
// at most one built-in shader.
Shader* BuiltinEffectShader(const std::string& name) {
    // The suffix leaves the plain name free. FindEffectShader looks that name up first, so a
    // story's shader can still take over after the built-in one has been made.
    const std::string registered = name + " (built-in)";
    if (Shader* s = Shader::Find(registered)) return s;
    std::vector<ShaderPass> passes = PassesOf(name);
    if (passes.empty()) return nullptr;
    // The object table takes ownership, so the raw pointer stays usable after this function.
    // Defaults are set before Register makes the shader available to Find.
    auto* s = Engine::ObjectTable::Adopt(std::make_unique<Shader>(registered, std::move(passes)));
    SetDefaults(s);
    Shader::Register(s);
    return s;
}

} // namespace VFramework::Tools::detail
