#pragma once
// The UI system's entry points. Only the pieces the launcher and the host
// bridge use exist so far; the rest of the UI system grows on them:
//
//   Timers           real-time timers ticked once per frame (Timers.h)
//   GTween           tweens in game time, ticked after the timers (Tween.h);
//                    Transition (Transition.h) and TypingEffect (TypingEffect.h) ride on them
//   Stage            application-paused flag, deferred text rebuilds (Stage.h)
//   UIPackage        the registry of loaded UI packages (UIPackage.h)
//   UIConfig         defaults such as the font name (UIConfig.h)
//   UIObjectFactory  loader and package-item extensions (UIObjectFactory.h)
//
//   UIRoot           the stage root, windows, pointer and keyboard input (UIRoot.h)
//   DrawList         the frame's batched quads for the render layer (DrawList.h)
//
// Install() hooks the timer service and the tweens into the frame loop (step 6), the UI's
// input into step 2 (before the 3D click) and the UI hit test into the
// event system. Call it after Engine::Runtime::Start: the engine drops frame
// hooks at shutdown. The render layer calls Stage::BuildDrawList in step 8.
namespace Engine::UI {

// Adds the per-frame tick; calling it again replaces the earlier hook.
void Install();
// Removes the tick (the UI state stays as it is).
void Uninstall();
bool IsInstalled();
// Forgets every timer, deferred text, package, extension and setting (tests, restart).
void Reset();

} // namespace Engine::UI
