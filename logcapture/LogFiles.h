#pragma once
// Files and clocks of log capture: local-time texts, the log folder of each
// platform, and the advisory lock that tells a file being written from a free one.
#include <cstdint>
#include <string>

namespace VFramework::LogCapture {

// Now in local time: "yyyyMMdd-HHmmss" (file names), "HH:mm:ss " (line
// stamps, trailing space included) and "yyyy-MM-dd HH:mm:ss" (the default text form).
std::string FileStamp();
std::string LineStamp();
std::string NowText();

// Now in local time as 100-nanosecond ticks since 0001-01-01.
int64_t LocalTicks();

// The folder log files go to on this platform, or "" where none is defined:
// macOS editor "<data>/../Console", Windows "<data>/../Logs", iOS and Android
// the persistent data folder, Linux (a desktop here) "<persistent>/Logs".
std::string LogFolder();
// Whether `path` names a file inside LogFolder() (after resolving "..").
bool IsInsideLogFolder(const std::string& path);

// An exclusive advisory lock (flock) held while alive. Every writer of a
// capture file takes it, so a reader can tell a file that is being written.
class FileLock {
public:
    explicit FileLock(const std::string& path); // opens for appending
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool locked() const { return fd_ >= 0; }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// True when the file exists and cannot be opened for reading with an
// exclusive lock right now (a writer holds it, or it cannot be opened).
bool IsLockedOrUnreadable(const std::string& path);

} // namespace VFramework::LogCapture
