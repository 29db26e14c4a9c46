#pragma once
// Log capture: every line of the engine log, time-stamped, appended to a
// local log file once per frame; on demand (the Q key, or a script) all lines
// of the game so far go into an upload file that the next free frame posts to
// the log server as a multipart form. Warnings and errors are kept apart.
// Main thread only.
//
//   VGEngine::CreateModule<LoggerCatch>(CreateParameters{enableLog, enableLogCatch}, 0);
#include "engine/base/Debug.h"
#include "framework/core/IModule.h"
#include "framework/core/ModuleSingleton.h"

#include <any>
#include <string>
#include <string_view>
#include <vector>

namespace VFramework::LogCapture {

// The create parameter. With OpenLogCatch false nothing is captured and no
// file is made, whatever OpenLocalLogFile says.
struct CreateParameters {
    bool OpenLocalLogFile = false;
    bool OpenLogCatch = false;
};

class LoggerCatch : public Core::ModuleSingleton<LoggerCatch>, public Core::IModule {
public:
    static std::string_view FullName() { return "LoggerCatch"; }

    LoggerCatch();
    ~LoggerCatch() override;

    std::vector<std::string> logList;         // lines not yet in the local file
    std::vector<std::string> logListForSever; // every line since the last Release
    std::vector<std::string> errorLogList;    // warning, assert, error, exception lines
    // "http://" + the build setting "LogServerAddress" + "/fileServer/upload".
    std::string serverURl;
    bool canUpload = false;        // an upload file waits to be sent
    bool uploadAgain = true;       // the upload key may start an upload
    std::string tempPath;          // the upload file
    long uploadTimeoutMs = 300000; // the whole upload, the frame blocked meanwhile

    // Throws FrameworkException "LoggerCatch create param is invalid." when
    // the parameter is missing ("...: not a CreateParameters record." when it
    // is of another type). With capture off the frame tick does nothing.
    void OnCreate(const std::any& createParam) override;
    void OnUpdate() override;
    void OnGUI() override;
    void OnDispose() override;
    // Writes the lines still due to the local file, then empties the three
    // lists; the subscription, paths and flags stay.
    void Release();

    // Writes every captured line into a new upload file and arms the upload;
    // ignored while one waits.
    void UploadStreaming();
    // Posts a file inside the log folder, blocking; the file is deleted and
    // uploadAgain set afterwards. Any other path is refused with an error logged.
    void UploadRequest(const std::string& url, const std::string& filePath);
    // Logger.Log of "LogPB:" + the bytes as "0A-FF-..." (upper-case pairs).
    void LogPB(const std::vector<uint8_t>& message);
    const std::string& logPath() const { return m_logPath; }

    // Unused within the system: a fresh local file, and one line appended to it.
    void InitWriter(const std::string& logName);
    void WriteLog(const std::string& log);

    // The path of a log file named `logName` on this platform ("" where none
    // is defined); logs "GetLogPath ==> path: $" + the path.
    static std::string GetLogPath(const std::string& logName);

private:
    void OnLogCallBack(const std::string& condition, const std::string& stackTrace, Engine::LogType type);
    static bool IsFileInUse(const std::string& fileName);
    static void DeleteTempFile(const std::string& path);
    void CreateLogFile(const std::string& path);
    void OutputSystemInfo();
    void DrainErrorList();
    void AppendToLocalFile();

    bool _openLocalLogFile = false;
    bool _openLogCatch = false;
    std::string m_logPath;
    int _handler = 0; // the log-message subscription, 0 when none
};

} // namespace VFramework::LogCapture
