#pragma once
// Picture tests: the headless GL device, the screen read back, PNG files
// decoded, and pictures kept as PNGs to look at.
#include "engine/render/Device.h"
#include "engine/render/Graphics.h"

#include <gtest/gtest.h>
#include <spng.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace Parlor::Testing {

struct Rgba {
    int r, g, b, a;
    bool Near(const Rgba& o, int tolerance = 3) const {
        return std::abs(r - o.r) <= tolerance && std::abs(g - o.g) <= tolerance && std::abs(b - o.b) <= tolerance;
    }
};
inline std::ostream& operator<<(std::ostream& os, const Rgba& c) {
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

// RGBA8 pixels, rows top first, as the screen and PNG files give them.
struct Picture {
    int width = 0, height = 0;
    int colorType = -1; // a decoded PNG's SPNG_COLOR_TYPE_*
    std::vector<uint8_t> rgba;
    // x from the left, y from the top.
    Rgba At(int x, int y) const {
        const uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

// Starts the device headless on a `width`×`height` screen; fails the
// assertion where the machine gives no GL context.
inline ::testing::AssertionResult StartHeadless(int width, int height) {
    Engine::Render::Start({Engine::Render::DeviceMode::Headless, width, height});
    if (Engine::Render::Device::IsNull())
        return ::testing::AssertionFailure() << "no headless GL context on this machine";
    return ::testing::AssertionSuccess();
}

// The screen's pixels now (empty, and a failed expectation, on the null device).
inline Picture ReadScreen() {
    Picture p;
    std::string error;
    EXPECT_TRUE(Engine::Render::Screenshot::ReadScreen(p.rgba, p.width, p.height, error)) << error;
    return p;
}

// Writes the picture as `name` into PARLOR_PICTURE_DIR when it is set, to look at it.
inline void KeepPicture(const Picture& p, const std::string& name) {
    if (const char* dir = std::getenv("PARLOR_PICTURE_DIR")) {
        std::string error;
        EXPECT_TRUE(Engine::Render::WritePng((std::filesystem::path(dir) / name).string(), p.rgba.data(), p.width,
                                             p.height, error))
            << error;
    }
}

// A PNG file decoded to RGBA8 (empty when it cannot be read).
inline Picture ReadPng(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    Picture out;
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

} // namespace Parlor::Testing
