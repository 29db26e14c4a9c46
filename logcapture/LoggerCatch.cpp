/*
 * Collects engine log messages through a subscribed handler and spreads them over three lists,
 * which OnUpdate then empties or copies at its own pace. logList is flushed to the local file,
 * errorLogList is drained once the network is open, and logListForSever is kept so that an upload
 * can hold the whole session. An upload takes two steps: UploadStreaming writes the file and
 * raises canUpload, and a later OnUpdate posts it and deletes it. The code's own Debug calls are
 * engine log messages too, so creating a file adds lines to the lists.
 */
#include "logcapture/LoggerCatch.h"

#include "assets/Versions.h"
#include "engine/base/Format.h"
#include "engine/core/Application.h"
#include "engine/core/BuildSettings.h"
#include "engine/core/Input.h"
#include "engine/core/SystemInfo.h"
#include "framework/core/FrameworkException.h"
#include "framework/core/Logger.h"
#include "logcapture/CSClientLogs.h"
#include "logcapture/LogFiles.h"
#include "logcapture/LogUpload.h"
#include "net/NetworkManager.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace VFramework::LogCapture {

namespace fs = std::filesystem;
using Engine::Debug;
using Engine::LogType;

namespace {

// The error_code overload makes a failed lookup, such as a folder without permission, count as
// "not there" instead of throwing into the frame tick.
bool Exists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::exists(path, ec);
}

// Writes all of `bytes`; returns how many went out before an error.
size_t WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A signal can interrupt write before any byte went out; that is no failure, so the same
        // range is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // write may take fewer bytes than asked for, so the next round starts behind those already
        // out.
        done += size_t(n);
    }
    return done;
}

// Appends `lines` one per line under the writers' lock; returns how many
// lines reached the file whole.
size_t AppendLines(const std::string& path, const std::vector<std::string>& lines, std::string* error) {
    // The lock object lives until the return, so the whole batch goes out through its descriptor
    // as one block among other writers that use the same lock.
    FileLock file(path);
    if (!file.locked()) {
        *error = std::strerror(errno);
        return 0;
    }
    size_t size = 0;
    // The extra 1 is the newline each line gets; the exact total lets the buffer be filled without
    // growing.
    for (auto& line : lines) size += line.size() + 1;
    std::string bytes;
    bytes.reserve(size);
    for (auto& line : lines) bytes.append(line).push_back('\n');
    size_t written = WriteAll(file.fd(), bytes);
    if (written == bytes.size()) return lines.size();
    *error = std::strerror(errno);
    // After a short write this finds how many lines fit completely. With "ab" and "cde" the line
    // ends are at 3 and 7; if 5 bytes went out, 3 fits and 7 does not, so the result is 1 and the
    // cut line counts as unwritten.
    size_t whole = 0, end = 0;
    while (whole < lines.size() && (end += lines[whole].size() + 1) <= written) ++whole;
    return whole;
}

// The line stamp changes once a second; most lines reuse the last one.
const std::string& CachedLineStamp() {
    // The start value -1 differs from any current time, so the first call fills the stamp. The
    // static state has no lock, which relies on the main-thread rule.
    static time_t second = -1;
    static std::string stamp;
    time_t now = ::time(nullptr);
    if (now != second) {
        second = now;
        stamp = LineStamp();
    }
    return stamp;
}

} // namespace

// The address is read once, here; a build setting changed later does not alter serverURl.
LoggerCatch::LoggerCatch()
    : serverURl("http://" + Engine::BuildSettings::GetString("LogServerAddress", "127.0.0.1:8088") +
                "/fileServer/upload") {}

// The handler's lambda holds `this`, and Release leaves it subscribed, so it has to be removed
// before the object is gone.
LoggerCatch::~LoggerCatch() {
    if (_handler) Debug::RemoveLogMessageHandler(_handler);
}

// ---- creation ---------------------------------------------------------------

void LoggerCatch::OnCreate(const std::any& createParam) {
    if (!createParam.has_value()) throw FrameworkException("LoggerCatch create param is invalid.");
    // The pointer form of any_cast yields null for another type instead of throwing bad_any_cast,
    // so both bad inputs end in a FrameworkException.
    const auto* param = std::any_cast<CreateParameters>(&createParam);
    if (!param) throw FrameworkException("LoggerCatch create param is invalid: not a CreateParameters record.");
    _openLocalLogFile = param->OpenLocalLogFile;
    _openLogCatch = param->OpenLogCatch;
    if (!_openLogCatch) return;
    // Once only: a second OnCreate (scripts can call it) must not capture every line twice.
    if (!_handler)
        _handler = Debug::AddLogMessageHandler([this](const std::string& condition, const std::string& stackTrace,
                                                      LogType type) { OnLogCallBack(condition, stackTrace, type); });
    // The handler is subscribed by now, so the path, creation and system lines logged below are
    // captured as well and reach the file with a later flush.
    std::string name = FileStamp();
    if (_openLocalLogFile) {
        m_logPath = GetLogPath(name);
        CreateLogFile(m_logPath);
    }
}

