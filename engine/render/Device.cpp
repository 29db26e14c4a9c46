/*
 * Owns the single GL context of the process and the off-screen framebuffer that stands in for the
 * screen. Open gets a context from surfaceless EGL or an SDL window, falls back to a null mode
 * without one, then reads the driver's facts, builds the target and publishes both. Frames are
 * drawn into that framebuffer; Present either fences them (headless) or copies them to the window.
 * Close runs the registered hooks, then frees GL objects before the context. These steps share one
 * DeviceState, reached through D().
 */
#include "engine/render/Device.h"

#include "engine/base/Debug.h"
#include "engine/core/Application.h"
#include "engine/core/Runtime.h"
#include "engine/core/Screen.h"
#include "engine/core/SdlInput.h"
#include "engine/core/SystemInfo.h"
#include "engine/render/detail/Gl.h"

#include <SDL2/SDL.h>
#include <epoxy/egl.h>

#include <cstdio>
#include <deque>

namespace Engine::Render {
namespace {

// Frames the CPU may run ahead of the rasteriser when nothing swaps.
constexpr size_t kHeadlessFramesInFlight = 2;

// The default values are the closed state, and Close returns to it by assigning a fresh object.
// The handles are plain values, so overwriting them releases nothing: free them first.
struct DeviceState {
    bool open = false;
    DeviceMode mode = DeviceMode::Null;
    DeviceInfo info;
    // Size of the screen target, which can differ from the window's drawable size; Present scales
    // between the two.
    int width = 0, height = 0;
    // Headless
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    // Window
    SDL_Window* window = nullptr;
    SDL_GLContext glContext = nullptr;
    // The screen framebuffer
    GLuint fbo = 0, color = 0, depth = 0;
    // Headless: fences of the frames handed to the driver and not yet known done
    std::deque<GLsync> inFlight;
    std::function<void(const SDL_Event&)> sink;
};

// Built on first call, so it is usable during static initialisation. Close assigns in place, so
// references held across it stay valid.
DeviceState& D() {
    static DeviceState d;
    return d;
}

std::vector<std::function<void()>>& CloseHooks() {
    static std::vector<std::function<void()>> hooks;
    return hooks;
}

// On failure this fills `why` and leaves what it already created in D(); Open then calls
// CloseContext to release it.
bool OpenHeadless(std::string& why) {
    auto& d = D();
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
        why = "EGL has no surfaceless platform (EGL_MESA_platform_surfaceless)";
        return false;
    }
    d.display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (d.display == EGL_NO_DISPLAY || !eglInitialize(d.display, nullptr, nullptr)) {
        why = "the surfaceless EGL display cannot be initialised";
        // CloseContext takes this value to mean there is no EGL to undo.
        d.display = EGL_NO_DISPLAY;
        return false;
    }
    // EGL's default API is OpenGL ES; without this call the context attributes below would not
    // describe a desktop GL context.
    eglBindAPI(EGL_OPENGL_API);
    // The surface type defaults to window-capable configs; a mask of 0 also accepts configs that
    // support no surface at all.
    const EGLint configAttrs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, 0, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    eglChooseConfig(d.display, configAttrs, &config, 1, &count);
    const EGLint contextAttrs[] = {
        EGL_CONTEXT_MAJOR_VERSION,           3,       EGL_CONTEXT_MINOR_VERSION, 3, EGL_CONTEXT_OPENGL_PROFILE_MASK,
        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    // With no matching config the context is created without one, which is enough here because no
    // EGL surface is ever made.
    d.context = eglCreateContext(d.display, count > 0 ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, contextAttrs);
    if (d.context == EGL_NO_CONTEXT || !eglMakeCurrent(d.display, EGL_NO_SURFACE, EGL_NO_SURFACE, d.context)) {
        why = "no OpenGL 3.3 core context on the surfaceless EGL display";
        return false;
    }
    return true;
}

bool OpenWindow(const DeviceConfig& config, std::string& why) {
    auto& d = D();
    PrepareSdlInput();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        why = std::string("SDL video cannot start: ") + SDL_GetError();
        return false;
    }
    // SDL reads these attributes while creating the window and context, so they must be set first.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    d.window = SDL_CreateWindow(config.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, config.width,
                                config.height, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE);
    if (d.window) d.glContext = SDL_GL_CreateContext(d.window);
    if (!d.window || !d.glContext) {
        why = std::string("no window with an OpenGL 3.3 core context: ") + SDL_GetError();
        return false;
    }
    SDL_GL_SetSwapInterval(1);
    return true;
}

