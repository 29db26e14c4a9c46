#pragma once
// The frame-stepping harness: a fresh engine on a virtual clock in a
// temporary folder, stepped frame by frame, with the log captured.
#include "engine/base/Debug.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace Parlor::Testing {

struct LogLine {
    Engine::LogType type;
    std::string message;
    std::string stackTrace;
};

// Collects every engine log line while alive.
class LogCapture {
public:
    LogCapture() {
        id_ =
            Engine::Debug::AddLogMessageHandler([this](const std::string& m, const std::string& st, Engine::LogType t) {
                lines.push_back({t, m, st});
            });
    }
    ~LogCapture() { Engine::Debug::RemoveLogMessageHandler(id_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    bool Contains(const std::string& text) const { return Count(text) > 0; }
    int Count(const std::string& text) const {
        int n = 0;
        for (auto& l : lines)
            if (l.message.find(text) != std::string::npos) ++n;
        return n;
    }
    int CountOf(Engine::LogType type) const {
        int n = 0;
        for (auto& l : lines) n += l.type == type;
        return n;
    }
    std::vector<LogLine> lines;

private:
    int id_ = 0;
};

// A temporary folder removed at the end of the test.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "parlor-test-XXXXXX").string();
        path_ = mkdtemp(tmpl.data()) ? tmpl : std::string();
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

private:
    std::filesystem::path path_;
};

// Each test gets its own data, persistent and cache folders and a virtual
// clock of `delta` seconds per frame. Put files under data() before Restart().
class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Debug::SetConsoleOutput(false);
        std::filesystem::create_directories(temp / "data" / "scenes");
        std::filesystem::create_directories(temp / "data" / "resources");
        Restart();
    }
    void TearDown() override { Engine::Runtime::Shutdown(); }

    void Restart(bool loadFirstScene = false) {
        Engine::RuntimeConfig config;
        config.dataPath = (temp / "data").string();
        config.persistentPath = (temp / "persistent").string();
        config.cachePath = (temp / "cache").string();
        config.fixedDelta = delta;
        config.loadFirstScene = loadFirstScene;
        config.platform = platform;
        Engine::Runtime::Start(config);
    }
    void Step(int frames = 1) {
        for (int i = 0; i < frames; ++i) Engine::Runtime::Step();
    }
    // Steps until `done` holds or `maxFrames` have run; returns whether it held.
    template <class F>
    bool StepUntil(F done, int maxFrames = 1000) {
        for (int i = 0; i < maxFrames; ++i) {
            if (done()) return true;
            Engine::Runtime::Step();
        }
        return done();
    }
    std::filesystem::path data() const { return temp / "data"; }

    double delta = 0.02;
    std::string platform = "LinuxPlayer";
    TempDir temp;
    LogCapture log;
};

} // namespace Parlor::Testing
