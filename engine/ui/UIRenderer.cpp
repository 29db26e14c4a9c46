// Submits the stage's draw list over the finished camera images: one GL draw
// per batch, each font's atlas pages uploaded as 8-bit coverage when their
// version moves.
#include "engine/ui/UIRenderer.h"

#include "engine/base/Debug.h"
#include "engine/core/Runtime.h"
#include "engine/render/Device.h"
#include "engine/render/Graphics.h"
#include "engine/render/Texture.h"
#include "engine/ui/DrawList.h"
#include "engine/ui/FontAtlas.h"
#include "engine/ui/Stage.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace Engine::UI {

namespace {

// Turns pixels with a top-left origin into clip space, flipping y. On an 800 by 600 screen, (0, 0)
// becomes (-1, 1) and (800, 600) becomes (1, -1).
constexpr const char* kVertex = R"(#version 330 core
layout(location = 0) in vec2 _Pos;
layout(location = 1) in vec2 _UV;
layout(location = 2) in vec4 _Color;
uniform vec2 _Screen;
out vec2 uv;
out vec4 color;
void main() {
    uv = _UV;
    color = _Color.abgr; // 0xRRGGBBAA read as little-endian bytes
    gl_Position = vec4(_Pos.x / _Screen.x * 2.0 - 1.0, 1.0 - _Pos.y / _Screen.y * 2.0, 0.0, 1.0);
})";

constexpr const char* kFragment = R"(#version 330 core
in vec2 uv;
in vec4 color;
uniform sampler2D _MainTex;
uniform int _Coverage; // 1: an atlas page, its red channel is the glyph's coverage
out vec4 fragColor;
void main() {
    vec4 t = texture(_MainTex, uv);
    fragColor = _Coverage == 1 ? vec4(color.rgb, color.a * t.r) : color * t;
})";

struct Page {
    GLuint texture = 0;
    uint64_t version = ~0ull;
};

// The uploaded pages of one font's atlas. An atlas that starts over, or a
// new one at a freed one's address, has another generation: all its pages
// are uploaded again.
struct AtlasPages {
    // Serves only as a lookup key and is never dereferenced, so an entry may outlive its atlas
    // until DropIdleAtlases removes it.
    const FontAtlas* atlas = nullptr;
    uint64_t generation = 0;
    long long lastFrame = 0; // the frame that last drew from it
    std::vector<Page> pages;
};

// Pages of atlases no frame drew from for this long are freed.
constexpr long long kIdleFrames = 600;

struct State {
    GLuint program = 0, vao = 0, vbo = 0, ibo = 0;
    GLint screen = -1, coverage = -1, mainTex = -1;
    std::vector<AtlasPages> atlases;
    long long frame = 0;
    DrawList list;
    Render::OverlayId overlay = 0;
    // Set when a shader does not compile, so Prepare gives up instead of compiling and logging
    // again each frame. ReleaseRenderer clears it with the rest.
    bool failed = false;
};

State& S() {
    static State s;
    return s;
}

GLuint Compile(GLenum kind, const char* source) {
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        Debug::LogError(std::string("UI drawing: the built-in UI shader does not compile: ") + log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

bool Prepare(State& s) {
    if (s.program || s.failed) return s.program != 0;
    GLuint vs = Compile(GL_VERTEX_SHADER, kVertex), fs = Compile(GL_FRAGMENT_SHADER, kFragment);
    if (!vs || !fs) return !(s.failed = true);
    s.program = glCreateProgram();
    glAttachShader(s.program, vs);
    glAttachShader(s.program, fs);
    glLinkProgram(s.program);
    // Attached shaders are only marked for deletion here and go when the program does.
    glDeleteShader(vs);
    glDeleteShader(fs);
    s.screen = glGetUniformLocation(s.program, "_Screen");
    s.coverage = glGetUniformLocation(s.program, "_Coverage");
    s.mainTex = glGetUniformLocation(s.program, "_MainTex");
    glGenVertexArrays(1, &s.vao);
    glGenBuffers(1, &s.vbo);
    glGenBuffers(1, &s.ibo);
    // The vertex array records the attribute layout and the index buffer binding, so a frame just
    // binds it again. It does not record the GL_ARRAY_BUFFER binding, which is why Draw binds the
    // vertex buffer itself.
    glBindVertexArray(s.vao);
    glBindBuffer(GL_ARRAY_BUFFER, s.vbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.ibo);
    const GLsizei stride = sizeof(DrawVertex);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, (void*)offsetof(DrawVertex, x));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, (void*)offsetof(DrawVertex, u));
    glEnableVertexAttribArray(2);
    // GL_TRUE scales bytes from 0..255 to 0..1. A colour of 0xFF8000FF arrives as about (1, 0,
    // 0.5, 1), and the shader's abgr swizzle restores red 1, green 0.5, blue 0, alpha 1.
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, (void*)offsetof(DrawVertex, rgba));
    glBindVertexArray(0);
    Runtime::AddShutdownHook(ReleaseRenderer); // before the device closes with the engine
    return true;
}

void FreePages(AtlasPages& a) {
    for (Page& p : a.pages)
        if (p.texture) glDeleteTextures(1, &p.texture);
    a.pages.clear();
}

