#pragma once
// The render step's internals, shared by cameras, blits and the frame hooks.
namespace Engine {
class Material;
}
namespace Engine::Render {
class Camera;
class RenderTexture;
} // namespace Engine::Render

#include "engine/core/Rect.h"

namespace Engine::Render::detail {

// Draws one camera into its target, with its image effects.
void RenderCamera(Camera* camera);
// Step 8: every enabled camera by depth into the screen or its target.
void RenderFrame();
// Draws `source` (a GL texture) into `destination` (null: the screen)
// through a material's pass, or a plain copy without one; into `viewport`
// (pixels of the destination) when given, else the whole destination.
void BlitTexture(unsigned source, RenderTexture* destination, Material* material, int pass,
                 const Rect* viewport = nullptr);
long long DrawCalls();
long long Frames();
// Frees the draw caches (meshes, programs' uniform tables, the blit quad).
void ReleaseFrameCaches();

} // namespace Engine::Render::detail
