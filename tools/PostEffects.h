#pragma once
// Full-screen image effects on a camera's object, attached through glTF node
// extras, e.g. {"Bloom": {"iterations": 2, "luminanceThreshold": 0.5}}.
//
// Each effect draws with the shader its `…Shader` field names. The built-in
// ones ("Hidden/Bloom", "Hidden/BrightnessSaturationAndContrast",
// "Hidden/EdgeDetection") work without story content; a story `.shader.json`
// of the same name replaces one once its bundle is loaded. Without a usable
// shader an effect passes the picture on unchanged.
#include "engine/content/AssetKinds.h"
#include "engine/render/Camera.h"
#include "engine/render/Shader.h"

#include <string>

namespace VFramework::Tools {

class PostEffectsBase : public Engine::Render::ImageEffect {
public:
    // A material for `shader`: null when the shader is null or does not
    // compile; `material` when it already uses that shader; else a new one
    // on the shader, owned by the caller.
    PostEffectsBase() = default;
    // A copy makes its own material when it first draws.
    PostEffectsBase(const PostEffectsBase& other) : ImageEffect(other) {}

    static Engine::Material* CheckShaderAndCreateMaterial(Engine::Render::Shader* shader, Engine::Material* material);

    // Without image effects or render targets (the null device) the effect
    // logs a warning and disables itself.
    void Start() override;
    void OnDestroy() override;

protected:
    // The material for the shader named `shaderName`, kept in `material`;
    // one this effect made is destroyed with it.
    Engine::Material* MaterialFor(const std::string& shaderName, Engine::Ref<Engine::Material>& material);

private:
    Engine::Ref<Engine::Material> made_;
};

// The shader an effect draws with: a story's or a loaded one of that name,
// else the built-in one of that name, else null.
Engine::Render::Shader* FindEffectShader(const std::string& name);

class Bloom final : public Engine::Cloneable<Bloom, PostEffectsBase> {
public:
    std::string bloomShader = "Hidden/Bloom";
    Engine::Ref<Engine::Material> bloomMaterial;
    int iterations = 3;      // blur rounds
    float blurSpread = 0.6f; // each round's blur widens by this
    int downSample = 2;      // the blur runs at 1/downSample of the picture (at least 1)
    float luminanceThreshold = 0.6f;

    void OnRenderImage(Engine::Render::RenderTexture* source, Engine::Render::RenderTexture* destination) override;
    void Deserialize(const nlohmann::json& fields) override;
    Engine::Material* material() { return MaterialFor(bloomShader, bloomMaterial); }
};

class BrightnessSaturationAndContrast final
    : public Engine::Cloneable<BrightnessSaturationAndContrast, PostEffectsBase> {
public:
    std::string briSatConShader = "Hidden/BrightnessSaturationAndContrast";
    Engine::Ref<Engine::Material> briSatConMaterial;
    float brightness = 1; // colour × brightness
    float saturation = 1; // 0: grey by luminance
    float contrast = 1;   // 0: mid grey

    void OnRenderImage(Engine::Render::RenderTexture* source, Engine::Render::RenderTexture* destination) override;
    void Deserialize(const nlohmann::json& fields) override;
    Engine::Material* material() { return MaterialFor(briSatConShader, briSatConMaterial); }
};

// Sobel edges on luminance, drawn in `edgeColor` over the picture or, with
// `edgesOnly` 1, over `backgroundColor`.
class EdgeDetection final : public Engine::Cloneable<EdgeDetection, PostEffectsBase> {
public:
    std::string edgeDetectShader = "Hidden/EdgeDetection";
    Engine::Ref<Engine::Material> edgeDetectMaterial;
    float edgesOnly = 0;
    Engine::Vector4 edgeColor{0, 0, 0, 1};
    Engine::Vector4 backgroundColor{1, 1, 1, 1};

    void OnRenderImage(Engine::Render::RenderTexture* source, Engine::Render::RenderTexture* destination) override;
    void Deserialize(const nlohmann::json& fields) override;
    Engine::Material* material() { return MaterialFor(edgeDetectShader, edgeDetectMaterial); }
};

} // namespace VFramework::Tools
