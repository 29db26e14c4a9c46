#pragma once
// A bridge on a chosen platform, a test host installed through the C
// interface, and helpers to read the log.
#include "bridge/NativeBridge.h"
#include "engine/core/GameObject.h"
#include "engine/core/Time.h"
#include "engine/ui/UI.h"
#include "parlor/host.h"
#include "support/EngineFixture.h"

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace Parlor::Testing {

// The host side: records every request the game makes.
struct TestHost {
    std::vector<std::pair<std::string, std::string>> calls;
    static void Call(const char* method, const char* parameter, void* user) {
        static_cast<TestHost*>(user)->calls.emplace_back(method, parameter);
    }
};

inline std::string Red(const std::string& text) { return "<color=#FF0000>" + text + "</color>"; }

class BridgeFixture : public EngineFixture {
protected:
    using NativeBridge = VFramework::Bridge::NativeBridge;

    void SetUp() override {
        EngineFixture::SetUp();
        parlor_set_host_call(&TestHost::Call, &host);
    }
    void TearDown() override {
        parlor_set_host_call(nullptr, nullptr);
        Engine::UI::Reset();
        EngineFixture::TearDown();
    }
    // A fresh engine on `name` with the UI installed and the bridge made by its start-up hook.
    NativeBridge* StartOn(const std::string& name) {
        platform = name;
        NativeBridge::isSimulationMode = false;
        Restart();
        Engine::UI::Install();
        NativeBridge::InitializeOnLoad();
        bridge = NativeBridge::Instance();
        Mark();
        return bridge;
    }
    // Lines logged after the last Mark().
    void Mark() { mark = log.lines.size(); }
    std::vector<std::string> Logged() const {
        std::vector<std::string> out;
        for (size_t i = mark; i < log.lines.size(); ++i) out.push_back(log.lines[i].message);
        return out;
    }
    // Steps until `seconds` of real time have passed.
    void RunFor(double seconds) {
        double end = Engine::Time::realtimeSinceStartup() + seconds;
        while (Engine::Time::realtimeSinceStartup() + 1e-9 < end) Step();
    }
    void WriteScene(const std::string& name, const std::string& json) {
        std::ofstream(data() / "scenes" / (name + ".scene.json")) << json;
    }

    TestHost host;
    NativeBridge* bridge = nullptr;
    size_t mark = 0;
};

} // namespace Parlor::Testing
