/*
 * Chooses where a screenshot goes and starts the capture, while a coroutine on a persistent scene
 * object reads and writes the pixels later. Each request builds a timestamped path, makes sure the
 * scene object and its component exist, starts the task and returns the path before the file
 * exists. The handle of the latest task is kept because a failed write ends that task and does not
 * reach the caller.
 */
#include "capture/ScreenCaptureTool.h"

#include "engine/core/Application.h"
#include "engine/core/BuildSettings.h"
#include "engine/core/Screen.h"
#include "framework/core/Logger.h"

#include <chrono>
#include <filesystem>

namespace VFramework::Capture {

namespace {
using Core::Logger;
constexpr const char* kToolObjectName = "ScreenTool";
} // namespace

std::string ScreenCaptureTool::CaptureFolderName() {
    return Engine::BuildSettings::GetString("ScreenCaptureFolder", "ScreenShots");
}

// The folder path is fixed here, once for the single instance, so a build setting changed later
// does not move the captures.
ScreenCaptureTool::ScreenCaptureTool()
    : _screenCaptureDirectory(Engine::Application::persistentDataPath() + "/" + CaptureFolderName()) {}

ScreenCaptureTool& ScreenCaptureTool::Instance() {
    // The tool is created once and never deleted, so no destructor runs for it at exit. Init must
    // not call Instance(), which would re-enter this initializer while it is still running.
    static ScreenCaptureTool* instance = [] {
        auto* tool = new ScreenCaptureTool();
        tool->Init();
        return tool;
    }();
    return *instance;
}

void ScreenCaptureTool::Init() {
    auto* go = Engine::GameObject::Create(kToolObjectName);
    go->AddComponent<ScreenCaptureToolToolComponent>();
    Engine::DontDestroyOnLoad(go);
    _screenToolObj = go;
}

// The object survives scene changes but not an engine restart or a script's
// Destroy; a capture then makes it again rather than use a dead object.
ScreenCaptureToolToolComponent* ScreenCaptureTool::Component() {
    if (!_screenToolObj || _screenToolObj->IsDestroyPending()) Init();
    auto* component = _screenToolObj->GetComponent<ScreenCaptureToolToolComponent>();
    // The object can be alive without its component, for example after a script removed it; the
    // component is then added again.
    return component ? component : _screenToolObj->AddComponent<ScreenCaptureToolToolComponent>();
}

std::string ScreenCaptureTool::GetFilePath() {
    std::error_code ec;
    if (std::filesystem::is_directory(_screenCaptureDirectory, ec)) {
        Logger::Log("已经存在文件夹");
    } else {
        Logger::Log("不存在文件夹[" + _screenCaptureDirectory + "], 创建文件夹");
        // A folder that cannot be made is reported here; the capture's write then fails its task.
        if (!std::filesystem::create_directories(_screenCaptureDirectory, ec) && ec)
            Logger::LogError("ScreenCapture: cannot create {0}: {1}", _screenCaptureDirectory, ec.message());
    }
    // Whole seconds since the epoch, so a capture at 1700000000 becomes
    // "ScreenShot_1700000000.png".
    auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return _screenCaptureDirectory + "/ScreenShot_" + std::to_string(seconds) + ".png";
}

std::string ScreenCaptureTool::ScreenCapture(ScreenCaptureCallBack callBack, std::any param) {
    std::string path = GetFilePath();
    Engine::Rect rect(0, 0, float(Engine::Screen::width()), float(Engine::Screen::height()));
    // The path is passed as a copy because it is also the return value.
    lastTask_ = Component()->StartScreenCapture(rect, path, std::move(callBack), std::move(param));
    return path;
}

std::string ScreenCaptureTool::ScreenCaptureAndNativeShare(const std::string& title, const std::string& desc,
                                                           ScreenCaptureCallBack callBack, std::any param) {
    std::string path = GetFilePath();
    Engine::Rect rect(0, 0, float(Engine::Screen::width()), float(Engine::Screen::height()));
    lastTask_ =
        Component()->StartScreenCaptureAndNativeShare(title, desc, rect, path, std::move(callBack), std::move(param));
    return path;
}

} // namespace VFramework::Capture
