#pragma once
// Private GL helpers of the render layer.
#include <epoxy/gl.h>

namespace Engine::Render::detail {

// An RGBA8 colour texture with a 24-bit depth/stencil renderbuffer, complete
// and bound. False when the driver refuses it.
bool MakeColorDepthTarget(int width, int height, GLuint& fbo, GLuint& color, GLuint& depth);

// Reads RGBA8 pixels of the bound read framebuffer, rows top first.
void ReadPixelsTopFirst(int x, int y, int width, int height, unsigned char* out);

} // namespace Engine::Render::detail
