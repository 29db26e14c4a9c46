#pragma once
// A headless engine with the GL device on a small screen, and helpers that
// build scenes in code and read their pixels back.
#include "engine/content/AssetKinds.h"
#include "engine/core/GameObject.h"
#include "engine/render/Camera.h"
#include "engine/render/Graphics.h"
#include "engine/render/Texture.h"
#include "support/EngineFixture.h"

#include <cstdint>
#include <cstdlib>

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

class RenderFixture : public EngineFixture {
protected:
    static constexpr int W = 64, H = 48;
    void SetUp() override {
        EngineFixture::SetUp();
        Engine::Render::Start({Engine::Render::DeviceMode::Headless, W, H});
        ASSERT_FALSE(Engine::Render::Device::IsNull()) << "no headless GL context on this machine";
    }

    // An orthographic "Main Camera" at z = -10 looking along +z, two units high.
    Engine::Render::Camera* MakeCamera(Engine::Vector4 background = {0, 0, 0, 1}) {
        auto* go = Engine::GameObject::Create("Main Camera");
        go->transform()->SetPosition({0, 0, -10});
        auto* cam = go->AddComponent<Engine::Render::Camera>();
        cam->orthographic = true;
        cam->orthographicSize = 1;
        cam->backgroundColor = background;
        return cam;
    }

    // A square of `size` in the xy plane, facing -z (the camera).
    static Engine::Mesh* Quad(float size = 1) {
        auto* m = Engine::ObjectTable::Adopt(std::make_unique<Engine::Mesh>("Quad"));
        float h = size / 2;
        m->vertices = {{-h, -h, 0}, {-h, h, 0}, {h, h, 0}, {h, -h, 0}};
        m->normals.assign(4, {0, 0, -1});
        m->uv = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        m->indices = {0, 1, 2, 0, 2, 3};
        m->subMeshes = {{0, 6, 0}};
        return m;
    }

    static Engine::Material* MakeMaterial(const std::string& shader, Engine::Vector4 color) {
        auto* m = Engine::ObjectTable::Adopt(std::make_unique<Engine::Material>("Mat", shader));
        m->SetColor("_Color", color);
        return m;
    }

    Engine::GameObject* MakeQuad(Engine::Material* material, Engine::Vector3 position = {0, 0, 0}, float size = 1) {
        auto* go = Engine::GameObject::Create("Quad");
        go->transform()->SetPosition(position);
        go->AddComponent<Engine::MeshFilter>()->mesh = Quad(size);
        go->AddComponent<Engine::MeshRenderer>()->materials = {Engine::Ref<Engine::Material>(material)};
        return go;
    }

    // Renders one frame and keeps the screen's pixels.
    void Frame() {
        Step();
        std::string error;
        int w = 0, h = 0;
        ASSERT_TRUE(Engine::Render::Screenshot::ReadScreen(pixels, w, h, error)) << error;
    }

    // Writes the kept pixels to a PNG when PARLOR_PICTURE_DIR is set, to look at them.
    void KeepPicture(const std::string& name) const {
        if (const char* dir = std::getenv("PARLOR_PICTURE_DIR")) {
            std::string error;
            EXPECT_TRUE(Engine::Render::WritePng(std::string(dir) + "/" + name, pixels.data(), W, H, error)) << error;
        }
    }

    // x from the left, y from the bottom (screen points).
    Rgba At(int x, int y) const { return PixelOf(pixels, x, y); }
    static Rgba PixelOf(const std::vector<uint8_t>& picture, int x, int y) {
        const uint8_t* p = &picture[(size_t(H - 1 - y) * W + size_t(x)) * 4];
        return {p[0], p[1], p[2], p[3]};
    }

    std::vector<uint8_t> pixels;
};

} // namespace Parlor::Testing
