#pragma once
// Render targets and the GPU side of textures.
//
// A RenderTexture is a colour (RGBA8) plus depth target drawn into by cameras
// and blits. Temporaries come from a pool: GetTemporary reuses a released
// target of the same size, ReleaseTemporary gives it back; a released one
// unused for a while is freed. The active target is where pixel reads read
// (null: the screen).
#include "engine/content/AssetKinds.h"

#include <string>

namespace Engine::Render {

class RenderTexture final : public Object {
public:
    RenderTexture(int width, int height, int depthBits = 24);
    ~RenderTexture() override;
    int width() const { return width_; }
    int height() const { return height_; }
    int depth() const { return depthBits_; }
    // Makes the GL objects (done on first use too). False on the null device.
    bool Create();
    void Release();
    bool IsCreated() const { return fbo_ != 0; }
    unsigned framebuffer();  // creates on demand
    unsigned colorTexture(); // creates on demand

    static RenderTexture* GetTemporary(int width, int height, int depthBits = 24);
    static void ReleaseTemporary(RenderTexture* texture);
    // Pool housekeeping, once a frame: frees released temporaries unused for
    // a number of frames.
    static void CollectTemporaries();
    // Temporaries alive (in use or pooled).
    static size_t TemporaryCount();

    static RenderTexture* active();
    static void SetActive(RenderTexture* target);

private:
    int width_, height_, depthBits_;
    unsigned fbo_ = 0, color_ = 0, depthRb_ = 0;
};

// The GL texture of a picture, uploaded on first use and again after its
// pixels change. 0 (and the error) when it is beyond the device's maximum
// size or there is no device.
unsigned TextureHandle(Texture2D* texture, std::string* error = nullptr);
// A 1x1 white texture for samplers a material leaves unset.
unsigned WhiteTexture();
// A 1x1 normal map that leaves normals as they are.
unsigned FlatNormalTexture();

// Reads the active target's pixels (rows top first, RGBA8). False with a
// clear error on the null device or for a rectangle outside the target.
bool ReadPixels(int x, int y, int width, int height, std::vector<uint8_t>& out, std::string& error);
// Reads the active target into the texture (its size becomes the rectangle's).
bool ReadPixels(Texture2D* into, int x, int y, int width, int height, std::string& error);

// Frees every GPU object the caches hold (device close).
void ReleaseGpuCaches();
// Drops cache entries of destroyed textures (once a frame).
void CollectGpuCaches();

} // namespace Engine::Render
