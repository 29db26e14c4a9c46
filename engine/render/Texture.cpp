/*
 * Keeps the GL objects behind render targets and pictures, and rebuilds or frees them as their
 * owners change or die. One shared state, reached through T(), holds the pool of temporary
 * targets, the active target, the uploaded pictures and two one-pixel fallback textures. A target
 * gets its GL objects on the first request for its framebuffer or colour texture, while a picture
 * is uploaded when TextureHandle finds no current copy. Pixel reads follow the active target and
 * flip rows on the way out, as uploads do on the way in. ReleaseGpuCaches has to run while the
 * device is still open, or the ids are only forgotten.
 */
#include "engine/render/Texture.h"

#include "engine/base/Debug.h"
#include "engine/render/Device.h"
#include "engine/render/detail/Gl.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace Engine::Render {

// ---- GL helpers ---------------------------------------------------------------

bool detail::MakeColorDepthTarget(int width, int height, GLuint& fbo, GLuint& color, GLuint& depth) {
    glGenTextures(1, &color);
    glBindTexture(GL_TEXTURE_2D, color);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
    // Depth and stencil share one renderbuffer, so a single attachment serves both. Everything
    // stays bound on return, whether complete or not, and the caller must rebind the framebuffer
    // it wants.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void detail::ReadPixelsTopFirst(int x, int y, int width, int height, unsigned char* out) {
    // Packs rows without padding, so that each starts exactly width * 4 bytes after the last,
    // which the swap below relies on.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out);
    // GL rows run bottom up; pictures here run top down.
    size_t row = size_t(width) * 4;
    std::vector<unsigned char> tmp(row);
    // Swaps rows from both ends towards the middle, in place with one spare row. With height 3,
    // rows 0 and 2 change places and row 1 stays; with height 1 nothing moves.
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        std::memcpy(tmp.data(), out + size_t(top) * row, row);
        std::memcpy(out + size_t(top) * row, out + size_t(bottom) * row, row);
        std::memcpy(out + size_t(bottom) * row, tmp.data(), row);
    }
}

// ---- RenderTexture ----------------------------------------------------------------

namespace {

struct PooledTarget {
    Ref<RenderTexture> texture;
    bool inUse = false;
    // Counts CollectTemporaries calls while the target is free; GetTemporary sets it back to 0.
    int idleFrames = 0;
};

// The references here can go empty when their object is destroyed elsewhere, so users test them
// before use.
struct TextureState {
    std::vector<PooledTarget> pool;
    Ref<RenderTexture> active;
    struct Uploaded {
        // Checked as well as the id key, so an entry counts only for the very object it was made
        // from.
        Ref<Texture2D> texture;
        GLuint id = 0;
        uint32_t version = 0;
        bool refused = false; // the device would not make it: not tried again until the pixels change
    };
    std::unordered_map<int, Uploaded> uploads; // by instance id
    GLuint white = 0;
    GLuint flatNormal = 0; // what an unset normal map reads
};

TextureState& T() {
    static TextureState t;
    return t;
}

constexpr int kIdleFramesBeforeFree = 30;

} // namespace

RenderTexture::RenderTexture(int width, int height, int depthBits)
    : Object("RenderTexture"), width_(std::max(1, width)), height_(std::max(1, height)), depthBits_(depthBits) {}

RenderTexture::~RenderTexture() { Release(); }

bool RenderTexture::Create() {
    if (fbo_) return true;
    if (Device::IsNull() || !Device::IsOpen()) return false;
    GLuint fbo = 0, color = 0, depth = 0;
    bool ok = detail::MakeColorDepthTarget(width_, height_, fbo, color, depth);
    fbo_ = fbo, color_ = color, depthRb_ = depth;
    // Making the target left its framebuffer bound, so the screen's is bound again here. Code that
    // wants to draw into the new target must bind it after Create, not before.
    glBindFramebuffer(GL_FRAMEBUFFER, Device::ScreenFramebuffer());
    if (!ok)
        Debug::LogError("RenderTexture " + std::to_string(width_) + "x" + std::to_string(height_) +
                        " is not complete on this device.");
    return ok;
}

