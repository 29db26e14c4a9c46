#pragma once
// The render layer's entry points: starting it with the engine, copying
// images through materials, and screenshots.
#include "engine/content/AssetKinds.h"
#include "engine/render/Device.h"

#include <functional>
#include <string>
#include <vector>

namespace Engine::Render {

class RenderTexture;

// Opens the device and puts the render step into the frame loop (step 8)
// and the screenshot/present step at the end of the frame (step 10), and
// registers Camera, Light and PrimitiveMesh. Call it before Runtime::Start
// when the first scene holds cameras or lights (or after, in tests);
// Runtime::Shutdown closes it again.
void Start(const DeviceConfig& config);

// Drawing over the finished camera images, in the render step, into the
// screen's framebuffer (the UI stage draws here). Overlays stay for the
// process; each is called in the order added and only while a GL device is open.
using OverlayId = int;
OverlayId AddOverlay(std::function<void()> draw);
void RemoveOverlay(OverlayId id);

class Graphics {
public:
    // Draws `source` into `destination` (null: the screen) through a pass of
    // the material (null: a plain copy). The material's "_MainTex" is the source.
    static void Blit(RenderTexture* source, RenderTexture* destination, Material* material = nullptr, int pass = 0);
    static void Blit(Texture2D* source, RenderTexture* destination, Material* material = nullptr, int pass = 0);

    // Draw calls and frames drawn since Start (tests, benchmarks).
    static long long drawCalls();
    static long long framesRendered();
};

class Screenshot {
public:
    // Writes the finished frame (after the GUI pass) to a PNG at `path` at
    // the end of this frame. Returns false at once on the null device.
    static bool CaptureScreenshot(const std::string& path, std::string* error = nullptr);
    // The screen's pixels now, rows top first, RGBA8. False with a clear
    // error on the null device.
    static bool ReadScreen(std::vector<uint8_t>& pixels, int& width, int& height, std::string& error);
};

// PNG of RGBA8 pixels, rows top first.
bool EncodePng(const uint8_t* pixels, int width, int height, std::vector<uint8_t>& out, std::string& error);
bool WritePng(const std::string& path, const uint8_t* pixels, int width, int height, std::string& error);

} // namespace Engine::Render
