#pragma once
// The behaviour on "ScreenTool" that runs the capture tasks. A capture waits
// for the end of the frame it was started in (after rendering and the GUI
// pass), writes the screen's rectangle as a PNG, then calls back; the share
// variant then hands the file to the host's picture share.
#include "engine/core/Component.h"
#include "engine/core/Rect.h"
#include "engine/core/Task.h"

#include <any>
#include <functional>
#include <string>

namespace VFramework::Capture {

// Called with the value given to the capture once the file is written.
using ScreenCaptureCallBack = std::function<void(const std::any& param)>;

class ScreenCaptureToolToolComponent : public Engine::Behaviour {
public:
    // `rect` is in screen pixels from the bottom-left corner. Logs
    // "============ tool 111", starts the task, logs "============ tool 222".
    Engine::TaskHandle StartScreenCapture(Engine::Rect rect, std::string fileName, ScreenCaptureCallBack callBack,
                                          std::any param);
    Engine::TaskHandle StartScreenCaptureAndNativeShare(std::string title, std::string desc, Engine::Rect rect,
                                                        std::string fileName, ScreenCaptureCallBack callBack,
                                                        std::any param);

private:
    Engine::Task ScreenCaptureTask(Engine::Rect rect, std::string fileName, ScreenCaptureCallBack callBack,
                                   std::any param);
    Engine::Task ScreenCaptureAndShareTask(std::string title, std::string desc, Engine::Rect rect, std::string fileName,
                                           ScreenCaptureCallBack callBack, std::any param);
    // Reads the rectangle of the screen and writes it to `fileName`; throws
    // (ending the task as failed) when the pixels cannot be read or written.
    void _ScreenCapture(Engine::Rect rect, const std::string& fileName);
};

} // namespace VFramework::Capture
