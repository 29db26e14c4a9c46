// Textures in a format: what each format's GPU copy really is, and what it
// shows when drawn.
#include "RenderFixture.h"

#include <epoxy/gl.h>

using namespace Engine;
using Parlor::Testing::RenderFixture;
using Parlor::Testing::Rgba;

namespace {

class TextureFormats : public RenderFixture {};

TEST_F(TextureFormats, EachFormatIsMadeAsItsOwnGpuFormatAndDrawsItsChannels) {
    MakeCamera();
    // White and unlit, the material leaves the texture's own colours unchanged on screen.
    auto* go = MakeQuad(MakeMaterial("Unlit", {1, 1, 1, 1}));
    Material* m = go->GetComponent<MeshRenderer>()->sharedMaterial();
    // R8 and Alpha8 share GL_R8, so only the drawn pixel tells them apart: 200 in red against
    // black.
    const struct {
        TextureFormat format;
        bool mipChain;
        GLint internal;
        Rgba shown;
    } cases[] = {
        {TextureFormat::RGBA32, true, GL_RGBA8, {200, 100, 50, 255}},
        {TextureFormat::RGB24, false, GL_RGB8, {200, 100, 50, 255}},
        {TextureFormat::R8, true, GL_R8, {200, 0, 0, 255}},
        {TextureFormat::Alpha8, false, GL_R8, {0, 0, 0, 255}}, // (0, 0, 0, a) times white
        {TextureFormat::RGBAHalf, true, GL_RGBA16F, {200, 100, 50, 255}},
        {TextureFormat::RGBAFloat, false, GL_RGBA32F, {200, 100, 50, 255}},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> pixels;
        // Every texel is the same, so filtering and the choice of mip level can't alter the
        // expected colour.
        for (int i = 0; i < 4 * 4; ++i) pixels.insert(pixels.end(), {200, 100, 50, 128});
        auto* tex = ObjectTable::Adopt(std::make_unique<Texture2D>("t", 4, 4, pixels, c.format, c.mipChain));
        // A full chain for 4 by 4 has three levels: 4, 2 and 1.
        EXPECT_EQ(tex->mipmapCount(), c.mipChain ? 3 : 1);
        m->SetTexture("_MainTex", tex);
        Frame();
        const char* name = TextureFormatName(int(c.format));
        // In OpenGL a texture lacking levels its filter needs samples as black, so this also
        // checks the formats made without mipmaps.
        EXPECT_TRUE(At(32, 24).Near(c.shown))
            << name << " shows " << At(32, 24) << (c.mipChain ? "" : " without mipmaps");

        std::string error;
        const unsigned id = Render::TextureHandle(tex, &error);
        // Stop on 0, since binding it would make the query below read the default texture instead.
        ASSERT_NE(id, 0u) << name << ": " << error;
        GLint internal = 0;
        glBindTexture(GL_TEXTURE_2D, id);
        // The query reads whichever texture is bound, so the bind has to come first.
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
        EXPECT_EQ(internal, c.internal) << name;
    }
    // The name is null for a format outside the supported set, so check it before printing.
    EXPECT_EQ(TextureFormatName(12), nullptr) << "a compressed format is none we make";
}

} // namespace