std::string LoggerCatch::GetLogPath(const std::string& logName) {
    std::string folder = LogFolder();
    // Without a log folder the path stays empty rather than becoming "/name.txt" in the root;
    // CreateLogFile turns the empty path into a logged error.
    std::string path = folder.empty() ? std::string() : folder + "/" + logName + ".txt";
    Debug::Log("GetLogPath ==> path: $" + path);
    return path;
}

// Failures end here as a logged error and nothing is returned, so callers learn the outcome by
// testing whether the file exists.
void LoggerCatch::CreateLogFile(const std::string& path) {
    try {
        if (path.empty()) throw std::runtime_error("no log folder on this platform");
        fs::path p(path);
        if (p.has_parent_path()) fs::create_directories(p.parent_path());
        if (fs::exists(p)) fs::remove(p);
        // The file is only created empty and closed at once; AppendLines opens it by path for each
        // batch, so no descriptor is held between frames.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) throw std::runtime_error(std::strerror(errno));
        ::close(fd);
        if (fs::exists(p)) Debug::Log(Engine::Format("Create file = {0}", path));
        OutputSystemInfo();
    } catch (const std::exception& e) {
        Debug::LogError(Engine::Format("can't Create file = {0},\n{1}", path, e.what()));
    }
}

// The facts go through Debug::Log, not straight into the file, so they arrive by way of the
// capture lists. The label 存储容量 stands twice: first for system memory, then for graphics memory.
void LoggerCatch::OutputSystemInfo() {
    using Engine::SystemInfo;
    std::string start = Engine::Format("日志记录开始时间: {0}, 版本: {1}.", NowText(), Engine::Application::version());
    std::string facts =
        SystemInfo::operatingSystem() + " " + SystemInfo::processorType() + " " +
        std::to_string(SystemInfo::processorCount()) + " 存储容量:" + std::to_string(SystemInfo::systemMemorySize()) +
        " 图形设备: " + SystemInfo::graphicsDeviceName() + " 供应商: " + SystemInfo::graphicsDeviceVendor() +
        " 存储容量: " + std::to_string(SystemInfo::graphicsMemorySize()) + " " + SystemInfo::graphicsDeviceVersion();
    Debug::Log(Engine::Format("{0}\n{1}", start, facts));
}

// ---- capture ----------------------------------------------------------------

void LoggerCatch::OnLogCallBack(const std::string& condition, const std::string& stackTrace, LogType type) {
    // The reference points at the cached stamp, which the next call may overwrite, so its text is
    // copied into the line at once.
    const std::string& stamp = CachedLineStamp();
    std::string line;
    line.reserve(stamp.size() + condition.size() + stackTrace.size() + 16);
    line.append(stamp);
    switch (type) {
    case LogType::Error:
    case LogType::Assert:
    case LogType::Warning:
    case LogType::Exception:
        // Warnings and worse carry a stack trace. When the message brings none, the current stack
        // is taken here, inside the handler, so its innermost frames belong to the logging itself.
        line.append(Engine::LogTypeName(type)).append("：").append(condition).push_back('\n');
        if (stackTrace.empty())
            line.append(Engine::CurrentStackTrace()).push_back('\n');
        else
            line.append(stackTrace);
        errorLogList.push_back(line);
        break;
    // Plain messages drop their stack trace. The entry ends in its own newline and AppendLines
    // adds another, so a blank line follows it in the file.
    case LogType::Log: line.append("Log：").append(condition).push_back('\n'); break;
    }
    logList.push_back(line);
    // The move empties `line`, so this push has to stay behind the ones that copy it.
    logListForSever.push_back(std::move(line));
}

void LoggerCatch::OnUpdate() {
    // Capture switched off: nothing is kept, so there is nothing to write or send.
    if (!_openLogCatch) return;
    // The upload test stands before the key test, so a file made by the key press below is posted
    // in a later frame at the earliest. A file still in use leaves canUpload set and is tried
    // again next frame.
    if (canUpload && !IsFileInUse(tempPath)) {
        Debug::Log("1111111111");
        canUpload = false;
        UploadRequest(serverURl, tempPath);
    }
    if (Engine::Input::GetKeyDown("q") && uploadAgain) {
        Debug::Log("2222222");
        // The key stays dead from here until UploadRequest has finished or refused the file, so
        // repeated presses cannot queue further uploads.
        uploadAgain = false;
        UploadStreaming();
    }
    // While the network is closed, error lines simply collect; they are drained in the first tick
    // that finds it open.
    if (Network::NetworkManager::IsOpen && !errorLogList.empty()) DrainErrorList();
    if (_openLocalLogFile && !logList.empty()) AppendToLocalFile();
}

void LoggerCatch::DrainErrorList() {
    // Each line becomes a client log record; where such records should go
    // (the game server?) is not settled, so they are dropped here.
    const std::string prefix = "SystemInfo.operatingSystem:" + Engine::SystemInfo::operatingSystem() +
                               " Versions.StoryName:" + VEngine::Versions::StoryName +
                               " Versions.ManifestsVersion:" + VEngine::Versions::ManifestsVersion() + " ";
    for (auto& line : errorLogList) {
        CSClientLogs record{prefix + line};
        (void)record;
    }
    errorLogList.clear();
}

