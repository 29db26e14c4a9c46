#pragma once
// A headless screen with an unlit quad of a known colour before a black
// background, and the simulation bridge.
#include "bridge/NativeBridge.h"
#include "engine/render/RenderFixture.h"
#include "engine/ui/UI.h"

namespace Parlor::Testing {

class CaptureFixture : public RenderFixture {
protected:
    static constexpr Rgba kGreen{0, 255, 0, 255}, kBlack{0, 0, 0, 255}, kRed{255, 0, 0, 255};

    void SetUp() override {
        RenderFixture::SetUp();
        MakeCamera({0, 0, 0, 1});
        // One unit wide in a view two units high: the middle half of the height.
        MakeQuad(MakeMaterial("Unlit", {0, 1, 0, 1}));
        // A red mark up and to the left shows the picture is not mirrored or upside down.
        MakeQuad(MakeMaterial("Unlit", {1, 0, 0, 1}), {-1.0f, 0.7f, 0}, 0.4f);
    }
    void TearDown() override {
        Engine::UI::Reset();
        RenderFixture::TearDown();
    }
    // The bridge object in simulation mode, as the desktop player has it.
    VFramework::Bridge::NativeBridge* SimulationBridge() {
        VFramework::Bridge::NativeBridge::isSimulationMode = true;
        Engine::UI::Install();
        VFramework::Bridge::NativeBridge::InitializeOnLoad();
        return VFramework::Bridge::NativeBridge::Instance();
    }
    std::filesystem::path persistent() const { return temp / "persistent"; }
    // Index of the first log line containing `text` (-1: none).
    int LineOf(const std::string& text) const {
        for (size_t i = 0; i < log.lines.size(); ++i)
            if (log.lines[i].message.find(text) != std::string::npos) return int(i);
        return -1;
    }
};

} // namespace Parlor::Testing
