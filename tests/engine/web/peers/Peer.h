#pragma once
// A Python peer process for the web tests: started with the system interpreter,
// it prints "PORT <n>" once it listens on 127.0.0.1; killed when the object dies.
#include "engine/web/Web.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace Parlor::Testing {

// The folder of the peer scripts of a test folder, e.g. PeerScript("engine/web", "ws_peer.py").
inline std::string PeerScript(const std::string& testDir, const std::string& script) {
    const char* root = std::getenv("PARLOR_SOURCE_DIR");
    std::filesystem::path base = root ? root : std::filesystem::path(__FILE__).parent_path() / "../../../..";
    return (base / "tests" / testDir / "peers" / script).string();
}

class Peer {
public:
    explicit Peer(std::vector<std::string> args) {
        // The peer dies with the test: a test that aborts must not leave a
        // server holding ctest's output open.
        std::vector<std::string> argv{"/usr/bin/setpriv", "--pdeathsig", "KILL", "/usr/bin/python3", "-u"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargs;
        for (auto& a : argv) cargs.push_back(a.data());
        cargs.push_back(nullptr);
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        if (posix_spawn(&pid_, cargs[0], &actions, nullptr, cargs.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        out_ = fds[0];
        std::string line = ReadLine(std::chrono::seconds(15));
        if (line.rfind("PORT ", 0) == 0) port_ = std::atoi(line.c_str() + 5);
    }
    ~Peer() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    int port() const { return port_; }
    std::string base() const { return "127.0.0.1:" + std::to_string(port_); }

    // One line of the peer's stdout, or "" on time-out.
    std::string ReadLine(std::chrono::milliseconds timeout) {
        std::string line;
        auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char c;
            if (read(out_, &c, 1) != 1) break;
            if (c == '\n') return line;
            line += c;
        }
        return line;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int port_ = 0;
};

// Polls the web client until `done` holds or `timeout` passes.
template <class F>
bool PumpUntil(F done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        Engine::Web::Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Polls for a while, for "nothing more happens" checks.
inline void PumpFor(std::chrono::milliseconds duration) {
    PumpUntil([] { return false; }, duration);
}

// Bytes that differ from their neighbours, so a shifted or lost chunk shows.
inline std::string Pattern(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = char(i % 251);
    return s;
}

inline std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace Parlor::Testing
