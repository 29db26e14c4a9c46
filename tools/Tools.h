#pragma once
// The preview and effect behaviours content attaches to its scene objects
// (PreviewCamera.h, SceneTools.h, PostEffects.h).
namespace VFramework::Tools {

// Registers CameraTest, camerafather, cameramain, effect_touzi, GameBGView,
// Bloom, BrightnessSaturationAndContrast and EdgeDetection (and their base
// PostEffectsBase) with the type registry, so glTF node extras attach them by
// name with their field values. Call it once the render layer has started
// (Engine::Render::Start); calling it again changes nothing.
void RegisterTypes();

} // namespace VFramework::Tools
