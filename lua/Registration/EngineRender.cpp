// Cameras, lights, renderers, materials, shaders, textures, render textures,
// image copies, image effects and screenshots under the `Engine` table.
#include "engine/content/AssetKinds.h"
#include "engine/core/GameObject.h"
#include "engine/render/Camera.h"
#include "engine/render/Graphics.h"
#include "engine/render/Shader.h"
#include "engine/render/Texture.h"
#include "framework/core/Logger.h"
#include "lua/Registration/Registration.h"

#include <stdexcept>

namespace VFramework::Lua::Registration {

using namespace Engine::Lua;
using Core::Color;
using Engine::Material;
using Engine::Texture2D;
using Engine::Vector3;
using Engine::Vector4;
using Engine::Render::Camera;
using Engine::Render::Light;
using Engine::Render::RenderTexture;

namespace {

// Plain channel copies both ways, with no clamping or colour-space change, so a colour survives
// the round trip. Scripts see Color where materials, cameras and lights work with Vector4.
Vector4 FromColor(const Color& c) { return {c.r, c.g, c.b, c.a}; }
Color ToColor(const Vector4& v) { return {v.x, v.y, v.z, v.w}; }

// ---- materials and shaders ---------------------------------------------------------

Material* NewMaterial(Material* from) {
    if (!from) throw std::invalid_argument("Material.New: the material to copy is null");
    // Adopt takes over the unique_ptr, so the raw pointer handed back does not own the new
    // material.
    return Engine::ObjectTable::Adopt(std::make_unique<Material>(*from));
}
Material* NewMaterialWithShader(std::string shader) {
    return Engine::ObjectTable::Adopt(std::make_unique<Material>(shader, shader));
}
// These wrappers are named functions because Free<> takes its target as a template argument. The
// first parameter is the object the method is called on: m:GetFloat("x") arrives as (m, "x").
float GetFloat(Material* m, std::string name) { return m->GetFloat(name); }
void SetFloat(Material* m, std::string name, float v) { m->SetFloat(name, v); }
Color GetColor(Material* m, std::string name) { return ToColor(m->GetColor(name)); }
void SetColor(Material* m, std::string name, Color c) { m->SetColor(name, FromColor(c)); }
Vector4 GetVector(Material* m, std::string name) { return m->GetVector(name); }
void SetVector(Material* m, std::string name, Vector4 v) { m->SetVector(name, v); }
// Narrower than SetTexture: this returns a Texture2D, while SetTexture takes an Engine::Object.
Texture2D* GetTexture(Material* m, std::string name) { return m->GetTexture(name); }
// A picture (Texture2D) or a render target.
void SetTexture(Material* m, std::string name, Engine::Object* t) { m->SetTextureObject(name, t); }
bool HasProperty(Material* m, std::string name) { return m->HasProperty(name); }

// A material refers to its shader by name: reading shader looks it up with Shader::Find, and
// assigning one passes on only its name. color and mainTexture are shortcuts for the "_Color" and
// "_MainTex" properties, so m.color = c does the same as m:SetColor("_Color", c). New is bound
// twice and told apart by its argument, a Material or a shader name.
void RegisterMaterials(LuaEnv& env) {
    using Engine::Render::Shader;
    Class<Shader>(env, "Engine.Shader")
        .Base<Engine::Object>()
        .Static(
            "Find", +[](std::string name) { return Shader::Find(name); })
        .Property("isSupported", &Shader::isSupported)
        .Property("renderQueue", &Shader::renderQueue, &Shader::SetRenderQueue)
        .Property("passCount", &Shader::passCount);
    Class<Material>(env, "Engine.Material")
        .Base<Engine::Object>()
        .Static("New", &NewMaterial)
        .Static("New", &NewMaterialWithShader)
        .Property(
            "shaderName", +[](Material* m) { return m->shader(); },
            +[](Material* m, std::string s) { m->SetShader(std::move(s)); })
        .Property(
            "shader", +[](Material* m) { return Shader::Find(m->shader()); },
            +[](Material* m, Shader* s) {
                // A null shader has no name to pass on, so the material keeps the one it has.
                if (s) m->SetShader(s->name());
            })
        .Property(
            "color", +[](Material* m) { return ToColor(m->GetColor("_Color")); },
            +[](Material* m, Color c) { m->SetColor("_Color", FromColor(c)); })
        .Property(
            "mainTexture", +[](Material* m) { return m->GetTexture("_MainTex"); },
            +[](Material* m, Texture2D* t) { m->SetTexture("_MainTex", t); })
        .RawMethod("GetFloat", &Free<&GetFloat>::Call)
        .RawMethod("SetFloat", &Free<&SetFloat>::Call)
        .RawMethod("GetColor", &Free<&GetColor>::Call)
        .RawMethod("SetColor", &Free<&SetColor>::Call)
        .RawMethod("GetVector", &Free<&GetVector>::Call)
        .RawMethod("SetVector", &Free<&SetVector>::Call)
        .RawMethod("GetTexture", &Free<&GetTexture>::Call)
        .RawMethod("SetTexture", &Free<&SetTexture>::Call)
        .RawMethod("HasProperty", &Free<&HasProperty>::Call);
}

// ---- renderers ---------------------------------------------------------------------------

Material* RendererMaterial(Engine::Renderer* r) { return r->GetMaterial(0); }
void SetRendererMaterial(Engine::Renderer* r, Material* m) { r->SetMaterial(0, m); }
Material* SharedMaterial(Engine::Renderer* r) { return r->sharedMaterial(0); }
void SetSharedMaterial(Engine::Renderer* r, Material* m) {
    // Indexing slot 0 of an empty vector is undefined, so the first slot is made when needed. A
    // longer list keeps its other slots.
    if (r->materials.empty()) r->materials.resize(1);
    r->materials[0] = Engine::Ref<Material>(m);
}
// Goes through GetMaterial for each slot, as the material property does for slot 0, whereas
// SharedMaterials reads the stored references directly. Both build a new list in slot order and
// have no setter, so changing the returned list leaves the renderer's slots alone.
std::vector<Material*> Materials(Engine::Renderer* r) {
    std::vector<Material*> out;
    for (size_t i = 0; i < r->materials.size(); ++i) out.push_back(r->GetMaterial(i));
    return out;
}
std::vector<Material*> SharedMaterials(Engine::Renderer* r) {
    std::vector<Material*> out;
    for (auto& m : r->materials) out.push_back(m.Get());
    return out;
}

// Renderer is registered before the two classes that name it as their Base, so they can build on
// its members.
void RegisterRenderers(LuaEnv& env) {
    using Engine::Renderer;
    Class<Renderer>(env, "Engine.Renderer")
        .Base<Engine::Component>()
        .Property(
            "enabled", +[](Renderer* r) { return r->enabled; }, +[](Renderer* r, bool on) { r->enabled = on; })
        .Property("material", &RendererMaterial, &SetRendererMaterial)
        .Property("sharedMaterial", &SharedMaterial, &SetSharedMaterial)
        .Property("materials", &Materials)
        .Property("sharedMaterials", &SharedMaterials);
    Class<Engine::MeshRenderer>(env, "Engine.MeshRenderer").Base<Renderer>();
    Class<Engine::SkinnedMeshRenderer>(env, "Engine.SkinnedMeshRenderer")
        .Base<Renderer>()
        .Property(
            "bones", +[](Engine::SkinnedMeshRenderer* r) {
                // Copies the references into a new list of plain pointers in the same order, so an
                // index into it matches the index in r->bones.
                std::vector<Engine::Transform*> out;
                for (auto& b : r->bones) out.push_back(b.Get());
                return out;
            });
}

// ---- cameras and lights --------------------------------------------------------------------

void RegisterCameras(LuaEnv& env) {
    // Fields are read and written directly, while the Property entries convert. clearFlags travels
    // as an int and is clamped to 0 to 2 before the cast, so 5 becomes 2 and -1 becomes 0;
    // Light.type below follows the same rule.
    Class<Camera>(env, "Engine.Camera")
        .Base<Engine::Behaviour>()
        .StaticProperty("main", &Camera::main)
        .StaticProperty("allCameras", &Camera::allCameras)
        .Field("fieldOfView", &Camera::fieldOfView)
        .Field("nearClipPlane", &Camera::nearClipPlane)
        .Field("farClipPlane", &Camera::farClipPlane)
        .Field("orthographic", &Camera::orthographic)
        .Field("orthographicSize", &Camera::orthographicSize)
        .Field("depth", &Camera::depth)
        .Field("cullingMask", &Camera::cullingMask)
        .Field("rect", &Camera::rect)
        .Property(
            "backgroundColor", +[](Camera* c) { return ToColor(c->backgroundColor); },
            +[](Camera* c, Color v) { c->backgroundColor = FromColor(v); })
        .Property(
            "clearFlags", +[](Camera* c) { return int(c->clearFlags); },
            +[](Camera* c, int f) { c->clearFlags = Engine::Render::CameraClearFlags(std::clamp(f, 0, 2)); })
        .Property(
            "targetTexture", +[](Camera* c) { return c->targetTexture.Get(); },
            +[](Camera* c, RenderTexture* t) { c->targetTexture = Engine::Ref<RenderTexture>(t); })
        .Property("pixelWidth", &Camera::pixelWidth)
        .Property("pixelHeight", &Camera::pixelHeight)
        .Property("aspect", &Camera::aspect)
        .Method("ScreenPointToRay", &Camera::ScreenPointToRay)
        .Method("ScreenToWorldPoint", &Camera::ScreenToWorldPoint)
        .Method("WorldToScreenPoint", &Camera::WorldToScreenPoint)
        .Method("Render", &Camera::Render);
    Class<Light>(env, "Engine.Light")
        .Base<Engine::Behaviour>()
        .Field("intensity", &Light::intensity)
        .Field("range", &Light::range)
        .Field("spotAngle", &Light::spotAngle)
        .Field("innerSpotAngle", &Light::innerSpotAngle)
        .Property(
            "color", +[](Light* l) { return ToColor(l->color); }, +[](Light* l, Color c) { l->color = FromColor(c); })
        .Property(
            "type", +[](Light* l) { return int(l->type); },
            +[](Light* l, int t) { l->type = Engine::Render::LightType(std::clamp(t, 0, 2)); });
}

// ---- image effects written in Lua ---------------------------------------------------------

// The function runs as the effect's OnRenderImage(source, destination); a
// destination of nil is the screen. What it throws is logged by the render
// step, which passes the temporaries back to the pool either way.
Engine::Render::ImageEffect* AddImageEffect(Camera* camera, LuaFunction fn) {
    // Both arguments are checked before AddComponent runs, so a rejected call leaves no effect
    // without a function on the camera's object.
    if (!camera) throw std::invalid_argument("ImageEffect.Add: the camera is null");
    if (fn.empty()) throw std::invalid_argument("ImageEffect.Add: a function (source, destination) is needed");
    auto* effect = camera->gameObject()->AddComponent<Engine::Render::ImageEffectFunction>();
    // fn is captured by value because the effect runs long after this call has returned and its
    // parameter is gone.
    effect->onRenderImage = [fn](RenderTexture* source, RenderTexture* destination) {
        // Tested on every run, since the component can outlive the Lua state. In that case nothing
        // is written to destination.
        if (fn.empty() || !fn.state()) return; // the scripts that made it are gone
        fn.Call<void>(source, destination);
    };
    return effect;
}

void RegisterImageEffects(LuaEnv& env) {
    using Engine::Render::ImageEffect;
    // Add creates an ImageEffectFunction but returns it as ImageEffect, the class registered here,
    // so scripts see only the base type's members.
    Class<ImageEffect>(env, "Engine.ImageEffect").Base<Engine::Behaviour>().Static("Add", &AddImageEffect);
}

// ---- textures, copies, screenshots -------------------------------------------------------

RenderTexture* NewRenderTexture(int w, int h, int depth) {
    if (w <= 0 || h <= 0) throw std::invalid_argument("RenderTexture.New: width and height must be positive");
    return Engine::ObjectTable::Adopt(std::make_unique<RenderTexture>(w, h, depth));
}
RenderTexture* GetTemporary(int w, int h) {
    if (w <= 0 || h <= 0) throw std::invalid_argument("RenderTexture.GetTemporary: width and height must be positive");
    // Unlike New, the result is not handed to Adopt. It comes from a pool, and the script gives it
    // back with ReleaseTemporary.
    return RenderTexture::GetTemporary(w, h);
}
Texture2D* NewTexture(int w, int h) {
    // Must come before the size is computed: a negative width cast to size_t would turn into a
    // huge number.
    if (w <= 0 || h <= 0) throw std::invalid_argument("Texture2D.New: width and height must be positive");
    // Four bytes per pixel, all zero at the start: 64 by 32 takes 8192 bytes. Each factor is
    // widened before multiplying, because 40000 * 40000 * 4 does not fit in a 32-bit int.
    return Engine::ObjectTable::Adopt(
        std::make_unique<Texture2D>("Texture2D", w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 4)));
}
// Reads the active target's rectangle (x, y from the bottom left) into the texture.
void ReadPixels(Texture2D* t, float x, float y, float w, float h) {
    std::string error;
    // The casts drop the fraction, so 10.9 becomes 10. The engine reports failure through its
    // return value and the error text, which is turned into an exception here.
    if (!Engine::Render::ReadPixels(t, int(x), int(y), int(w), int(h), error)) throw std::runtime_error(error);
}
void Apply(Texture2D*) {} // pixels upload again on their next use anyway
std::vector<uint8_t> EncodeToPNG(Texture2D* t) {
    std::vector<uint8_t> png;
    std::string error;
    // The encoder fills png and reports failure by returning false. Throwing then means that a
    // partly filled buffer is never returned.
    if (!Engine::Render::EncodePng(t->pixels().data(), t->width(), t->height(), png, error))
        throw std::runtime_error("Texture2D.EncodeToPNG: " + error);
    return png;
}

void RegisterTextures(LuaEnv& env) {
    Class<Texture2D>(env, "Engine.Texture2D")
        .Base<Engine::Object>()
        .Static("New", &NewTexture)
        .Property("width", &Texture2D::width)
        .Property("height", &Texture2D::height)
        .RawMethod("ReadPixels", &Free<&ReadPixels>::Call)
        .RawMethod("EncodeToPNG", &Free<&EncodeToPNG>::Call)
        .RawMethod("Apply", &Free<&Apply>::Call);
    // active can be read and assigned, and it decides what Texture2D.ReadPixels copies from. A
    // script that saves a render texture sets active, calls ReadPixels, then EncodeToPNG, and
    // should put the former active target back.
    Class<RenderTexture>(env, "Engine.RenderTexture")
        .Base<Engine::Object>()
        .Static("New", &NewRenderTexture)
        .Static("GetTemporary", &GetTemporary)
        .Static(
            "ReleaseTemporary", +[](RenderTexture* t) { RenderTexture::ReleaseTemporary(t); })
        .StaticProperty("active", &RenderTexture::active, &RenderTexture::SetActive)
        .Property("width", &RenderTexture::width)
        .Property("height", &RenderTexture::height)
        .Method("Create", &RenderTexture::Create)
        .Method("Release", &RenderTexture::Release);
    using Engine::Render::Graphics;
    // A function pointer carries no default arguments and cannot stand for several overloads, so
    // each form of Blit gets its own lambda. They differ in argument count and in the source type;
    // a pass can be chosen only when the source is a RenderTexture.
    Class<Graphics>(env, "Engine.Graphics")
        .Static(
            "Blit", +[](RenderTexture* s, RenderTexture* d) { Graphics::Blit(s, d); })
        .Static(
            "Blit", +[](RenderTexture* s, RenderTexture* d, Material* m) { Graphics::Blit(s, d, m); })
        .Static(
            "Blit", +[](RenderTexture* s, RenderTexture* d, Material* m, int pass) { Graphics::Blit(s, d, m, pass); })
        .Static(
            "Blit", +[](Texture2D* s, RenderTexture* d) { Graphics::Blit(s, d); })
        .Static(
            "Blit", +[](Texture2D* s, RenderTexture* d, Material* m) { Graphics::Blit(s, d, m); });
    using Engine::Render::Screenshot;
    Class<Screenshot>(env, "Engine.ScreenCapture")
        .Static(
            "CaptureScreenshot", +[](std::string path) { Screenshot::CaptureScreenshot(path); });
}

} // namespace

// Camera.targetTexture and Material.mainTexture are bound before RegisterTextures registers their
// types, so a property may name a class that comes later. Base classes are different: Renderer is
// registered ahead of its subclasses.
void RegisterEngineRender(LuaEnv& env) {
    RegisterMaterials(env);
    RegisterRenderers(env);
    RegisterCameras(env);
    RegisterTextures(env);
    RegisterImageEffects(env);
}

} // namespace VFramework::Lua::Registration
