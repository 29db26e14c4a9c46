#pragma once
// Screen captures for the game scripts: the whole screen at the end of the
// current frame into "ScreenShot_" + UTC seconds + ".png" in the capture
// folder (persistent data folder + "/" + the build setting
// "ScreenCaptureFolder"), and the same followed by the host's picture share.
// Two captures in one second share a name; the later one replaces the file.
#include "capture/ScreenCaptureToolToolComponent.h"
#include "engine/core/GameObject.h"

#include <string>

namespace VFramework::Capture {

class ScreenCaptureTool {
public:
    // Made on first use; the first use also makes the persistent "ScreenTool" object.
    static ScreenCaptureTool& Instance();

    // Starts a capture of the whole screen and returns the path the file will
    // have; the file does not exist yet. `callBack` (may be empty) gets `param`.
    std::string ScreenCapture(ScreenCaptureCallBack callBack, std::any param);
    // The same, then shares the file through NativeBridge::ApiSharePic.
    std::string ScreenCaptureAndNativeShare(const std::string& title, const std::string& desc,
                                            ScreenCaptureCallBack callBack, std::any param);

    const std::string& screenCaptureDirectory() const { return _screenCaptureDirectory; }
    // The task of the last capture started (tests, diagnostics).
    const Engine::TaskHandle& lastTask() const { return lastTask_; }
    // The capture folder's name below the persistent data folder (build setting).
    static std::string CaptureFolderName();

private:
    ScreenCaptureTool();
    void Init();
    // Logs whether the folder exists, creates it when not, and returns the new file's path.
    std::string GetFilePath();
    ScreenCaptureToolToolComponent* Component();

    static inline Engine::Ref<Engine::GameObject> _screenToolObj;
    std::string _screenCaptureDirectory;
    Engine::TaskHandle lastTask_;
};

} // namespace VFramework::Capture
