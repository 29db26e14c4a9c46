/*
 * Holds the GLSL stages that the renderer pairs into programs, linked by the names of their inputs
 * and outputs. The standard vertex stage supplies what the standard and unlit fragments read; the
 * blit vertex stage supplies only vUV and vColor, enough for the unlit and blit fragments but not
 * the standard one. Renaming an output therefore means changing each fragment that reads it. Array
 * sizes are fixed in the source: bone indices must stay below 64, and _LightCount must not exceed
 * 4, as the light loop does not clamp it. In the standard fragment, _ToDark and then _Desaturate
 * act on the finished colour, after lights and emission.
 */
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
in vec4 _Tangent;
uniform mat4 _ObjectToWorld;
uniform mat4 _MatrixVP;
uniform int _Skinned;
uniform mat4 _Bones[64];
out vec3 vWorldPos;
out vec3 vNormal;
out vec4 vTangent;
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
    // Normals take the inverse transpose, so a non-uniform scale keeps them
    // across the surface: the cofactor matrix is it up to a factor of the
    // determinant, whose sign keeps a mirrored normal pointing out.
    mat3 m = mat3(model);
    mat3 cofactor = mat3(cross(m[1], m[2]), cross(m[2], m[0]), cross(m[0], m[1]));
    vNormal = cofactor * _Normal * (dot(m[0], cofactor[0]) < 0.0 ? -1.0 : 1.0);
    vTangent = vec4(m * _Tangent.xyz, _Tangent.w);
    vUV = _UV;
    vUV2 = _UV2;
    vColor = _VertexColor;
    gl_Position = _MatrixVP * world;
}
)";

// Lambert diffuse plus a GGX specular lobe (metallic-roughness), scaled so
// a white surface facing a light of intensity 1 shows its colour as is.
inline constexpr const char* kStandardFragment = R"(
in vec3 vWorldPos;
in vec3 vNormal;
in vec4 vTangent;
in vec2 vUV;
in vec2 vUV2;
in vec4 vColor;
uniform vec4 _Color;
uniform sampler2D _MainTex;
// Which texture-coordinate set each map reads: 0 or 1.
uniform float _MainTexUV;
uniform float _BumpMapUV;
uniform float _MetallicGlossMapUV;
uniform float _OcclusionMapUV;
uniform float _EmissionMapUV;
// Each map's texture transform: uv' = (dot(RowU.xyz, (uv, 1)), dot(RowV.xyz, (uv, 1))).
uniform vec4 _MainTexUVRowU, _MainTexUVRowV;
uniform vec4 _BumpMapUVRowU, _BumpMapUVRowV;
uniform vec4 _MetallicGlossMapUVRowU, _MetallicGlossMapUVRowV;
uniform vec4 _OcclusionMapUVRowU, _OcclusionMapUVRowV;
uniform vec4 _EmissionMapUVRowU, _EmissionMapUVRowV;
uniform sampler2D _BumpMap; // tangent-space normals (green towards +v)
uniform float _BumpScale;
uniform sampler2D _MetallicGlossMap; // g roughness, b metallic (glTF)
uniform float _Metallic;
uniform float _Glossiness; // 1 - roughness
uniform vec4 _EmissionColor;
uniform sampler2D _EmissionMap;
uniform sampler2D _OcclusionMap;
uniform float _OcclusionStrength;
uniform float _Cutoff;
uniform float _AlphaScale;
uniform float _ToDark;
uniform float _Desaturate;
uniform vec3 _CameraPos;
uniform vec3 _Ambient;
uniform int _LightCount;
uniform vec4 _LightPos[4];   // xyz; w = 0 directional (xyz: direction the light travels), 1 point or spot
uniform vec4 _LightColor[4]; // rgb * intensity; w = range (point, spot)
uniform vec4 _LightSpot[4];  // xyz: where a spot points; w: cos of the outer cone (< -1: no cone)
uniform float _LightSpotInner[4]; // cos of the inner cone
out vec4 fragColor;

const float PI = 3.14159265;

vec2 MapUv(float set, vec4 rowU, vec4 rowV) {
    vec3 uv = vec3(set > 0.5 ? vUV2 : vUV, 1.0);
    return vec2(dot(rowU.xyz, uv), dot(rowV.xyz, uv));
}

// The surface directions along which the normal map's own u and v grow: its
// transform turns and mirrors them (the inverse of its linear part).
void MapAxes(inout vec3 t, inout vec3 b) {
    vec2 ru = _BumpMapUVRowU.xy, rv = _BumpMapUVRowV.xy;
    float det = ru.x * rv.y - ru.y * rv.x;
    if (abs(det) < 1e-12) return;
    vec3 tu = (t * rv.y - b * rv.x) / det, bv = (b * ru.x - t * ru.y) / det;
    t = normalize(tu);
    b = normalize(bv);
}

