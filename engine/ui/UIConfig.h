#pragma once
// UI system defaults, set by the application before any UI is made.
#include <string>

namespace Engine::UI {

struct UIConfig {
    // Font of text fields that name none.
    static inline std::string defaultFont;
    // When on, disposing a UI package (or unloading its assets) also unloads
    // the asset bundle it came from. Off leaves bundles to their owner.
    static inline bool unloadBundleOnDispose = true;

    static void Reset() {
        defaultFont.clear();
        unloadBundleOnDispose = true;
    }
};

} // namespace Engine::UI
