/*
 * Ties rendering into the frame loop and holds the image copy and screenshot paths. Start opens
 * the device, hooks event pumping, rendering and the end-of-frame step into their phases, and
 * registers Stop for shutdown. A screenshot request only queues a path; EndOfFrame later reads the
 * screen once, writes a PNG for each queued path and then presents. Blits go to the detail layer,
 * through a temporary target when source and destination are the same.
 */
#include "engine/render/Graphics.h"

#include "engine/base/Debug.h"
#include "engine/base/FrameHooks.h"
#include "engine/core/EventSystem.h"
#include "engine/core/MorphWeights.h"
#include "engine/core/Runtime.h"
#include "engine/core/TypeRegistry.h"
#include "engine/render/Camera.h"
#include "engine/render/Primitives.h"
#include "engine/render/Shader.h"
#include "engine/render/Texture.h"
#include "engine/render/detail/Frame.h"
#include "engine/render/detail/Gl.h"

#include <spng.h>

#include <cstdio>
#include <memory>

namespace Engine::Render {
namespace {

// Filled by CaptureScreenshot and drained by EndOfFrame; Stop drops whatever is still waiting.
std::vector<std::string>& PendingShots() {
    static std::vector<std::string> shots;
    return shots;
}

void RegisterTypes() {
    // Camera stands for the whole group: once it is registered, a repeated Start adds nothing.
    if (TypeRegistry::Find<Camera>()) return;
    auto type = [](const char* name, std::vector<std::string> bases) {
        TypeDesc d;
        d.module = "Engine";
        d.name = name;
        d.fullName = std::string("Engine.") + name;
        d.bases = std::move(bases);
        return d;
    };
    const std::vector<std::string> behaviour{"Engine.Behaviour", "Engine.Component", "Engine.Object"};
    TypeRegistry::Register<Camera>(type("Camera", behaviour));
    TypeRegistry::Register<Light>(type("Light", behaviour));
    TypeRegistry::Register<PrimitiveMesh>(type("PrimitiveMesh", behaviour));
    // Looked up on its own, so a registration of MorphWeights made elsewhere is kept.
    if (!TypeRegistry::Find<MorphWeights>())
        TypeRegistry::Register<MorphWeights>(type("MorphWeights", {"Engine.Component", "Engine.Object"}));
}

// Step 10: screenshots of the finished frame, then the window shows it.
void EndOfFrame() {
    // A moved-from vector has an unspecified value, hence the explicit clear. The queue is empty
    // before the first write, so a failed shot is logged and not retried.
    auto shots = std::move(PendingShots());
    PendingShots().clear();
    if (!shots.empty()) {
        std::vector<uint8_t> pixels;
        int w = 0, h = 0;
        std::string error;
        // One read serves all queued paths. If it fails, WritePng is skipped and the same error is
        // logged for each path.
        bool ok = Screenshot::ReadScreen(pixels, w, h, error);
        for (const auto& path : shots)
            if (!ok || !WritePng(path, pixels.data(), w, h, error))
                Debug::LogError("Screenshot " + path + " was not written: " + error);
    }
    Device::Present();
}

// The releases come before Device::Close because deleting GL objects needs the open device;
// ReleasePrograms skips its GL deletes once the device is closed.
void Stop() {
    PendingShots().clear();
    detail::ReleaseFrameCaches();
    Shader::ReleasePrograms();
    ReleaseGpuCaches();
    Device::Close();
}

} // namespace

void Start(const DeviceConfig& config) {
    Device::Open(config);
    RegisterTypes();
    // Clicks that no UI takes reach colliders through the main camera.
    EventSystem::SetPointerRayProvider([](Vector2 screen) -> std::optional<Ray> {
        // Looked up on each call, so the ray follows a change of main camera. Without one there is
        // no ray.
        Camera* camera = Camera::main();
        if (!camera) return std::nullopt;
        return camera->ScreenPointToRay(Vector3(screen, 0));
    });
    FrameHooks::Add(FramePhase::Events, [] { Window::PumpEvents(); });
    FrameHooks::Add(FramePhase::Render, [] { detail::RenderFrame(); });
    FrameHooks::Add(FramePhase::EndOfFrame, [] { EndOfFrame(); });
    Runtime::AddShutdownHook(Stop);
}

void Graphics::Blit(RenderTexture* source, RenderTexture* destination, Material* material, int pass) {
    if (!source) return;
    if (source == destination) { // a target cannot be read while drawn into: go through a temporary
        // The source is not null here, so neither is the destination. A plain copy fills the
        // temporary, then the material pass reads that copy and draws back into the original.
        RenderTexture* tmp = RenderTexture::GetTemporary(source->width(), source->height(), source->depth());
        detail::BlitTexture(source->colorTexture(), tmp, nullptr, 0);
        detail::BlitTexture(tmp->colorTexture(), destination, material, pass);
        RenderTexture::ReleaseTemporary(tmp);
        return;
    }
    detail::BlitTexture(source->colorTexture(), destination, material, pass);
}

// A Texture2D cannot also be the destination, so no temporary is needed here.
void Graphics::Blit(Texture2D* source, RenderTexture* destination, Material* material, int pass) {
    detail::BlitTexture(TextureHandle(source), destination, material, pass);
}

long long Graphics::drawCalls() { return detail::DrawCalls(); }
long long Graphics::framesRendered() { return detail::Frames(); }

bool Screenshot::CaptureScreenshot(const std::string& path, std::string* error) {
    if (Device::IsNull() || !Device::IsOpen()) {
        std::string message =
            "CaptureScreenshot: there is no GL device (rendering is off); " + path + " is not written.";
        Debug::LogError(message);
        if (error) *error = message;
        return false;
    }
    // True means queued, not written: a later read or write failure reaches only the log, from
    // EndOfFrame.
    PendingShots().push_back(path);
    return true;
}

bool Screenshot::ReadScreen(std::vector<uint8_t>& pixels, int& width, int& height, std::string& error) {
    // Reading needs the screen bound instead of a render texture. The previous target is put back
    // whether or not the read succeeds.
    RenderTexture* was = RenderTexture::active();
    RenderTexture::SetActive(nullptr);
    width = Device::width();
    height = Device::height();
    bool ok = ReadPixels(0, 0, width, height, pixels, error);
    RenderTexture::SetActive(was);
    return ok;
}

// `out` is assigned only on success; the smart pointer frees the context on every return.
bool EncodePng(const uint8_t* pixels, int width, int height, std::vector<uint8_t>& out, std::string& error) {
    std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
    if (!ctx) {
        error = "out of memory";
        return false;
    }
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    // Fast settings: screenshots are taken mid-game.
    spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 1);
    spng_ihdr ihdr = {};
    ihdr.width = uint32_t(width);
    ihdr.height = uint32_t(height);
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    spng_set_ihdr(ctx.get(), &ihdr);
    // The length is 4 bytes per pixel, so 640 x 480 gives 1,228,800. Finalizing also writes the
    // PNG's end chunk, without which the buffer is incomplete.
    int rc =
        spng_encode_image(ctx.get(), pixels, size_t(width) * size_t(height) * 4, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    if (rc) {
        error = std::string("PNG encoding failed: ") + spng_strerror(rc);
        return false;
    }
    size_t size = 0;
    void* buf = spng_get_png_buffer(ctx.get(), &size, &rc);
    if (!buf) {
        error = std::string("PNG encoding failed: ") + spng_strerror(rc);
        return false;
    }
    // libspng hands ownership of this buffer to the caller, so it is copied out and then freed.
    out.assign(static_cast<uint8_t*>(buf), static_cast<uint8_t*>(buf) + size);
    std::free(buf);
    return true;
}

bool WritePng(const std::string& path, const uint8_t* pixels, int width, int height, std::string& error) {
    std::vector<uint8_t> png;
    if (!EncodePng(pixels, width, height, png, error)) return false;
    // Opening with "wb" truncates the file, so encoding comes first: a failed encode leaves an
    // existing file as it was.
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!f || std::fwrite(png.data(), 1, png.size(), f.get()) != png.size()) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace Engine::Render
