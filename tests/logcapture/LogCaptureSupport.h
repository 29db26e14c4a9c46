#pragma once
// The log capture module on a stepped engine: a behaviour ticks the module
// host every frame, as the launcher does, so key presses fed between frames
// reach the module's frame tick.
#include "engine/core/BuildSettings.h"
#include "engine/core/GameObject.h"
#include "framework/core/VGEngine.h"
#include "logcapture/LoggerCatch.h"
#include "support/EngineFixture.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace Parlor::Testing {

struct ModuleTicker final : Engine::Cloneable<ModuleTicker, Engine::Behaviour> {
    void Update() override { VFramework::Core::VGEngine::Update(); }
};

class LogCaptureFixture : public EngineFixture {
protected:
    using LoggerCatch = VFramework::LogCapture::LoggerCatch;

    void SetUp() override {
        EngineFixture::SetUp();
        // Uploads a test does not aim at its own peer meet a closed port.
        Engine::BuildSettings::Set("LogServerAddress", "127.0.0.1:1");
        Engine::GameObject::Create("ticker")->AddComponent<ModuleTicker>();
    }
    LoggerCatch* Create(bool openLocalLogFile, bool openLogCatch) {
        VFramework::LogCapture::CreateParameters p{openLocalLogFile, openLogCatch};
        return VFramework::Core::VGEngine::CreateModule<LoggerCatch>(p, 0);
    }
    std::filesystem::path logs() const { return temp / "persistent" / "Logs"; }
    // The files of the log folder (none when it does not exist).
    std::vector<std::filesystem::path> LogFiles() const {
        std::vector<std::filesystem::path> out;
        std::error_code ec;
        for (auto& e : std::filesystem::directory_iterator(logs(), ec)) out.push_back(e.path());
        return out;
    }
    static std::string Read(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void Write(const std::filesystem::path& p, const std::string& bytes) {
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    // The lines joined as a file keeps them, one per line.
    static std::string Joined(const std::vector<std::string>& lines) {
        std::string out;
        for (auto& l : lines) out += l + "\n";
        return out;
    }
};

} // namespace Parlor::Testing
