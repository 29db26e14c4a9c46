#pragma once
// The effects layer's frame contract. Particle systems (ParticleSystem.h)
// and trails (TrailRenderer.h) advance in frame step 6b
// (FramePhase::Animation), after the animators posed their objects, by the
// frame's game delta; only those enabled on an active object advance. They
// draw in the render step through Render::DynamicRenderer, in the
// transparent queue.
//
//   Engine::Fx::Install();   // at start-up: component types and the frame step
#include "engine/content/AssetKinds.h"

namespace Engine::Fx {

class ParticleSystem;
class TrailRenderer;

// Registers ParticleSystem, ParticleSystemRenderer and TrailRenderer with the
// type registry and hooks the frame step. Calling it again is harmless.
void Install();
// Advances every live system and trail by `deltaTime` game seconds.
void Step(float deltaTime);

// Built-in particle shaders (unlit, vertex colour times "_Color" times
// "_MainTex", no depth writes): alpha-blended and additive.
inline constexpr const char* kAlphaShader = "Particles/Alpha Blended";
inline constexpr const char* kAdditiveShader = "Particles/Additive";
// Makes the built-in shaders findable by name (again after a device restart).
void EnsureShaders();
// True for no material or one drawn by a built-in particle shader (which
// turn quads and ribbons to the camera themselves).
bool UsesParticleShader(const Material* material);
// Shared default materials: the particles' (alpha, soft round dot) and the trails' (alpha, white).
Material* DefaultParticleMaterial();
Material* DefaultTrailMaterial();
// The built-in soft round dot (white, alpha falling off to the rim).
Texture2D* SoftDot();

namespace detail {
// The frame step's lists (the components' constructors and destructors keep them).
void Track(ParticleSystem* system);
void Track(TrailRenderer* trail);
} // namespace detail

} // namespace Engine::Fx