// Adding an entry may move the others in the vector, so a reference from an earlier call must not
// be kept across this one.
AtlasPages& PagesOf(State& s, const FontAtlas* atlas) {
    auto it = std::find_if(s.atlases.begin(), s.atlases.end(), [&](const AtlasPages& a) { return a.atlas == atlas; });
    AtlasPages& a = it != s.atlases.end() ? *it : s.atlases.emplace_back(AtlasPages{atlas, atlas->generation(), 0, {}});
    if (a.generation != atlas->generation()) {
        a.generation = atlas->generation();
        // The textures stay allocated; resetting the versions makes PageTexture refill each one
        // when it is next drawn.
        for (Page& p : a.pages) p.version = ~0ull;
    }
    a.lastFrame = s.frame;
    return a;
}

// Frees the pages of atlases that went unused (a font no longer shown, or
// one reset away), so their textures do not pile up.
void DropIdleAtlases(State& s) {
    std::erase_if(s.atlases, [&](AtlasPages& a) {
        // Pages last used in frame 100 survive through frame 700 and are freed in frame 701.
        if (s.frame - a.lastFrame <= kIdleFrames) return false;
        FreePages(a);
        return true;
    });
}

// The GL texture of a page of a font's atlas, uploaded again when the atlas changed it.
GLuint PageTexture(State& s, const FontAtlas* atlas, int index) {
    if (!atlas || index >= atlas->pageCount()) return 0;
    AtlasPages& pages = PagesOf(s, atlas);
    // Grows to the highest page drawn so far; pages skipped over hold texture 0 until a batch
    // needs them.
    if (size_t(index) >= pages.pages.size()) pages.pages.resize(size_t(index) + 1);
    Page& page = pages.pages[size_t(index)];
    if (!page.texture) {
        glGenTextures(1, &page.texture);
        glBindTexture(GL_TEXTURE_2D, page.texture);
        // Only level 0 is uploaded, while GL's default minifying filter expects mipmaps and would
        // leave the texture incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glBindTexture(GL_TEXTURE_2D, page.texture);
    if (page.version != atlas->PageVersion(index)) {
        // Rows are tightly packed single bytes. The default alignment of 4 would expect padding
        // after rows whose width is not a multiple of four.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, FontAtlas::kPageSize, FontAtlas::kPageSize, 0, GL_RED, GL_UNSIGNED_BYTE,
                     atlas->Page(index).data());
        page.version = atlas->PageVersion(index);
    }
    return page.texture;
}

GLuint BatchTexture(State& s, const DrawTexture& t, bool& coverage) {
    // A negative page number marks a picture batch, which takes its texture from the handle
    // instead of an atlas.
    coverage = t.atlasPage >= 0;
    if (coverage) return PageTexture(s, t.atlas, t.atlasPage);
    auto* texture = dynamic_cast<Texture2D*>(t.texture.Get());
    return texture ? Render::TextureHandle(texture) : 0;
}

void SetState(State& s) {
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    // Alpha has its own source factor so that drawing over an opaque target keeps it opaque:
    // source alpha 0.5 over 1 gives 0.5 + 0.5 = 1, where GL_SRC_ALPHA would give 0.75.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(s.program);
    glUniform2f(s.screen, float(Render::Device::width()), float(Render::Device::height()));
    glUniform1i(s.mainTex, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(s.vao);
}

void Draw() {
    State& s = S();
    s.list.Clear();
    Stage::BuildDrawList(s.list);
    // Counts frames with an empty list too, so atlases also age while no UI is shown.
    ++s.frame;
    if (s.program) DropIdleAtlases(s);
    // GL objects are first made when there is something to draw.
    if (s.list.batches.empty() || !Prepare(s)) return;
    SetState(s);
    glBindBuffer(GL_ARRAY_BUFFER, s.vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(s.list.vertices.size() * sizeof(DrawVertex)), s.list.vertices.data(),
                 GL_STREAM_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(s.list.indices.size() * sizeof(uint32_t)), s.list.indices.data(),
                 GL_STREAM_DRAW);
    // With the depth test off, list order decides what covers what, so batches must not be
    // reordered.
    for (const DrawBatch& b : s.list.batches) {
        bool coverage = false;
        GLuint texture = BatchTexture(s, b.texture, coverage);
        if (!texture) continue; // a picture that cannot be drawn shows nothing
        glBindTexture(GL_TEXTURE_2D, texture);
        glUniform1i(s.coverage, coverage ? 1 : 0);
        // With an index buffer bound, the pointer argument is a byte offset: firstIndex 6 becomes
        // 24.
        glDrawElements(GL_TRIANGLES, GLsizei(b.indexCount), GL_UNSIGNED_INT,
                       (void*)(uintptr_t(b.firstIndex) * sizeof(uint32_t)));
    }
    glBindVertexArray(0);
    // The depth mask also governs depth clears, so leaving it off would stop a later glClear from
    // resetting the depth buffer.
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
}

} // namespace

void InstallRenderer() {
    State& s = S();
    // A second registration would draw the stage twice per frame.
    if (s.overlay) return;
    s.overlay = Render::AddOverlay(Draw);
}

void ReleaseRenderer() {
    State& s = S();
    // GL names are deleted only while a real device is open; otherwise they are just forgotten by
    // the reset below.
    if (s.program && Render::Device::IsOpen() && !Render::Device::IsNull()) {
        for (AtlasPages& a : s.atlases) FreePages(a);
        glDeleteProgram(s.program);
        glDeleteVertexArrays(1, &s.vao);
        glDeleteBuffers(1, &s.vbo);
        glDeleteBuffers(1, &s.ibo);
    }
    Render::OverlayId overlay = s.overlay;
    s = State{};
    s.overlay = overlay; // the overlay stays; it prepares again on the next device
}

} // namespace Engine::UI
