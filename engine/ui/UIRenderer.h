#pragma once
// The UI stage on the screen: after the cameras and their image effects,
// before the GUI pass, one draw per batch of the stage's draw list.
namespace Engine::UI {

// Adds the stage to the render step (once per process; harmless again).
void InstallRenderer();
// Frees the GL objects (the device is closing); the next frame prepares anew.
void ReleaseRenderer();

} // namespace Engine::UI
