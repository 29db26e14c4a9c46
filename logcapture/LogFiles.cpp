/*
 * Supplies the clock texts, folder rules and lock checks that log capture builds on.
 * IsInsideLogFolder takes its root from LogFolder, so a platform without a folder accepts no path.
 * FileLock and IsLockedOrUnreadable work as a pair through flock, which affects only programs that
 * also ask for the lock.
 */
#include "logcapture/LogFiles.h"

#include "engine/core/Application.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>

namespace VFramework::LogCapture {
namespace {

using Clock = std::chrono::system_clock;

std::tm LocalNow() {
    std::time_t now = Clock::to_time_t(Clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

std::string Strftime(const char* format) {
    std::tm local = LocalNow();
    char text[64];
    // strftime returns 0 when the text does not fit, which would give an empty string; the longest
    // format here needs 19 characters.
    size_t n = std::strftime(text, sizeof text, format, &local);
    return std::string(text, n);
}

// Ticks from 0001-01-01 to 1970-01-01.
constexpr int64_t kEpochTicks = 621355968000000000LL;

} // namespace

std::string FileStamp() { return Strftime("%Y%m%d-%H%M%S"); }
std::string LineStamp() { return Strftime("%H:%M:%S "); }
std::string NowText() { return Strftime("%Y-%m-%d %H:%M:%S"); }

int64_t LocalTicks() {
    auto sinceEpoch = Clock::now().time_since_epoch();
    int64_t ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count() / 100;
    std::tm local = LocalNow();
    // tm_gmtoff is in seconds east of UTC: UTC+8 adds 28800 * 10000000 = 288000000000 ticks.
    return kEpochTicks + ticks + int64_t(local.tm_gmtoff) * 10000000LL;
}

std::string LogFolder() {
    using P = Engine::RuntimePlatform;
    const std::string& data = Engine::Application::dataPath();
    const std::string& persistent = Engine::Application::persistentDataPath();
    switch (Engine::Application::platform()) {
    case P::OSXEditor: return data + "/../Console";
    case P::WindowsPlayer:
    case P::WindowsEditor: return data + "/../Logs";
    case P::IPhonePlayer:
    case P::Android: return persistent;
    case P::LinuxPlayer:
    case P::LinuxEditor: return persistent + "/Logs";
    default: return {};
    }
}

bool IsInsideLogFolder(const std::string& path) {
    namespace fs = std::filesystem;
    std::string folder = LogFolder();
    if (folder.empty() || path.empty()) return false;
    std::error_code ec;
    fs::path root = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    if (ec) return false;
    fs::path file = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) return false;
    // Component by component, so "/logs-other" is not inside "/logs".
    auto r = root.begin(), f = file.begin();
    for (; r != root.end(); ++r, ++f)
        if (f == file.end() || *r != *f) return false;
    // Exactly one component may follow the root: "/logs/a.txt" passes, "/logs" and
    // "/logs/sub/a.txt" do not.
    return f != file.end() && std::next(f) == file.end();
}

FileLock::FileLock(const std::string& path) {
    // Without O_CREAT a missing file is not made, and locked() stays false. The flock below waits
    // until another holder lets go.
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_); // closing drops the lock
}

bool IsLockedOrUnreadable(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    // LOCK_NB makes this a probe that returns at once; a lock it does get is dropped by the close
    // below.
    bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

} // namespace VFramework::LogCapture
