#pragma once
// A headless screen with an unlit quad of a known colour before a black
// background, the simulation bridge, and a PNG reader for the written files.
#include "bridge/NativeBridge.h"
#include "engine/render/RenderFixture.h"
#include "engine/ui/UI.h"

#include <spng.h>

#include <fstream>
#include <iterator>

namespace Parlor::Testing {

struct DecodedPng {
    int width = 0, height = 0;
    int colorType = -1;        // SPNG_COLOR_TYPE_*
    std::vector<uint8_t> rgba; // rows top first
    // x from the left, y from the top.
    Rgba At(int x, int y) const {
        const uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

inline DecodedPng ReadPng(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    DecodedPng out;
    std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
    spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size());
    spng_ihdr ihdr = {};
    if (spng_get_ihdr(ctx.get(), &ihdr)) return out;
    size_t size = 0;
    spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size);
    out.rgba.resize(size);
    if (spng_decode_image(ctx.get(), out.rgba.data(), size, SPNG_FMT_RGBA8, 0)) return {};
    out.width = int(ihdr.width);
    out.height = int(ihdr.height);
    out.colorType = ihdr.color_type;
    return out;
}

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