// Needs a current context, and must run before PublishFacts, which branches on the isNull flag
// cleared here.
void ReadInfo() {
    auto& i = D().info;
    auto str = [](GLenum e) {
        const GLubyte* s = glGetString(e);
        return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
    };
    i.renderer = str(GL_RENDERER);
    i.vendor = str(GL_VENDOR);
    i.version = str(GL_VERSION);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &i.maxTextureSize);
    glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &i.maxCubemapSize);
    int major = 0, minor = 0;
    // "3.30" scans as 3 and 30, giving level 330; text that does not parse leaves 0.
    std::sscanf(str(GL_SHADING_LANGUAGE_VERSION).c_str(), "%d.%d", &major, &minor);
    i.shaderLevel = major * 100 + minor;
    if (epoxy_has_gl_extension("GL_NVX_gpu_memory_info")) {
        GLint kb = 0;
        glGetIntegerv(0x9047 /* GL_GPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX */, &kb);
        i.videoMemoryMB = kb / 1024;
    }
    i.isNull = false;
    i.supportsImageEffects = i.supportsRenderTextures = true;
}

// What the scripts' device information and log capture report.
void PublishFacts() {
    const auto& i = D().info;
    Screen::SetSize(D().width, D().height);
    if (i.isNull) {
        SystemInfo::ResetGraphics();
        return;
    }
    GraphicsFacts f;
    f.deviceName = i.renderer;
    f.deviceVendor = i.vendor;
    f.deviceVersion = "OpenGL " + i.version;
    f.deviceType = GraphicsDeviceType::OpenGLCore;
    f.memorySize = i.videoMemoryMB > 0 ? int(i.videoMemoryMB) : 0;
    f.maxTextureSize = i.maxTextureSize;
    f.maxCubemapSize = i.maxCubemapSize;
    f.shaderLevel = i.shaderLevel / 10; // 330 -> 33
    f.supportsImageEffects = i.supportsImageEffects;
    f.supportsRenderTextures = i.supportsRenderTextures;
    SystemInfo::SetGraphics(f);
}

// Replaces the whole target, so its old picture is lost and the framebuffer name may change;
// callers should ask ScreenFramebuffer() again after a resize.
void MakeScreenTarget(int w, int h) {
    auto& d = D();
    if (d.fbo) {
        glDeleteFramebuffers(1, &d.fbo);
        glDeleteTextures(1, &d.color);
        glDeleteRenderbuffers(1, &d.depth);
    }
    d.width = w;
    d.height = h;
    detail::MakeColorDepthTarget(w, h, d.fbo, d.color, d.depth);
}

// Copes with a half-finished open by checking each handle, and clears them so that a second call
// does nothing.
void CloseContext() {
    auto& d = D();
    if (d.display != EGL_NO_DISPLAY) {
        // A context that is still current is only marked for deletion, so it is released first.
        eglMakeCurrent(d.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (d.context != EGL_NO_CONTEXT) eglDestroyContext(d.display, d.context);
        // The display stays initialised: terminating it unloads the driver,
        // which leaves its process-lifetime allocations looking leaked.
        eglReleaseThread();
    }
    if (d.glContext) SDL_GL_DeleteContext(d.glContext);
    if (d.window) SDL_DestroyWindow(d.window);
    if (d.window || d.glContext) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    d.display = EGL_NO_DISPLAY;
    d.context = EGL_NO_CONTEXT;
    d.window = nullptr;
    d.glContext = nullptr;
}

} // namespace

// Returns true only with a working GL context. After false the device still counts as open, in
// null mode, with a size that scripts can read.
bool Device::Open(const DeviceConfig& config) {
    if (D().open) Close();
    auto& d = D();
    d.open = true;
    d.info = DeviceInfo{};
    d.mode = config.mode;
    d.width = config.width > 0 ? config.width : 1280;
    d.height = config.height > 0 ? config.height : 720;
    if (config.mode == DeviceMode::Null) {
        Debug::LogWarning("Rendering is off (null device): nothing is drawn and pixel reads fail.");
        PublishFacts();
        return false;
    }
    std::string why;
    bool ok = config.mode == DeviceMode::Window ? OpenWindow(config, why) : OpenHeadless(why);
    // The version is major * 10 + minor, so 3.3 reads as 33. It is queried only when `ok` holds,
    // since it needs a current context.
    if (!ok || epoxy_gl_version() < 33) {
        if (ok) why = "the context offers OpenGL " + std::to_string(epoxy_gl_version()) + ", not 3.3";
        CloseContext();
        d.mode = DeviceMode::Null;
        Debug::LogWarning("No GL device (" + why + "); rendering with the null device: nothing is drawn.");
        PublishFacts();
        return false;
    }
    ReadInfo();
    MakeScreenTarget(d.width, d.height);
    PublishFacts();
    if (d.window) UpdateScreenFromSdlWindow(d.window);
    return true;
}

// Hooks run in registration order and are used up by one Close; a layer that outlives a reopen has
// to register again.
void Device::OnClose(std::function<void()> hook) { CloseHooks().push_back(std::move(hook)); }

