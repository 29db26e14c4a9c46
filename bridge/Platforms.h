#pragma once
// How the bridge sorts platforms. Linux behaves like the other desktops.
#include "engine/core/Application.h"

#include <string>

namespace VFramework::Bridge::Platforms {

inline bool IsDesktopEditor(Engine::RuntimePlatform p) {
    using P = Engine::RuntimePlatform;
    return p == P::OSXEditor || p == P::WindowsEditor || p == P::LinuxEditor;
}
inline bool IsDesktopPlayer(Engine::RuntimePlatform p) {
    using P = Engine::RuntimePlatform;
    return p == P::OSXPlayer || p == P::WindowsPlayer || p == P::LinuxPlayer;
}
// Desktops have no host: the bridge answers itself.
inline bool IsSimulationPlatform(Engine::RuntimePlatform p) { return IsDesktopEditor(p) || IsDesktopPlayer(p); }

inline Engine::RuntimePlatform Current() { return Engine::Application::platform(); }
inline std::string CurrentName() { return Engine::PlatformName(Current()); }

} // namespace VFramework::Bridge::Platforms
