/*
 * Draws bloom, colour adjustment and edge detection over a camera's picture by blitting it through
 * a material. On each draw an effect asks for its material, which looks the shader up by name and
 * reuses or replaces the material held so far, then copies its fields into uniforms and blits
 * source to destination. Without a usable material the picture is blitted plainly. The base class
 * remembers the material it made itself and destroys it on replacement or in OnDestroy; Bloom also
 * borrows pooled render textures while it draws.
 */
#include "tools/PostEffects.h"

#include "engine/base/Debug.h"
#include "engine/core/SystemInfo.h"
#include "engine/render/Graphics.h"
#include "engine/render/Texture.h"
#include "tools/detail/EffectShaders.h"
#include "tools/detail/Fields.h"

#include <algorithm>

namespace VFramework::Tools {

using Engine::Material;
using Engine::Render::Graphics;
using Engine::Render::RenderTexture;
using Engine::Render::Shader;

// Runs again on every draw, so a shader registered later under the plain name replaces the
// built-in one at the next draw.
Shader* FindEffectShader(const std::string& name) {
    if (Shader* s = Shader::Find(name)) return s;
    return detail::BuiltinEffectShader(name);
}

Material* PostEffectsBase::CheckShaderAndCreateMaterial(Shader* shader, Material* material) {
    if (!shader || !shader->isSupported()) return nullptr;
    // Materials are matched by shader name, not by pointer.
    if (material && material->shader() == shader->name()) return material;
    return Engine::ObjectTable::Adopt(std::make_unique<Material>(shader->name() + " (effect)", shader->name()));
}

void PostEffectsBase::Start() {
    // An effect needs both; the null device has neither.
    if (!Engine::SystemInfo::supportsImageEffects() || !Engine::SystemInfo::supportsRenderTextures()) {
        Engine::Debug::LogWarning("此平台不支持图像效果或渲染纹理 ");
        SetEnabled(false);
    }
}

void PostEffectsBase::OnDestroy() {
    // Only a material made here is destroyed; one assigned to the field from outside is left
    // alone.
    if (made_) Engine::DestroyImmediate(made_.Get());
}

Material* PostEffectsBase::MaterialFor(const std::string& shaderName, Engine::Ref<Material>& material) {
    Material* m = CheckShaderAndCreateMaterial(FindEffectShader(shaderName), material.Get());
    // Differs only when a new material was just made. If the shader is unusable, `m` is null:
    // `material` is emptied, but `made_` keeps the old one until a later success replaces it or
    // OnDestroy runs.
    if (m && m != material.Get()) {
        // A new shader (a story's arrived, or the field changed): the material made for the old one goes.
        if (made_) Engine::DestroyImmediate(made_.Get());
        made_ = Engine::Ref<Material>(m);
    }
    material = Engine::Ref<Material>(m);
    return m;
}

// ---- Bloom ----

namespace {

// Gives a temporary back to the pool however the drawing ends.
struct Temporary {
    RenderTexture* texture;
    explicit Temporary(RenderTexture* t) : texture(t) {}
    ~Temporary() { RenderTexture::ReleaseTemporary(texture); }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    // Draws this one into a new temporary of its size through `pass`, which replaces it.
    void BlitInto(Material* material, int pass) {
        RenderTexture* next = RenderTexture::GetTemporary(texture->width(), texture->height(), 0);
        Graphics::Blit(texture, next, material, pass);
        // The exchange stores `next` first and releases the old texture second, so the destructor
        // always has exactly one texture to give back.
        RenderTexture::ReleaseTemporary(std::exchange(texture, next));
    }
};

} // namespace

void Bloom::OnRenderImage(RenderTexture* source, RenderTexture* destination) {
    Material* m = material();
    if (!m) return Graphics::Blit(source, destination);
    m->SetFloat("_LuminanceThreshold", luminanceThreshold);
    // A zero or negative step would divide by zero: the blur then runs at full size.
    int step = std::max(downSample, 1);
    // A 1920x1080 picture with step 2 blurs at 960x540. The lower bound of 1 keeps a tiny source
    // from giving a size of 0, as 1 / 4 would.
    int w = std::max(source->width() / step, 1), h = std::max(source->height() / step, 1);
    Temporary buffer(RenderTexture::GetTemporary(w, h, 0));
    Graphics::Blit(source, buffer.texture, m, 0);
    // With the default spread of 0.6 three rounds blur at sizes 1.0, 1.6 and 2.2. Zero or fewer
    // iterations skip the blur, and the extracted bright parts are added as they are.
    for (int i = 0; i < iterations; ++i) {
        m->SetFloat("_BlurSize", 1.0f + float(i) * blurSpread);
        buffer.BlitInto(m, 1);
        buffer.BlitInto(m, 2);
    }
    // Must come after the loop, since each BlitInto puts another texture in `buffer`.
    m->SetTextureObject("_Bloom", buffer.texture);
    Graphics::Blit(source, destination, m, 3);
    m->SetTextureObject("_Bloom", nullptr); // the temporary goes back to the pool
}

void Bloom::Deserialize(const nlohmann::json& f) {
    detail::Read(f, "bloomShader", bloomShader);
    detail::Read(f, "iterations", iterations);
    detail::Read(f, "blurSpread", blurSpread);
    detail::Read(f, "downSample", downSample);
    detail::Read(f, "luminanceThreshold", luminanceThreshold);
}

// ---- brightness, saturation and contrast ----

void BrightnessSaturationAndContrast::OnRenderImage(RenderTexture* source, RenderTexture* destination) {
    Material* m = material();
    if (!m) return Graphics::Blit(source, destination);
    // Uniforms are set anew on each draw, so a field changed at run time shows in the next
    // picture.
    m->SetFloat("_Brightness", brightness);
    m->SetFloat("_Saturation", saturation);
    m->SetFloat("_Contrast", contrast);
    Graphics::Blit(source, destination, m);
}

void BrightnessSaturationAndContrast::Deserialize(const nlohmann::json& f) {
    detail::Read(f, "briSatConShader", briSatConShader);
    detail::Read(f, "brightness", brightness);
    detail::Read(f, "saturation", saturation);
    detail::Read(f, "contrast", contrast);
}

// ---- edge detection ----

void EdgeDetection::OnRenderImage(RenderTexture* source, RenderTexture* destination) {
    Material* m = material();
    if (!m) return Graphics::Blit(source, destination);
    m->SetFloat("_EdgeOnly", edgesOnly);
    m->SetColor("_EdgeColor", edgeColor);
    m->SetColor("_BackgroundColor", backgroundColor);
    Graphics::Blit(source, destination, m);
}

void EdgeDetection::Deserialize(const nlohmann::json& f) {
    detail::Read(f, "edgeDetectShader", edgeDetectShader);
    detail::Read(f, "edgesOnly", edgesOnly);
    detail::ReadColor(f, "edgeColor", edgeColor);
    detail::ReadColor(f, "backgroundColor", backgroundColor);
}

} // namespace VFramework::Tools