void RenderTexture::Release() {
    if (!fbo_) return;
    if (Device::IsOpen() && !Device::IsNull()) {
        GLuint fbo = fbo_, color = color_, depth = depthRb_;
        glDeleteFramebuffers(1, &fbo);
        glDeleteTextures(1, &color);
        glDeleteRenderbuffers(1, &depth);
    }
    // The ids are cleared even when the device is already gone, so a later Create starts afresh
    // and a second Release does nothing.
    fbo_ = color_ = depthRb_ = 0;
}

unsigned RenderTexture::framebuffer() {
    Create();
    return fbo_;
}

unsigned RenderTexture::colorTexture() {
    Create();
    return color_;
}

RenderTexture* RenderTexture::GetTemporary(int width, int height, int depthBits) {
    for (auto& p : T().pool) {
        RenderTexture* rt = p.texture.Get();
        // Size and depth must match exactly: a free 256x256 target does not serve a request for
        // 256x128.
        if (rt && !p.inUse && rt->width() == width && rt->height() == height && rt->depth() == depthBits) {
            p.inUse = true;
            p.idleFrames = 0;
            return rt;
        }
    }
    // The object table owns the new target and the pool only refers to it. No GL object exists
    // until its framebuffer or colour texture is asked for.
    auto* rt = ObjectTable::Adopt(std::make_unique<RenderTexture>(width, height, depthBits));
    rt->SetName("TempBuffer " + std::to_string(T().pool.size()));
    T().pool.push_back({Ref<RenderTexture>(rt), true, 0});
    return rt;
}

void RenderTexture::ReleaseTemporary(RenderTexture* texture) {
    for (auto& p : T().pool)
        if (p.texture.Get() == texture && texture) p.inUse = false;
}

void RenderTexture::CollectTemporaries() {
    auto& pool = T().pool;
    for (auto& p : pool)
        if (!p.inUse && ++p.idleFrames > kIdleFramesBeforeFree)
            if (RenderTexture* rt = p.texture.Get()) DestroyImmediate(rt);
    // Runs after the loop so that the pool is not changed while it is walked. It also drops
    // entries whose target was destroyed by other code.
    std::erase_if(pool, [](const PooledTarget& p) { return !p.texture; });
}

size_t RenderTexture::TemporaryCount() {
    return size_t(std::count_if(T().pool.begin(), T().pool.end(), [](auto& p) { return bool(p.texture); }));
}

RenderTexture* RenderTexture::active() { return T().active.Get(); }

void RenderTexture::SetActive(RenderTexture* target) {
    T().active = Ref<RenderTexture>(target);
    if (Device::IsNull() || !Device::IsOpen()) return;
    // Asking for the framebuffer may create it, which binds the screen; the argument is evaluated
    // first, so the target still ends up bound.
    glBindFramebuffer(GL_FRAMEBUFFER, target ? target->framebuffer() : Device::ScreenFramebuffer());
}

// ---- Texture uploads -------------------------------------------------------------

