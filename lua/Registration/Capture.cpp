// Screen capture and share: ScreenCaptureTool through its Instance, and the
// static ShareUtility. A capture's callback is a Lua function called with the
// capture's parameter, a Lua value of any type.
#include "capture/ScreenCaptureTool.h"
#include "capture/ShareUtility.h"
#include "lua/Registration/Registration.h"

namespace VFramework::Lua::Registration {

using namespace Engine::Lua;
using Capture::ScreenCaptureCallBack;
using Capture::ScreenCaptureTool;
using Capture::ShareUtility;

namespace {

// An error in the Lua function surfaces as an exception, which the capture logs.
ScreenCaptureCallBack FromLua(LuaFunction callBack) {
    if (!callBack) return {};
    return [callBack](const std::any& param) {
        const auto* value = std::any_cast<LuaValue>(&param);
        callBack.Call(value ? *value : LuaValue());
    };
}

std::string Capture(ScreenCaptureTool* tool, LuaFunction callBack, LuaValue param) {
    return tool->ScreenCapture(FromLua(std::move(callBack)), std::any(std::move(param)));
}
std::string CaptureAndShare(ScreenCaptureTool* tool, std::string title, std::string desc, LuaFunction callBack,
                            LuaValue param) {
    return tool->ScreenCaptureAndNativeShare(title, desc, FromLua(std::move(callBack)), std::any(std::move(param)));
}

} // namespace

void RegisterCapture(LuaEnv& env) {
    Class<ScreenCaptureTool>(env, "ScreenCaptureTool")
        .Singleton(+[] { return &ScreenCaptureTool::Instance(); })
        .RawMethod("ScreenCapture", &Free<&Capture>::Call)
        .RawMethod("ScreenCaptureAndNativeShare", &Free<&CaptureAndShare>::Call);
    Class<ShareUtility>(env, "ShareUtility")
        .Static("CaptureScreen", &ShareUtility::CaptureScreen)
        .Static("CaptureScreen2", &ShareUtility::CaptureScreen2)
        .Static("ChangeCloud", &ShareUtility::ChangeCloud);
}

} // namespace VFramework::Lua::Registration