vec3 SurfaceNormal() {
    vec3 n = normalize(vNormal);
    vec3 t = vTangent.xyz - n * dot(n, vTangent.xyz);
    vec3 tn = texture(_BumpMap, MapUv(_BumpMapUV, _BumpMapUVRowU, _BumpMapUVRowV)).xyz * 2.0 - 1.0;
    if (dot(t, t) > 1e-10) {
        t = normalize(t);
        vec3 b = cross(n, t) * (vTangent.w < 0.0 ? -1.0 : 1.0);
        MapAxes(t, b);
        n = normalize(t * tn.x * _BumpScale + b * tn.y * _BumpScale + n * max(tn.z, 1e-4));
    }
    return gl_FrontFacing ? n : -n;
}

float Cone(int i, vec3 toLight) {
    if (_LightSpot[i].w < -1.0) return 1.0;
    float c = dot(-toLight, normalize(_LightSpot[i].xyz));
    float t = clamp((c - _LightSpot[i].w) / max(_LightSpotInner[i] - _LightSpot[i].w, 1e-4), 0.0, 1.0);
    return t * t;
}

vec3 Specular(vec3 n, vec3 v, vec3 l, vec3 f0, float roughness) {
    vec3 h = normalize(v + l);
    float a = roughness * roughness, a2 = a * a;
    float nh = max(dot(n, h), 0.0), nv = max(dot(n, v), 1e-4), nl = max(dot(n, l), 1e-4);
    float d = a2 / (PI * pow(nh * nh * (a2 - 1.0) + 1.0, 2.0));
    float k = a / 2.0;
    float g = (nv / (nv * (1.0 - k) + k)) * (nl / (nl * (1.0 - k) + k));
    vec3 f = f0 + (1.0 - f0) * pow(1.0 - max(dot(h, v), 0.0), 5.0);
    return PI * d * g * f / (4.0 * nv * nl);
}

void main() {
    vec4 albedo = _Color * texture(_MainTex, MapUv(_MainTexUV, _MainTexUVRowU, _MainTexUVRowV)) * vColor;
    if (albedo.a < _Cutoff) discard;
    vec3 n = SurfaceNormal();
    vec2 mrUv = MapUv(_MetallicGlossMapUV, _MetallicGlossMapUVRowU, _MetallicGlossMapUVRowV);
    vec4 mr = texture(_MetallicGlossMap, mrUv);
    float metallic = clamp(_Metallic * mr.b, 0.0, 1.0);
    float roughness = clamp((1.0 - _Glossiness) * mr.g, 0.04, 1.0);
    vec3 diffuse = albedo.rgb * (1.0 - metallic);
    vec3 f0 = mix(vec3(0.04), albedo.rgb, metallic);
    vec3 v = normalize(_CameraPos - vWorldPos);
    vec2 occlusionUv = MapUv(_OcclusionMapUV, _OcclusionMapUVRowU, _OcclusionMapUVRowV);
    float occlusion = mix(1.0, texture(_OcclusionMap, occlusionUv).r, _OcclusionStrength);
    vec3 rgb = _Ambient * occlusion * albedo.rgb; // stands in for the surroundings' light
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
            fade *= fade * Cone(i, toLight);
        }
        float nl = max(dot(n, toLight), 0.0);
        if (nl <= 0.0 || fade <= 0.0) continue;
        rgb += _LightColor[i].rgb * fade * nl * (diffuse + Specular(n, v, toLight, f0, roughness));
    }
    vec2 emissionUv = MapUv(_EmissionMapUV, _EmissionMapUVRowU, _EmissionMapUVRowV);
    rgb += _EmissionColor.rgb * texture(_EmissionMap, emissionUv).rgb;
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

// Paints everything it covers in opaque magenta. It reads no inputs, uniforms or textures, so it
// can be linked with either vertex stage here, whose unread outputs are allowed, and no material
// value can change or hide the colour through the shader. Keep it free of inputs if it is edited,
// or it will start to depend on what a particular vertex stage writes.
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

// Copies the source as it is, alpha included, without tint or cutoff; vColor from the blit vertex
// stage goes unread. How texels blend when sizes differ is up to the source texture's own filter.
// With linear filtering and a quad spanning coordinates 0 to 1, an equal-sized copy samples texel
// centres and so keeps the values, while a 2x2 source drawn into one pixel is sampled at (0.5,
// 0.5) and gives the average of its four texels. Any effect beyond a plain copy needs another
// fragment that reads the same vUV.
inline constexpr const char* kBlitFragment = R"(
in vec2 vUV;
uniform sampler2D _MainTex;
out vec4 fragColor;
void main() { fragColor = texture(_MainTex, vUV); }
)";

} // namespace Engine::Render::detail
