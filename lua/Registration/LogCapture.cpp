// Log capture: what the scripts reach of LoggerCatch.
#include "logcapture/LoggerCatch.h"
#include "lua/Registration/Registration.h"

namespace VFramework::Lua::Registration {

using namespace Engine::Lua;

namespace {
using LogCapture::LoggerCatch;

// Scripts cannot make a create parameter: this raises the missing-parameter error.
void OnCreate(LoggerCatch* l) { l->OnCreate(std::any()); }
// Bytes arrive as a Lua string.
void LogPB(LoggerCatch* l, std::vector<uint8_t> bytes) { l->LogPB(bytes); }
std::string LogPath(LoggerCatch* l) { return l->logPath(); }
} // namespace

void RegisterLogCapture(LuaEnv& env) {
    Class<LoggerCatch>(env, "LoggerCatch")
        .Singleton(+[] { return LoggerCatch::Instance(); })
        .Method("UploadRequest", &LoggerCatch::UploadRequest)
        .Method("UploadStreaming", &LoggerCatch::UploadStreaming)
        .RawMethod("OnCreate", &Free<&OnCreate>::Call)
        .Method("OnUpdate", &LoggerCatch::OnUpdate)
        .Method("OnGUI", &LoggerCatch::OnGUI)
        .RawMethod("LogPB", &Free<&LogPB>::Call)
        .Method("Release", &LoggerCatch::Release)
        .Method("OnDispose", &LoggerCatch::OnDispose)
        .Property("logPath", &LogPath)
        .Field("logList", &LoggerCatch::logList)
        .Field("logListForSever", &LoggerCatch::logListForSever);
}

} // namespace VFramework::Lua::Registration
