#pragma once
// The screen the game draws to. The window or device layer sets it (window
// size, display facts); scripts and layout read it. Pixel coordinates have
// their origin at the bottom-left corner, y up, as pointer positions do.
#include "engine/core/Rect.h"

namespace Engine {

struct Resolution {
    int width = 0;
    int height = 0;
    int refreshRate = 0; // Hz; 0 when unknown
    bool operator==(const Resolution&) const = default;
};

class Screen {
public:
    static int width();
    static int height();
    static float dpi();
    // The part of the screen not covered by notches or rounded corners; the
    // whole screen unless the device says otherwise.
    static Rect safeArea();
    // The display's own mode (the desktop's size when windowed).
    static Resolution currentResolution();

    // Set by the window or device layer. Sizes below 1 are taken as 1.
    static void SetSize(int width, int height);
    static void SetDpi(float dpi);
    // An empty rectangle returns to "the whole screen".
    static void SetSafeArea(const Rect& area);
    static void SetCurrentResolution(const Resolution& resolution);
    // Back to 1280 x 720 at 96 dpi with no device facts (tests).
    static void Reset();
};

} // namespace Engine
