#pragma once
// The developer console: a small "X" button while closed, a window over the
// safe area with a toolbar of the console windows while open. Static: one
// console per application, driven by the launcher in the GUI pass.
#include "console/ConsoleAttribute.h"

#include <string>
#include <vector>

namespace Engine {
class Texture2D;
}

namespace VFramework::Console {

class DeveloperConsole {
public:
    // The module the framework's own console windows are registered in.
    static constexpr const char* FrameworkModule = "Parlor.Framework";
    // Registers the framework's windows (the game log, application details, resources).
    static void RegisterWindows();
    // Finds the windows of the framework module and of `assemblyName`, sorts and creates them.
    // A marked class that is no IConsoleWindow raises "class {0} must inherit from {1}.".
    static void Initialize(const std::string& assemblyName);
    static void Draw();
    static void DrawWindow(int windowID);
    // Releases the selected window.
    static void Release();

    static inline std::vector<WindowWrapper> _wrappers;
    static inline bool _visible = false;
    static inline int _showIndex = 0;
    static inline Engine::Texture2D* _bgTexture = nullptr;
    static inline std::vector<std::string> _toolbarTitles;
};

} // namespace VFramework::Console
