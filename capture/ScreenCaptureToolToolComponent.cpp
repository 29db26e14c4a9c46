/*
 * Runs the captures as coroutines: wait for the end of the frame, read the screen, encode it as
 * PNG, write the file, call the script back and, in the share variant, pass the path to the native
 * bridge. The steps depend on each other in that order, and an exception from reading, encoding or
 * writing ends the task before the callback or the share. Failures of the callback and a missing
 * bridge are only logged, because the file is already on disk by then.
 */
#include "capture/ScreenCaptureToolToolComponent.h"

#include "bridge/GameInfo.h"
#include "bridge/NativeBridge.h"
#include "engine/render/Graphics.h"
#include "engine/render/Texture.h"
#include "framework/core/Logger.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace VFramework::Capture {

namespace {
using Core::Logger;

// The callback is the script's: whatever it throws is logged and the capture
// goes on (the share still runs).
void RunCallBack(const ScreenCaptureCallBack& callBack, const std::any& param) {
    // Calling an empty std::function would throw, so a capture without a callback returns here.
    if (!callBack) return;
    try {
        callBack(param);
    } catch (const std::exception& e) {
        Logger::LogError("ScreenCapture callback failed: {0}", std::string(e.what()));
    } catch (...) {
        Logger::LogError("ScreenCapture callback failed with an unknown exception");
    }
}

void Share(const std::string& title, const std::string& desc, const std::string& path) {
    // The bridge is looked up only now, after the frame wait, so one destroyed in the meantime
    // shows up as null and not as a stale pointer.
    Bridge::NativeBridge* bridge = Bridge::NativeBridge::Instance();
    if (!bridge) {
        Logger::LogError("ScreenCaptureAndNativeShare: there is no \"nativeBridge\"; {0} is not shared", path);
        return;
    }
    bridge->ApiSharePic(Bridge::ToJson(Bridge::SharePicMode{title, desc, path}));
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    // unique_ptr skips its deleter for a null pointer, so a failed fopen needs no separate branch
    // before the check below.
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), std::fclose);
    bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f.get()) == bytes.size();
    // Buffered bytes may reach the disk only on closing, so the result of fclose counts as part of
    // the write. release() gives up ownership first, which prevents a second close; after a short
    // write the unique_ptr closes the file instead.
    if (ok) ok = std::fclose(f.release()) == 0;
    if (!ok) throw std::runtime_error("ScreenCapture: cannot write " + path);
}
} // namespace

Engine::TaskHandle ScreenCaptureToolToolComponent::StartScreenCapture(Engine::Rect rect, std::string fileName,
                                                                      ScreenCaptureCallBack callBack, std::any param) {
    Logger::Log("============ tool 111");
    auto task = StartCoroutine(ScreenCaptureTask(rect, std::move(fileName), std::move(callBack), std::move(param)));
    Logger::Log("============ tool 222");
    return task;
}

Engine::TaskHandle ScreenCaptureToolToolComponent::StartScreenCaptureAndNativeShare(std::string title, std::string desc,
                                                                                    Engine::Rect rect,
                                                                                    std::string fileName,
                                                                                    ScreenCaptureCallBack callBack,
                                                                                    std::any param) {
    Logger::Log("============ tool 111");
    auto task = StartCoroutine(ScreenCaptureAndShareTask(std::move(title), std::move(desc), rect, std::move(fileName),
                                                         std::move(callBack), std::move(param)));
    Logger::Log("============ tool 222");
    return task;
}

// The parameters are taken by value so that they live in the coroutine's frame; references to the
// starter's arguments would dangle after the first co_await.
Engine::Task ScreenCaptureToolToolComponent::ScreenCaptureTask(Engine::Rect rect, std::string fileName,
                                                               ScreenCaptureCallBack callBack, std::any param) {
    Logger::Log("=========== 调用截屏_ScreenCapture");
    // Reading must wait until the frame is completely drawn, otherwise the picture could miss the
    // GUI or show an unfinished frame.
    co_await Engine::WaitForEndOfFrame();
    _ScreenCapture(rect, fileName);
    RunCallBack(callBack, param);
}

Engine::Task ScreenCaptureToolToolComponent::ScreenCaptureAndShareTask(std::string title, std::string desc,
                                                                       Engine::Rect rect, std::string fileName,
                                                                       ScreenCaptureCallBack callBack, std::any param) {
    Logger::Log("=========== 调用截屏_ScreenCapture");
    co_await Engine::WaitForEndOfFrame();
    _ScreenCapture(rect, fileName);
    RunCallBack(callBack, param);
    Share(title, desc, fileName);
}

void ScreenCaptureToolToolComponent::_ScreenCapture(Engine::Rect rect, const std::string& fileName) {
    Logger::Log("开始截图");
    // A float holds whole numbers up to 16777216 exactly, so screen sizes such as 1920 x 1080 pass
    // through the rectangle unchanged.
    const int width = int(rect.width), height = int(rect.height);
    std::vector<uint8_t> pixels, png;
    std::string error;
    Engine::Render::RenderTexture* was = Engine::Render::RenderTexture::active();
    Engine::Render::RenderTexture::SetActive(nullptr); // the screen
    bool ok = Engine::Render::ReadPixels(int(rect.x), int(rect.y), width, height, pixels, error);
    // The previous target is set again before the result is tested, so a failed read does not
    // leave the screen active for other code.
    Engine::Render::RenderTexture::SetActive(was);
    // Encoding runs only after a successful read, and `error` holds the message of whichever step
    // failed. The throw comes before the file is opened, so an existing file of that name stays
    // untouched.
    if (!ok || !Engine::Render::EncodePng(pixels.data(), width, height, png, error))
        throw std::runtime_error("ScreenCapture: " + fileName + " is not written: " + error);
    WriteFile(fileName, png);
    Logger::Log("截取了一张图片: {0}", fileName);
}

} // namespace VFramework::Capture
