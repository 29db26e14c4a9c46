#pragma once
// Shaders: GLSL 330 programs in one or more passes, each with its blend,
// depth and cull state, and defaults for their properties.
//
// Built in: "Standard" (lit by the scene's lights, textured, skinned or not;
// reads "_Color", "_MainTex", "_EmissionColor", "_EmissionMap", "_Cutoff",
// "_AlphaScale" (alpha; the draw blends when below 1), "_ToDark" (0..1
// darkening) and "_Desaturate" (0 or 1, grey)), "Unlit" ("_Color" times
// "_MainTex"), and "Hidden/Error" (magenta), which draws whatever failed.
//
// A story shader is a `.shader.json` text:
//   {"name": "Story/Invert", "queue": "Geometry" | "Transparent" | 2000,
//    "properties": {"_Amount": 1, "_Tint": [1, 1, 1, 1]},
//    "passes": [{"vertex": "…", "fragment": "…",
//                "blend": "off" | ["SrcAlpha", "OneMinusSrcAlpha"],
//                "zwrite": true, "ztest": "LEqual", "cull": "Back" | "Front" | "Off"}]}
// Sources get "#version 330 core" unless they start with a #version line.
// Vertex inputs are bound by name: _Vertex (vec3), _Normal, _UV, _VertexColor
// (vec4), _BoneIndices (vec4), _BoneWeights (vec4), _UV2. The engine sets
// _ObjectToWorld, _MatrixVP, _MatrixV, _CameraPos, _Time, _Skinned and
// _Bones[64]; material properties set the uniforms of their names.
#include "engine/content/AssetKinds.h"

#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace Engine::Render {

enum class CullMode { Back, Front, Off };

struct ShaderPass {
    std::string vertex, fragment;
    bool blend = false;
    unsigned blendSrc = 0, blendDst = 0; // GL factors
    bool zwrite = true;
    unsigned ztest = 0; // GL depth function (0: LEQUAL)
    CullMode cull = CullMode::Back;
};

class Shader final : public Object {
public:
    static constexpr int kQueueGeometry = 2000;
    static constexpr int kQueueTransparent = 3000;
    static constexpr int kMaxBones = 64;

    Shader(std::string name, std::vector<ShaderPass> passes);
    ~Shader() override;

    // Built-in shaders, shaders made with Register, then `.shader.json`
    // entries of the loaded bundles whose name (or file name) matches.
    // Null when none is found.
    static Shader* Find(std::string_view name);
    // Reads a `.shader.json` text; null and the error when it is malformed.
    // `assetName` names it in messages.
    static Shader* FromJson(const std::string& text, const std::string& assetName, std::string& error);
    // Makes a shader findable by its name (replacing one of the same name).
    static void Register(Shader* shader);

    const std::vector<ShaderPass>& passes() const { return passes_; }
    int passCount() const { return int(passes_.size()); }
    int renderQueue() const { return queue_; }
    void SetRenderQueue(int queue) { queue_ = queue; }
    bool isSupported(); // compiles; false once a pass failed
    const std::map<std::string, std::vector<float>, std::less<>>& defaults() const { return defaults_; }
    void SetDefault(std::string name, std::vector<float> value) { defaults_[std::move(name)] = std::move(value); }

    // The GL program of a pass, compiled on first use. A pass that does not
    // compile logs the driver's message with the shader's name once and
    // answers the error shader's program.
    unsigned Program(int pass);
    bool failed() const { return failed_; }

    static Shader* ErrorShader();
    // Frees every compiled program (device close).
    static void ReleasePrograms();

private:
    std::vector<ShaderPass> passes_;
    std::vector<unsigned> programs_;
    std::map<std::string, std::vector<float>, std::less<>> defaults_;
    int queue_ = kQueueGeometry;
    bool failed_ = false;
};

} // namespace Engine::Render
