#pragma once
// GLSL of the built-in shaders (without the #version line).
namespace Engine::Render::detail {

// Shared vertex stage: skinning with four weights, world-space outputs.
inline constexpr const char* kStandardVertex = R"(
in vec3 _Vertex;
in vec3 _Normal;
in vec2 _UV;
in vec4 _VertexColor;
in vec4 _BoneIndices;
in vec4 _BoneWeights;
in vec2 _UV2;
uniform mat4 _ObjectToWorld;
uniform mat4 _MatrixVP;
uniform int _Skinned;
uniform mat4 _Bones[64];
out vec3 vWorldPos;
out vec3 vNormal;
out vec2 vUV;
out vec2 vUV2;
out vec4 vColor;
void main() {
    mat4 model = _ObjectToWorld;
    if (_Skinned != 0) {
        ivec4 j = ivec4(_BoneIndices);
        model = _Bones[j.x] * _BoneWeights.x + _Bones[j.y] * _BoneWeights.y +
                _Bones[j.z] * _BoneWeights.z + _Bones[j.w] * _BoneWeights.w;
    }
    vec4 world = model * vec4(_Vertex, 1.0);
    vWorldPos = world.xyz;
    vNormal = mat3(model) * _Normal;
    vUV = _UV;
    vUV2 = _UV2;
    vColor = _VertexColor;
    gl_Position = _MatrixVP * world;
}
)";

inline constexpr const char* kStandardFragment = R"(
in vec3 vWorldPos;
in vec3 vNormal;
in vec2 vUV;
in vec2 vUV2;
in vec4 vColor;
uniform vec4 _Color;
uniform sampler2D _MainTex;
uniform float _MainTexUV; // which texture-coordinate set _MainTex reads
uniform vec4 _EmissionColor;
uniform sampler2D _EmissionMap;
uniform sampler2D _OcclusionMap;
uniform float _OcclusionStrength;
uniform float _Cutoff;
uniform float _AlphaScale;
uniform float _ToDark;
uniform float _Desaturate;
uniform vec3 _Ambient;
uniform int _LightCount;
uniform vec4 _LightPos[4];   // xyz; w = 0 directional (xyz: direction the light travels), 1 point
uniform vec4 _LightColor[4]; // rgb * intensity; w = range (point)
out vec4 fragColor;
void main() {
    vec4 albedo = _Color * texture(_MainTex, _MainTexUV > 0.5 ? vUV2 : vUV) * vColor;
    if (albedo.a < _Cutoff) discard;
    vec3 n = normalize(vNormal);
    if (!gl_FrontFacing) n = -n;
    float occlusion = mix(1.0, texture(_OcclusionMap, vUV).r, _OcclusionStrength);
    vec3 light = _Ambient * occlusion;
    for (int i = 0; i < _LightCount; ++i) {
        vec3 toLight;
        float fade = 1.0;
        if (_LightPos[i].w == 0.0) {
            toLight = -normalize(_LightPos[i].xyz);
        } else {
            vec3 d = _LightPos[i].xyz - vWorldPos;
            float dist = length(d);
            toLight = d / max(dist, 1e-5);
            float r = max(_LightColor[i].w, 1e-5);
            fade = clamp(1.0 - dist / r, 0.0, 1.0);
            fade *= fade;
        }
        light += _LightColor[i].rgb * max(dot(n, toLight), 0.0) * fade;
    }
    vec3 rgb = albedo.rgb * light + _EmissionColor.rgb * texture(_EmissionMap, vUV).rgb;
    rgb = mix(rgb, rgb * 0.3, clamp(_ToDark, 0.0, 1.0));
    float grey = dot(rgb, vec3(0.299, 0.587, 0.114));
    rgb = mix(rgb, vec3(grey), clamp(_Desaturate, 0.0, 1.0));
    fragColor = vec4(rgb, albedo.a * _AlphaScale);
}
)";

inline constexpr const char* kUnlitFragment = R"(
in vec2 vUV;
in vec4 vColor;
uniform vec4 _Color;
uniform sampler2D _MainTex;
uniform float _Cutoff;
out vec4 fragColor;
void main() {
    vec4 c = _Color * texture(_MainTex, vUV) * vColor;
    if (c.a < _Cutoff) discard;
    fragColor = c;
}
)";

inline constexpr const char* kErrorFragment = R"(
out vec4 fragColor;
void main() { fragColor = vec4(1.0, 0.0, 1.0, 1.0); }
)";

// Blits draw a quad in clip space: the engine sets both matrices to identity.
inline constexpr const char* kBlitVertex = R"(
in vec3 _Vertex;
in vec2 _UV;
uniform mat4 _ObjectToWorld;
uniform mat4 _MatrixVP;
out vec2 vUV;
out vec4 vColor;
void main() {
    vUV = _UV;
    vColor = vec4(1.0);
    gl_Position = _MatrixVP * _ObjectToWorld * vec4(_Vertex, 1.0);
}
)";

inline constexpr const char* kBlitFragment = R"(
in vec2 vUV;
uniform sampler2D _MainTex;
out vec4 fragColor;
void main() { fragColor = texture(_MainTex, vUV); }
)";

} // namespace Engine::Render::detail
