/*
 * Keeps one process-wide record of window size, dpi, safe area and display mode. The setters
 * overwrite it, and the getters read it, falling back to the window size where the device facts
 * are empty.
 */
#include "engine/core/Screen.h"

#include <algorithm>

namespace Engine {
namespace {

struct ScreenState {
    int width = 1280, height = 720;
    float dpi = 96;
    Rect safeArea; // empty: the whole screen
    Resolution display;
};

ScreenState& S() {
    static ScreenState s;
    return s;
}

} // namespace

int Screen::width() { return S().width; }
int Screen::height() { return S().height; }
float Screen::dpi() { return S().dpi; }

Rect Screen::safeArea() {
    const Rect& a = S().safeArea;
    // Built at call time, so the fallback follows later SetSize calls. One zero side is enough to
    // count as empty.
    return a.width != 0 && a.height != 0 ? a : Rect(0, 0, float(S().width), float(S().height));
}

Resolution Screen::currentResolution() {
    const Resolution& d = S().display;
    return d.width > 0 && d.height > 0 ? d : Resolution{S().width, S().height, d.refreshRate};
}

void Screen::SetSize(int width, int height) {
    S().width = std::max(width, 1);
    S().height = std::max(height, 1);
}

void Screen::SetDpi(float dpi) {
    // Zero, negative and NaN values leave the previous dpi in place.
    if (dpi > 0) S().dpi = dpi;
}

void Screen::SetSafeArea(const Rect& area) { S().safeArea = area; }
void Screen::SetCurrentResolution(const Resolution& resolution) { S().display = resolution; }
void Screen::Reset() { S() = ScreenState{}; }

} // namespace Engine
