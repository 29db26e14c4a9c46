#pragma once
// A program run in a child process, its stdout and stderr read through one
// pipe, for tests and benchmarks that drive the real program and follow its
// output lines instead of sleeping.
//
//   ChildProcess dev({PARLOR_PROGRAM, "dev", "story"});
//   ASSERT_TRUE(dev.WaitFor("parlor dev: started in ")) << dev.output();
//   EXPECT_EQ(dev.Interrupt(), 0);
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace Parlor::Testing {

class ChildProcess {
public:
    // Runs args[0] (a path) with `args`; `env` empty keeps this process's
    // environment, `cwd` empty its folder.
    explicit ChildProcess(std::vector<std::string> args, std::vector<std::string> env = {},
                          std::filesystem::path cwd = {}) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ < 0) {
            close(fds[0]);
            close(fds[1]);
            return;
        }
        if (pid_ == 0) {
            dup2(fds[1], 1);
            dup2(fds[1], 2);
            close(fds[0]);
            if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
            std::vector<char*> argv, envp;
            for (auto& a : args) argv.push_back(a.data());
            for (auto& e : env) envp.push_back(e.data());
            argv.push_back(nullptr);
            envp.push_back(nullptr);
            if (env.empty())
                execv(argv[0], argv.data());
            else
                execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(fds[1]);
        fd_ = fds[0];
    }
    // A program still running is interrupted, so it can clean up after
    // itself, and killed when it has not ended within ten seconds.
    ~ChildProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGINT);
            const auto deadline = Clock::now() + std::chrono::seconds(10);
            while (Clock::now() < deadline && ReadSome(200) != Read::Ended) {
            }
            kill(pid_, SIGKILL); // harmless when it has exited: it is not reaped yet
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) close(fd_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Reads until `text` has appeared `count` times in all output; false when
    // the program ended first or `timeout` passed.
    bool WaitFor(const std::string& text, int count = 1, std::chrono::seconds timeout = std::chrono::seconds(60)) {
        const auto deadline = Clock::now() + timeout;
        while (Count(text) < count)
            if (Clock::now() > deadline || ReadSome(1000) == Read::Ended) return Count(text) >= count;
        return true;
    }
    int Count(const std::string& text) const {
        int n = 0;
        for (size_t at = output_.find(text); at != std::string::npos; at = output_.find(text, at + 1)) ++n;
        return n;
    }
    const std::string& output() const { return output_; }

    // Ctrl-C, then the exit code as Wait gives it.
    int Interrupt() {
        if (pid_ > 0) kill(pid_, SIGINT);
        return Wait();
    }
    // Reads to the end and waits for the program to exit; its exit code, -1
    // when a signal ended it.
    int Wait() {
        if (pid_ <= 0) return code_;
        while (ReadSome(1000) != Read::Ended) {
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return code_;
    }

private:
    using Clock = std::chrono::steady_clock;
    enum class Read { Some, Nothing, Ended };

    Read ReadSome(int ms) {
        if (fd_ < 0) return Read::Ended;
        pollfd p{fd_, POLLIN, 0};
        const int ready = poll(&p, 1, ms);
        if (ready < 0) return errno == EINTR ? Read::Nothing : Read::Ended;
        if (ready == 0) return Read::Nothing;
        char buf[8192];
        const ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0) return Read::Ended;
        output_.append(buf, size_t(n));
        return Read::Some;
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    int code_ = -1;
    std::string output_;
};

} // namespace Parlor::Testing