namespace {

// Zero stands for a setting that was not given, which works because none of the GL filter and wrap
// constants used here is zero.
GLint Or(int value, GLint fallback) { return value ? GLint(value) : fallback; }

// The GL form of a format: internal format, and for the one-channel ones
// which RGBA8 channel is kept.
struct GlFormat {
    GLenum internal;
    int channel = -1; // -1: all four uploaded as RGBA
};

GlFormat GlFormatOf(TextureFormat f) {
    switch (f) {
    case TextureFormat::Alpha8: return {GL_R8, 3};
    case TextureFormat::R8: return {GL_R8, 0};
    case TextureFormat::RGB24: return {GL_RGB8};
    case TextureFormat::RGBAHalf: return {GL_RGBA16F};
    case TextureFormat::RGBAFloat: return {GL_RGBA32F};
    case TextureFormat::RGBA32: break;
    }
    return {GL_RGBA8};
}

// Rows bottom first (GL's v = 0), one channel or all four.
std::vector<uint8_t> UploadBytes(const Texture2D& t, int channel) {
    // The source always has four bytes a pixel. A 2x2 picture gives 16 bytes with all channels or
    // 4 with one, and its source row 0 lands in output row 1.
    const size_t w = size_t(t.width()), h = size_t(t.height()), bpp = channel < 0 ? 4 : 1;
    std::vector<uint8_t> out(w * h * bpp);
    for (size_t y = 0; y < h; ++y) {
        const uint8_t* src = &t.pixels()[y * w * 4];
        uint8_t* dst = &out[(h - 1 - y) * w * bpp];
        if (channel < 0)
            std::memcpy(dst, src, w * 4);
        else
            for (size_t x = 0; x < w; ++x) dst[x] = src[x * 4 + size_t(channel)];
    }
    return out;
}

GLuint Upload(const Texture2D& t) {
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    // One-channel rows are packed tightly: a row 3 pixels wide is 3 bytes, and GL's default
    // alignment of 4 would skip a byte after it.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const GlFormat f = GlFormatOf(t.format());
    const std::vector<uint8_t> bytes = UploadBytes(t, f.channel);
    // Earlier errors are not this upload's (bounded: a lost context may keep reporting).
    for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) continue;
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(f.internal), t.width(), t.height(), 0, f.channel < 0 ? GL_RGBA : GL_RED,
                 GL_UNSIGNED_BYTE, bytes.data());
    if (GLenum e = glGetError(); e != GL_NO_ERROR) {
        Debug::LogError("Texture '" + t.name() + "': this device cannot make a " + TextureFormatName(int(t.format())) +
                        " texture (GL error " + std::to_string(e) + "); it is not drawn.");
        glDeleteTextures(1, &id);
        return 0;
    }
    if (t.format() == TextureFormat::Alpha8) {
        // The alpha was stored in the red channel, so sampling is rerouted to give (0, 0, 0,
        // alpha).
        const GLint swizzle[4] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    }
    GLint minFilter = Or(t.minFilter, t.mipChain() ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    // A filter that needs mip levels would leave a texture with only level 0 incomplete, so
    // anything but nearest falls back to linear.
    if (!t.mipChain() && minFilter != GL_NEAREST) minFilter = GL_LINEAR; // no levels to choose from
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, Or(t.magFilter, GL_LINEAR));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, Or(t.wrapS, GL_REPEAT));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, Or(t.wrapT, GL_REPEAT));
    if (minFilter != GL_LINEAR && minFilter != GL_NEAREST) glGenerateMipmap(GL_TEXTURE_2D);
    return id;
}

} // namespace

unsigned TextureHandle(Texture2D* texture, std::string* error) {
    if (!texture || Device::IsNull() || !Device::IsOpen()) return 0;
    auto& u = T().uploads[texture->GetInstanceID()];
    // A hit needs the same object and the same pixel version. A refused picture also stops here
    // and gives 0, which saves trying the upload again each time it is drawn.
    if ((u.id || u.refused) && u.version == texture->version() && u.texture.Get() == texture) return u.id;
    int max = Device::Info().maxTextureSize;
    if (texture->width() <= 0 || texture->height() <= 0 || texture->width() > max || texture->height() > max ||
        texture->pixels().size() < size_t(texture->width()) * size_t(texture->height()) * 4) {
        std::string message = "Texture '" + texture->name() + "' is " + std::to_string(texture->width()) + "x" +
                              std::to_string(texture->height()) + "; this device takes at most " + std::to_string(max) +
                              "x" + std::to_string(max) + ". It is not drawn.";
        if (error) *error = message;
        if (u.version != texture->version() + 1 || !u.texture) Debug::LogError(message); // once per picture
        u.texture = Ref<Texture2D>(texture);
        u.version = texture->version() + 1;
        return 0;
    }
    // New pixels get a new GL texture, so a handle kept by a caller from before the change is no
    // longer valid; ask again for each use.
    if (u.id) glDeleteTextures(1, &u.id);
    u.texture = Ref<Texture2D>(texture);
    u.id = Upload(*texture);
    u.version = texture->version();
    u.refused = u.id == 0;
    if (u.refused && error) *error = "Texture '" + texture->name() + "' could not be made on this device.";
    return u.id;
}

