#pragma once
// Wires the game's layers into the engine's start-up: call once, before
// Engine::Runtime::Start. When the application starts it registers the
// classes scenes name, installs the per-frame services (content loads, web
// client, UI timers), readies the version registry and makes its Updater;
// after the first scene has loaded it makes the "nativeBridge" object.
namespace VFramework {

void RegisterGameServices();

} // namespace VFramework