void LoggerCatch::AppendToLocalFile() {
    // When the file is gone the lines stay in logList, so they are tried again in the next frame.
    if (!Exists(m_logPath)) {
        Debug::LogError(Engine::Format("not Exists File = {0} ！", m_logPath));
        return;
    }
    std::string error;
    size_t written = AppendLines(m_logPath, logList, &error);
    // Only lines that went out whole are removed; the rest keep their order for the next tick.
    // Logging the error comes afterwards, because that message is captured into the same list.
    logList.erase(logList.begin(), logList.begin() + long(written));
    if (!error.empty()) Debug::LogError(Engine::Format("can't write file = {0},\n{1}", m_logPath, error));
}

void LoggerCatch::OnGUI() {}
void LoggerCatch::OnDispose() { Release(); }

void LoggerCatch::Release() {
    // Lines since the last frame tick would never reach the local file otherwise.
    if (_openLocalLogFile && !logList.empty() && Exists(m_logPath)) AppendToLocalFile();
    logList.clear();
    logListForSever.clear();
    errorLogList.clear();
}

// ---- upload -----------------------------------------------------------------

void LoggerCatch::UploadStreaming() {
    // A waiting file is named only by tempPath, so a second call must not replace that path before
    // the first file is sent.
    if (!_openLogCatch || canUpload) return;
    std::string name = FileStamp();
    tempPath = GetLogPath(name);
    // Within the second the local file was made the names meet; recreating
    // would wipe the local file, so the upload file takes a distinct name.
    if (!tempPath.empty() && tempPath == m_logPath) tempPath = GetLogPath(name + "-upload");
    // Creation comes before the copy so that the start time and system facts it logs are already
    // in logListForSever when the list is written.
    CreateLogFile(tempPath);
    if (Exists(tempPath)) {
        std::string error; // a copy of the list goes in; the list itself stays
        if (AppendLines(tempPath, logListForSever, &error) < logListForSever.size())
            Debug::LogError(Engine::Format("can't write file = {0},\n{1}", tempPath, error));
    }
    // Nothing is sent here; the flag leaves the posting to OnUpdate.
    canUpload = true;
}

void LoggerCatch::UploadRequest(const std::string& url, const std::string& filePath) {
    // Scripts arrive with downloaded content: they may send log files, nothing else.
    if (!IsInsideLogFolder(filePath)) {
        Debug::LogError(Engine::Format("UploadRequest refused: {0} is not a file of the log folder", filePath));
        // A refused path is neither posted nor deleted, but the key is released, or no further
        // upload could be started with it.
        uploadAgain = true;
        return;
    }
    std::string error;
    try {
        // The call holds the frame for up to uploadTimeoutMs, by default 300000 ms or five
        // minutes. A thrown exception is folded into the same error text as a returned one.
        error = PostLogFile(url, filePath, UploadBoundary(), uploadTimeoutMs);
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (!error.empty()) Debug::Log("文件传输异常： " + error);
    // The file goes whether or not the post succeeded. A failed upload loses no lines, since
    // logListForSever still has them for the next one.
    DeleteTempFile(filePath);
    uploadAgain = true;
}

bool LoggerCatch::IsFileInUse(const std::string& fileName) { return IsLockedOrUnreadable(fileName); }

void LoggerCatch::DeleteTempFile(const std::string& path) {
    // A failed removal is ignored through the error code; it must not keep uploadAgain from being
    // set afterwards.
    std::error_code ec;
    if (Exists(path)) fs::remove(path, ec);
}

// ---- small services ---------------------------------------------------------

void LoggerCatch::LogPB(const std::vector<uint8_t>& message) {
    static const char* hex = "0123456789ABCDEF";
    std::string text = "LogPB:";
    for (size_t i = 0; i < message.size(); ++i) {
        if (i) text += '-';
        // The high four bits come first: 0xA7 gives index 10, "A", then index 7, "7".
        text += hex[message[i] >> 4];
        text += hex[message[i] & 15];
    }
    Core::Logger::Log(text);
}

// This redirects m_logPath, so captured lines flushed by later frame ticks go to the new file too.
void LoggerCatch::InitWriter(const std::string& logName) {
    m_logPath = GetLogPath(logName);
    CreateLogFile(m_logPath);
}

// The text bypasses the capture lists and gets no stamp; it is in the file when the call returns,
// but not in a later upload.
void LoggerCatch::WriteLog(const std::string& log) {
    if (!Exists(m_logPath)) {
        Debug::LogError(Engine::Format("not Exists File = {0} ！", m_logPath));
        return;
    }
    std::string error;
    if (AppendLines(m_logPath, {log}, &error) == 0)
        Debug::LogError(Engine::Format("can't write file = {0},\n{1}", m_logPath, error));
}

} // namespace VFramework::LogCapture
