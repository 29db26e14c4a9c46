#pragma once
// A headless engine with the GL device on a small screen, and helpers that
// build scenes in code and read their pixels back.
#include "engine/content/AssetKinds.h"
#include "engine/core/GameObject.h"
#include "engine/render/Camera.h"
#include "engine/render/Graphics.h"
#include "engine/render/Texture.h"
#include "support/EngineFixture.h"
#include "support/Pictures.h"

#include <cstdint>

namespace Parlor::Testing {

class RenderFixture : public EngineFixture {
protected:
    static constexpr int W = 64, H = 48;
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_TRUE(StartHeadless(W, H));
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
        Picture screen = ReadScreen();
        ASSERT_FALSE(screen.rgba.empty());
        pixels = std::move(screen.rgba);
    }

    // Writes the kept pixels to a PNG when PARLOR_PICTURE_DIR is set, to look at them.
    void KeepPicture(const std::string& name) const { Parlor::Testing::KeepPicture({W, H, -1, pixels}, name); }

    // x from the left, y from the bottom (screen points).
    Rgba At(int x, int y) const { return PixelOf(pixels, x, y); }
    static Rgba PixelOf(const std::vector<uint8_t>& picture, int x, int y) {
        const uint8_t* p = &picture[(size_t(H - 1 - y) * W + size_t(x)) * 4];
        return {p[0], p[1], p[2], p[3]};
    }

    std::vector<uint8_t> pixels;
};

} // namespace Parlor::Testing
