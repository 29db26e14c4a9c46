#pragma once
// The demo story as a player meets it: the story packed by our own pack
// library into a copy of the packaged data folder, the demo's game server on
// a free 127.0.0.1 port, and the player run as a process on both.
#include "pack/Pack.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        Kill();
        return -1;
    }
    std::string Output() const { return ReadText(output_); }

private:
    pid_t pid_ = -1;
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

class DemoFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "parlor-demo-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        temp = tmpl;
        // The packaged data folder as built, without its bundles.
        fs::create_directories(temp / "data");
        for (const char* dir : {"scenes", "resources", "ui"})
            fs::copy(BinaryDir() / "data" / dir, temp / "data" / dir, fs::copy_options::recursive);
    }
    void TearDown() override {
        std::error_code ec;
        if (!HasFailure()) fs::remove_all(temp, ec); // a failed run keeps its logs and pictures
    }
    // The story of `folder`, with `extra` assets laid over it, as the
    // packaged story "demo".
    void PackStory(const fs::path& folder, const std::vector<std::pair<std::string, std::string>>& extra = {}) {
        Pack::Source src = Pack::Source::FromFolder(folder);
        for (auto& [path, text] : extra) src.Add(path, text);
        auto options = Pack::Options::Packaged("demo", temp / "data");
        options.binary = true;
        Pack::Build(src, options);
    }
    // Plays the story against the server until it closes itself; the
    // player's exit code (-1: still running after `timeout`) and its log.
    int Play(const DemoServer& server, std::vector<std::string> options, std::string& log,
             std::chrono::seconds timeout = std::chrono::seconds(240)) {
        std::vector<std::string> argv{Program("parlor").string(), "play", "--headless", "--fixed-dt", "0.02",
                                      "--platform", "LinuxPlayer", "--data", (temp / "data").string(),
                                      "--persistent", (temp / "persistent").string(), "--bundle", "demo",
                                      "--players", "9", "--game-addr", server.address()};
        argv.insert(argv.end(), options.begin(), options.end());
        Process player(argv, temp / "player.log");
        int rc = player.Wait(timeout);
        log = player.Output();
        return rc;
    }
    fs::path temp;
};

// Where `needle` first appears at or after `from` (npos when it does not).
inline size_t Find(const std::string& text, const std::string& needle, size_t from = 0) {
    return from == std::string::npos ? std::string::npos : text.find(needle, from);
}

} // namespace Parlor::Testing