namespace {
unsigned OnePixel(GLuint& id, const uint8_t (&rgba)[4]) {
    if (Device::IsNull() || !Device::IsOpen()) return 0;
    if (!id) {
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        // The default minifying filter expects mip levels, and this texture has only level 0.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    return id;
}
} // namespace

unsigned WhiteTexture() { return OnePixel(T().white, {255, 255, 255, 255}); }
// The standard shader maps a byte b to b / 255 * 2 - 1, so 128 gives about 0.004 and 255 gives 1:
// nearly straight along the surface normal.
unsigned FlatNormalTexture() { return OnePixel(T().flatNormal, {128, 128, 255, 255}); }

bool ReadPixels(int x, int y, int width, int height, std::vector<uint8_t>& out, std::string& error) {
    if (Device::IsNull() || !Device::IsOpen()) {
        error = "ReadPixels: there is no GL device (rendering is off), so there are no pixels to read.";
        return false;
    }
    RenderTexture* target = RenderTexture::active();
    int tw = target ? target->width() : Device::width(), th = target ? target->height() : Device::height();
    // The far edges may touch the target's: in a 100 pixel wide target, x = 90 with width 10
    // passes and width 11 fails. The output is not resized until this passes.
    if (width <= 0 || height <= 0 || x < 0 || y < 0 || x + width > tw || y + height > th) {
        error = "ReadPixels: the rectangle " + std::to_string(x) + "," + std::to_string(y) + " " +
                std::to_string(width) + "x" + std::to_string(height) + " lies outside the " + std::to_string(tw) + "x" +
                std::to_string(th) + " target.";
        return false;
    }
    out.resize(size_t(width) * size_t(height) * 4);
    GLint bound = 0;
    // Saved before the target's framebuffer is asked for, since creating it would change the
    // binding that is restored below.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    glBindFramebuffer(GL_FRAMEBUFFER, target ? target->framebuffer() : Device::ScreenFramebuffer());
    // x, y count from the bottom-left corner, as screen points do.
    detail::ReadPixelsTopFirst(x, y, width, height, out.data());
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(bound));
    return true;
}

bool ReadPixels(Texture2D* into, int x, int y, int width, int height, std::string& error) {
    std::vector<uint8_t> pixels;
    if (!into) {
        error = "ReadPixels: no texture to read into.";
        return false;
    }
    // The pixels go to a local buffer first, so a failed read leaves the texture as it was.
    if (!ReadPixels(x, y, width, height, pixels, error)) return false;
    into->SetPixels(width, height, std::move(pixels));
    return true;
}

void ReleaseGpuCaches() {
    auto& t = T();
    for (auto& p : t.pool)
        if (RenderTexture* rt = p.texture.Get()) rt->Release();
    t.pool.clear();
    t.active = nullptr;
    if (Device::IsOpen() && !Device::IsNull()) {
        for (auto& [id, u] : t.uploads)
            if (u.id) glDeleteTextures(1, &u.id);
        if (t.white) glDeleteTextures(1, &t.white);
        if (t.flatNormal) glDeleteTextures(1, &t.flatNormal);
    }
    t.uploads.clear();
    // Zero ids make OnePixel build its textures again if a device is opened later.
    t.white = 0;
    t.flatNormal = 0;
}

void CollectGpuCaches() {
    auto& uploads = T().uploads;
    for (auto it = uploads.begin(); it != uploads.end();) {
        if (!it->second.texture) {
            if (it->second.id) glDeleteTextures(1, &it->second.id);
            // Erasing gives the next entry, so the iterator advances only in the other branch.
            it = uploads.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace Engine::Render