void Device::Close() {
    auto& d = D();
    if (!d.open) return;
    // Layers holding GL objects free them while the context is still current.
    auto hooks = std::move(CloseHooks());
    // Emptied before the loop, so a hook that calls OnClose adds to the next Close's list and does
    // not disturb this iteration.
    CloseHooks().clear();
    for (auto& hook : hooks) {
        // A hook that throws a std::exception is logged, and the remaining hooks and the teardown
        // still run.
        try {
            hook();
        } catch (const std::exception& e) {
            Debug::LogException(e);
        }
    }
    // Fences belong to the context, so they go before CloseContext.
    for (GLsync f : d.inFlight) glDeleteSync(f);
    d.inFlight.clear();
    if (d.mode != DeviceMode::Null && d.fbo) {
        glDeleteFramebuffers(1, &d.fbo);
        glDeleteTextures(1, &d.color);
        glDeleteRenderbuffers(1, &d.depth);
    }
    CloseContext();
    auto sink = std::move(d.sink); // the router's sink outlives a reopen
    d = DeviceState{};
    d.sink = std::move(sink);
}

bool Device::IsOpen() { return D().open; }
// Also true before the first Open and after Close, because Null is the default mode.
bool Device::IsNull() { return D().mode == DeviceMode::Null; }
DeviceMode Device::mode() { return D().mode; }
const DeviceInfo& Device::Info() { return D().info; }
int Device::width() { return D().width; }
int Device::height() { return D().height; }
unsigned Device::ScreenFramebuffer() { return D().fbo; }

// Sizes that are not positive or not new are ignored, which avoids rebuilding the target for
// nothing. The null device only records the numbers.
void Device::Resize(int width, int height) {
    if (width <= 0 || height <= 0 || (width == D().width && height == D().height)) return;
    if (IsNull()) {
        D().width = width;
        D().height = height;
    } else {
        MakeScreenTarget(width, height);
    }
    Screen::SetSize(width, height);
}

void Device::Present() {
    auto& d = D();
    if (d.mode == DeviceMode::Headless) {
        // Nothing swaps off screen, so nothing ends the frame or holds the CPU
        // back: a software rasteriser then keeps piling frames into its queue
        // (over a gigabyte in a long game). Hand each frame over and wait, as a
        // swap chain would, once too many are still being drawn.
        d.inFlight.push_back(glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
        // Pushes the commands and their fence to the driver now, since no swap will do it.
        glFlush();
        // With a limit of 2, the third Present waits for the first frame's fence.
        while (d.inFlight.size() > kHeadlessFramesInFlight) {
            GLsync oldest = d.inFlight.front();
            d.inFlight.pop_front();
            // glFenceSync returns null on failure; such a frame is simply not waited for.
            if (oldest) {
                // The timeout is in nanoseconds, 5 seconds in all; the 64-bit cast keeps the
                // product from overflowing int. After a timeout the fence is dropped and the frame
                // loop goes on.
                glClientWaitSync(oldest, GL_SYNC_FLUSH_COMMANDS_BIT, GLuint64(5) * 1000 * 1000 * 1000);
                glDeleteSync(oldest);
            }
        }
        return;
    }
    if (d.mode != DeviceMode::Window || !d.window) return;
    int w = 0, h = 0;
    // Drawable pixels can outnumber window units on high-density displays, hence the scaled,
    // filtered blit.
    SDL_GL_GetDrawableSize(d.window, &w, &h);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, d.fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, d.width, d.height, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    SDL_GL_SwapWindow(d.window);
    // Rebinds the screen target, so later drawing does not land in the window's own framebuffer.
    glBindFramebuffer(GL_FRAMEBUFFER, d.fbo);
}

// Replaces the previous sink, and may be called before Open; an empty function turns routing off.
void Window::SetEventSink(std::function<void(const SDL_Event&)> sink) { D().sink = std::move(sink); }
SDL_Window* Window::sdlWindow() { return D().window; }

void Window::PumpEvents() {
    auto& d = D();
    if (!d.window) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT) Application::Quit();
        // SIZE_CHANGED covers resizes by the user and by program calls alike.
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            Device::Resize(e.window.data1, e.window.data2);
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) Runtime::SetFocus(true);
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) Runtime::SetFocus(false);
        // Input first (keys, pointer, touches, wheel, text), then whoever routes more.
        Runtime::Guard([&] { HandleSdlEvent(e); });
        if (d.sink) Runtime::Guard([&] { d.sink(e); });
        // Stays last, because the input handler and the sink both read the event.
        FreeSdlEvent(e);
    }
    SyncSdlTextInputRect(); // the caret as the UI left it last frame
}

} // namespace Engine::Render
