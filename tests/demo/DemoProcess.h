#pragma once
// Processes of the demo: the demo's game server on a free 127.0.0.1 port and
// the programs built beside this one, with their output in files.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace Parlor::Testing {

namespace fs = std::filesystem;

inline fs::path SourceDir() {
    const char* root = std::getenv("PARLOR_SOURCE_DIR");
    return root ? fs::path(root) : fs::path(__FILE__).parent_path() / "../..";
}
inline fs::path BinaryDir() {
    const char* dir = std::getenv("PARLOR_BINARY_DIR");
    return dir ? fs::path(dir) : fs::read_symlink("/proc/self/exe").parent_path().parent_path();
}
// Programs are built beside the test programs.
inline fs::path Program(const std::string& name) { return fs::read_symlink("/proc/self/exe").parent_path() / name; }

inline std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A child process with its stdout and stderr in a file; killed when the object dies.
class Process {
public:
    Process(std::vector<std::string> argv, fs::path output) : output_(std::move(output)) {
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Process() { Kill(); }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    void Kill() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // The exit code, or -1 when it did not end in time (it is killed then).
    int Wait(std::chrono::seconds timeout) {
        auto end = std::chrono::steady_clock::now() + timeout;
        while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
            int status = 0;
            rusage usage{};
            if (wait4(pid_, &status, WNOHANG, &usage) == pid_) {
                pid_ = -1;
                peakKiB_ = usage.ru_maxrss;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        Kill();
        return -1;
    }
    std::string Output() const { return ReadText(output_); }
    // The peak resident memory of the ended process, in KiB (0 before it ended).
    long peakKiB() const { return peakKiB_; }

private:
    pid_t pid_ = -1;
    long peakKiB_ = 0;
    fs::path output_;
};

// The demo's game server; port() is 0 when it did not start.
class DemoServer {
public:
    DemoServer(const fs::path& dir, std::vector<std::string> options)
        : process_(Args(std::move(options)), dir / "server.log") {
        for (int i = 0; i < 300 && port_ == 0; ++i) {
            std::string out = process_.Output();
            if (auto at = out.find("PORT "); at != std::string::npos && out.find('\n', at) != std::string::npos)
                port_ = std::atoi(out.c_str() + at + 5);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string Output() const { return process_.Output(); }
    void Stop() { process_.Kill(); }

private:
    static std::vector<std::string> Args(std::vector<std::string> options) {
        std::vector<std::string> argv{"/usr/bin/python3", "-u", (SourceDir() / "demo/server/game_server.py").string(),
                                      "--port", "0"};
        argv.insert(argv.end(), options.begin(), options.end());
        return argv;
    }
    Process process_;
    int port_ = 0;
};

} // namespace Parlor::Testing
