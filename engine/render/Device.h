#pragma once
// The GL device: an OpenGL 3.3 core context, either in an SDL2 window or
// headless through EGL on Mesa's surfaceless platform, or none at all (the
// null device: the frame loop and scripts run, nothing is drawn, pixel reads
// fail with an error). Every frame is drawn into the screen framebuffer, an
// off-screen target of the screen size; a window shows it at Present.
#include <functional>
#include <string>

union SDL_Event;
struct SDL_Window;

namespace Engine::Render {

enum class DeviceMode { Headless, Window, Null };

struct DeviceConfig {
    DeviceMode mode = DeviceMode::Headless;
    int width = 1280; // the screen (headless) or the window's client area
    int height = 720;
    std::string title = "Parlor";
};

// Facts about the context, for the scripts' device information.
struct DeviceInfo {
    std::string renderer, vendor, version; // empty on the null device
    int maxTextureSize = 0;
    int maxCubemapSize = 0;
    int shaderLevel = 0;          // GLSL version x 10 (330, 450, …)
    long long videoMemoryMB = -1; // -1: the driver does not say
    bool isNull = true;
    bool supportsImageEffects = false; // both true with any GL device
    bool supportsRenderTextures = false;
};

class Device {
public:
    // Makes the context and reports its facts to SystemInfo and its size to
    // Screen. When the asked mode cannot be had it falls back to the null
    // device, logs one warning and returns false.
    static bool Open(const DeviceConfig& config);
    static void Close();
    // Runs once at the next Close, before the context goes (GPU objects of
    // other layers are freed there).
    static void OnClose(std::function<void()> hook);
    static bool IsOpen();
    static bool IsNull();
    static DeviceMode mode();
    static const DeviceInfo& Info();

    // The screen's size in pixels.
    static int width();
    static int height();
    // Resizes the screen framebuffer (window resizes).
    static void Resize(int width, int height);
    // The GL framebuffer every screen draw goes to (0 on the null device).
    static unsigned ScreenFramebuffer();
    // Window mode: shows the screen framebuffer and swaps. Otherwise nothing.
    static void Present();
};

// The SDL window's event pump: quit, resize and focus, then the input
// layer's translation (HandleSdlEvent), then the sink when one is set (UI
// routing, the GUI's backend).
class Window {
public:
    static void SetEventSink(std::function<void(const SDL_Event&)> sink);
    // The window of the window mode; null otherwise.
    static SDL_Window* sdlWindow();
    // Polls pending events (the frame loop's step 2). Quit asks the
    // application to quit; a resize resizes the screen.
    static void PumpEvents();
};

} // namespace Engine::Render
