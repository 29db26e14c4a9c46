/*
 * Takes pictures of the whole frame or of one named camera, and sets a dissolve threshold on a
 * scene effect. The camera picture is made synchronously: find the camera, render it into a
 * temporary target, read the RGBA pixels back, drop the alpha, encode the PNG in memory and write
 * it out. Because the file is opened last, a failure in any earlier step leaves an existing
 * picture alone. The whole-frame picture is left to the engine instead.
 */
#include "capture/ShareUtility.h"

#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/render/Camera.h"
#include "engine/render/Graphics.h"
#include "engine/render/Texture.h"

#include <spng.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace VFramework::Capture {

namespace {
using Engine::Render::Camera;
using Engine::Render::RenderTexture;

Camera* CameraFor(int mode) {
    // An unknown mode leaves the name null and is rejected before any scene lookup.
    const char* name = mode == 3 ? "Stage Camera" : mode == 2 ? "Main Camera" : nullptr;
    if (!name)
        throw std::runtime_error("CaptureScreen2: mode " + std::to_string(mode) +
                                 " is neither 2 (\"Main Camera\") nor 3 (\"Stage Camera\"); nothing is written");
    Engine::GameObject* go = Engine::GameObject::Find(name);
    Camera* camera = go ? go->GetComponent<Camera>() : nullptr;
    if (!camera)
        throw std::runtime_error(std::string("CaptureScreen2: there is no camera on the scene object \"") + name +
                                 "\"; nothing is written");
    return camera;
}

// Draws the camera once into an off-screen target and reads it back (RGBA,
// rows top first). The camera and the active target are put back whatever fails.
std::vector<uint8_t> RenderOnce(Camera* camera, int width, int height) {
    // The object table owns the target from here on, so it has to be destroyed explicitly; the
    // Restore guard below does that.
    auto* target = Engine::ObjectTable::Adopt(std::make_unique<RenderTexture>(width, height, 0));
    Engine::Ref<RenderTexture> previous = camera->targetTexture;
    struct Restore {
        Camera* camera;
        Engine::Ref<RenderTexture> previous;
        RenderTexture* target;
        // Runs on return and on a throw alike. The camera and the active target let go of the
        // texture first, so neither still refers to it when it is destroyed.
        ~Restore() {
            camera->targetTexture = previous;
            RenderTexture::SetActive(nullptr);
            Engine::DestroyImmediate(target);
        }
    } restore{camera, previous, target};
    camera->targetTexture = target;
    camera->Render();
    // ReadPixels reads from the active target, so without this line it would not read the camera's
    // picture.
    RenderTexture::SetActive(target);
    std::vector<uint8_t> pixels;
    std::string error;
    if (!Engine::Render::ReadPixels(0, 0, width, height, pixels, error))
        throw std::runtime_error("CaptureScreen2: the camera's picture cannot be read: " + error);
    return pixels;
}

// PNG of RGB8 (24 bits, no alpha) from RGBA8 pixels.
std::vector<uint8_t> EncodeRgbPng(const std::vector<uint8_t>& rgba, int width, int height) {
    // The product is computed in size_t to avoid int overflow; 1334 x 750 gives 3001500 bytes.
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
    // Three of every four bytes are copied: pixel 1 takes rgba[4..6] into rgb[3..5], and its alpha
    // in rgba[7] is skipped.
    for (size_t i = 0, n = rgb.size() / 3; i < n; ++i)
        for (size_t c = 0; c < 3; ++c) rgb[i * 3 + c] = rgba[i * 4 + c];
    std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
    if (!ctx) throw std::runtime_error("CaptureScreen2: out of memory");
    // Must be set before encoding, since spng_get_png_buffer below can return a picture only when
    // the encoder writes to memory.
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    // Level 1 favours speed over file size, and the caller waits for this encoding.
    spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 1);
    spng_ihdr ihdr = {};
    ihdr.width = uint32_t(width);
    ihdr.height = uint32_t(height);
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    spng_set_ihdr(ctx.get(), &ihdr);
    // SPNG_FMT_PNG says that the input already has the layout declared in the header, here 8-bit
    // RGB. FINALIZE also writes the closing chunk, without which the PNG would be incomplete.
    int rc = spng_encode_image(ctx.get(), rgb.data(), rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    size_t size = 0;
    // On success the buffer belongs to the caller and no longer to the context, hence the copy and
    // the std::free below.
    void* buf = rc ? nullptr : spng_get_png_buffer(ctx.get(), &size, &rc);
    if (!buf) throw std::runtime_error(std::string("CaptureScreen2: PNG encoding failed: ") + spng_strerror(rc));
    std::vector<uint8_t> out(static_cast<uint8_t*>(buf), static_cast<uint8_t*>(buf) + size);
    std::free(buf);
    return out;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), std::fclose);
    bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f.get()) == bytes.size();
    if (ok) ok = std::fclose(f.release()) == 0;
    if (!ok) throw std::runtime_error("CaptureScreen2: cannot write " + path);
}
} // namespace

void ShareUtility::CaptureScreen() {
    Engine::Render::Screenshot::CaptureScreenshot(Engine::Application::persistentDataPath() + "/ScreenShot.png");
}

void ShareUtility::CaptureScreen2(int mode) {
    // Looked up first, so a bad mode or a missing camera fails before a render target is created.
    Camera* camera = CameraFor(mode);
    std::vector<uint8_t> png =
        EncodeRgbPng(RenderOnce(camera, kRenderWidth, kRenderHeight), kRenderWidth, kRenderHeight);
    WriteFile(Engine::Application::persistentDataPath() + "/ScreenShot" + std::to_string(mode) + ".png", png);
}

void ShareUtility::ChangeCloud(int changeNum) {
    constexpr const char* kEffect = "Effect_Scene_PuTongBen_ZhuanChang(Clone)";
    Engine::GameObject* go = Engine::GameObject::Find(kEffect);
    // A missing object, renderer or material each carries a null down this chain, so one check
    // covers all three.
    auto* renderer = go ? go->GetComponent<Engine::MeshRenderer>() : nullptr;
    Engine::Material* material = renderer ? renderer->GetMaterial() : nullptr;
    if (!material)
        throw std::runtime_error(std::string("ChangeCloud: there is no mesh renderer with a material on \"") + kEffect +
                                 "\"");
    // Dividing as float keeps the fraction: 50 gives 0.5, where integer division would give 0. The
    // value is not clamped, so 150 gives 1.5.
    material->SetFloat("_DissThreshold", float(changeNum) / 100.0f);
}

} // namespace VFramework::Capture
