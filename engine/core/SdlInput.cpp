/*
 * Turns SDL events into calls on Input, Screen and Runtime. HandleSdlEvent offers an event to the
 * mouse, finger, key and window handlers in turn until one claims it. Positions are flipped and
 * scaled with the size Screen holds at that moment, so the window's size has to reach Screen
 * before pointer events are translated. The remaining functions pass window facts, the text input
 * rectangle and the clipboard between SDL and the engine.
 */
#include "engine/core/SdlInput.h"

#include "engine/core/Input.h"
#include "engine/core/Runtime.h"
#include "engine/core/Screen.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace Engine {
namespace {

struct KeyRow {
    SDL_Keycode code;
    const char* name;
};

// SdlKeyName searches this table first. Space and delete need rows because their codes, 32 and
// 127, lie just outside the printable range it falls back on.
constexpr KeyRow kKeys[] = {
    {SDLK_SPACE, "space"},
    {SDLK_RETURN, "return"},
    {SDLK_ESCAPE, "escape"},
    {SDLK_BACKSPACE, "backspace"},
    {SDLK_TAB, "tab"},
    {SDLK_DELETE, "delete"},
    {SDLK_INSERT, "insert"},
    {SDLK_HOME, "home"},
    {SDLK_END, "end"},
    {SDLK_PAGEUP, "page up"},
    {SDLK_PAGEDOWN, "page down"},
    {SDLK_UP, "up"},
    {SDLK_DOWN, "down"},
    {SDLK_LEFT, "left"},
    {SDLK_RIGHT, "right"},
    {SDLK_LSHIFT, "left shift"},
    {SDLK_RSHIFT, "right shift"},
    {SDLK_LCTRL, "left ctrl"},
    {SDLK_RCTRL, "right ctrl"},
    {SDLK_LALT, "left alt"},
    {SDLK_RALT, "right alt"},
    {SDLK_LGUI, "left cmd"},
    {SDLK_RGUI, "right cmd"},
    {SDLK_CAPSLOCK, "caps lock"},
    {SDLK_NUMLOCKCLEAR, "numlock"},
    {SDLK_SCROLLLOCK, "scroll lock"},
    {SDLK_PRINTSCREEN, "print screen"},
    {SDLK_PAUSE, "pause"},
    {SDLK_MENU, "menu"},
    {SDLK_KP_ENTER, "enter"},
    {SDLK_KP_PLUS, "[+]"},
    {SDLK_KP_MINUS, "[-]"},
    {SDLK_KP_MULTIPLY, "[*]"},
    {SDLK_KP_DIVIDE, "[/]"},
    {SDLK_KP_PERIOD, "[.]"},
    {SDLK_KP_EQUALS, "equals"},
};

// SDL numbers the middle button 2 and the right one 3, while Input takes right as 1 and middle as
// 2. Other buttons give -1 and are not injected.
int Button(Uint8 sdlButton) {
    switch (sdlButton) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    default: return -1;
    }
}

// SDL counts y down from the top edge.
glm::vec2 FromTop(float x, float y) { return {x, float(Screen::height()) - y}; }

bool MouseEvent(const SDL_Event& e) {
    switch (e.type) {
    case SDL_MOUSEMOTION:
        // SDL also reports touches as mouse events under this id. They are claimed but dropped,
        // since FingerEvent already handles the touch and it would otherwise count twice.
        if (e.motion.which == SDL_TOUCH_MOUSEID) return true;
        Input::InjectMouseMove(FromTop(float(e.motion.x), float(e.motion.y)));
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (e.button.which == SDL_TOUCH_MOUSEID) return true;
        // The pointer moves first, so the press or release lands where the event happened.
        Input::InjectMouseMove(FromTop(float(e.button.x), float(e.button.y)));
        if (int b = Button(e.button.button); b >= 0) Input::InjectMouseButton(b, e.type == SDL_MOUSEBUTTONDOWN);
        return true;
    case SDL_MOUSEWHEEL: {
        if (e.wheel.which == SDL_TOUCH_MOUSEID) return true;
        // A flipped wheel reports its amounts with the opposite sign; this turns them back.
        float sign = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
        Input::InjectMouseScroll(glm::vec2(e.wheel.preciseX, e.wheel.preciseY) * sign);
        return true;
    }
    default: return false;
    }
}

// Finger coordinates are fractions of the window.
bool FingerEvent(const SDL_Event& e) {
    TouchPhase phase;
    switch (e.type) {
    case SDL_FINGERDOWN: phase = TouchPhase::Began; break;
    case SDL_FINGERMOTION: phase = TouchPhase::Moved; break;
    case SDL_FINGERUP: phase = TouchPhase::Ended; break;
    default: return false;
    }
    Input::SetTouchSupported(true); // a finger is proof enough
    const SDL_TouchFingerEvent& f = e.tfinger;
    float w = float(Screen::width()), h = float(Screen::height());
    Touch t;
    t.fingerId = int(f.fingerId);
    // On a 720 pixel high screen an f.y of 0.25 is 180 from the top, so y becomes 540. The
    // movement only changes sign: a dy of 0.1 becomes -72.
    t.position = FromTop(f.x * w, f.y * h);
    t.deltaPosition = {f.dx * w, -f.dy * h};
    t.phase = phase;
    Input::InjectTouch(t);
    return true;
}

bool KeyEvent(const SDL_Event& e) {
    if (e.type == SDL_TEXTINPUT) {
        Input::InjectText(e.text.text);
        return true;
    }
    if (e.type == SDL_TEXTEDITING) {
        // The event's text is NUL-terminated within its buffer; a longer
        // composition comes as the extended event below (where SDL has it).
        Input::InjectComposition(std::string_view(e.edit.text, strnlen(e.edit.text, sizeof e.edit.text)), e.edit.start);
        return true;
    }
#if SDL_VERSION_ATLEAST(2, 0, 22)
    if (e.type == SDL_TEXTEDITING_EXT) {
        Input::InjectComposition(e.editExt.text ? e.editExt.text : "", e.editExt.start);
        return true;
    }
#endif
    if (e.type != SDL_KEYDOWN && e.type != SDL_KEYUP) return false;
    std::string name = SdlKeyName(e.key.keysym.sym);
    // A key without a name is claimed but injects nothing.
    if (name.empty()) return true;
    // A held key's repeats edit text, but are no new presses for GetKeyDown.
    if (e.key.repeat)
        Input::InjectKeyRepeat(name);
    else
        Input::InjectKey(name, e.type == SDL_KEYDOWN);
    return true;
}

// Focus follows the keyboard focus; a minimised or hidden window pauses.
bool WindowEvent(const SDL_Event& e) {
    if (e.type != SDL_WINDOWEVENT) return false;
    switch (e.window.event) {
    // One resize can raise both events; the second merely sets the same size again.
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESIZED: Screen::SetSize(e.window.data1, e.window.data2); return true;
    case SDL_WINDOWEVENT_FOCUS_GAINED: Runtime::SetFocus(true); return true;
    case SDL_WINDOWEVENT_FOCUS_LOST: Runtime::SetFocus(false); return true;
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_HIDDEN: Runtime::SetPause(true); return true;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SHOWN: Runtime::SetPause(false); return true;
    default: return false;
    }
}

} // namespace

std::string SdlKeyName(int keycode) {
    for (const KeyRow& row : kKeys)
        if (row.code == keycode) return row.name;
    // SDL orders the keypad codes 1 to 9 and then 0, so the digit comes from the distance to
    // SDLK_KP_1 (the third key gives "[3]") and 0 needs its own line.
    if (keycode >= SDLK_KP_1 && keycode <= SDLK_KP_9) return "[" + std::to_string(keycode - SDLK_KP_1 + 1) + "]";
    if (keycode == SDLK_KP_0) return "[0]";
    if (keycode >= SDLK_F1 && keycode <= SDLK_F12) return "f" + std::to_string(keycode - SDLK_F1 + 1);
    // Printable keys are their own character code: letters, digits, punctuation.
    if (keycode > 32 && keycode < 127) return std::string(1, char(std::tolower(keycode)));
    return {};
}

void UpdateScreenFromSdlWindow(SDL_Window* window) {
    if (!window) return;
    if (SDL_GetNumTouchDevices() > 0) Input::SetTouchSupported(true);
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    // A failed query leaves both at 0, and Screen then keeps its former size.
    if (w > 0 && h > 0) Screen::SetSize(w, h);
    int display = SDL_GetWindowDisplayIndex(window);
    if (display < 0) return;
    SDL_DisplayMode mode{};
    if (SDL_GetCurrentDisplayMode(display, &mode) == 0)
        Screen::SetCurrentResolution({mode.w, mode.h, mode.refresh_rate});
    float ddpi = 0;
    if (SDL_GetDisplayDPI(display, &ddpi, nullptr, nullptr) == 0 && ddpi > 0) Screen::SetDpi(ddpi);
}

void SyncSdlTextInputRect() {
    // Remembers the last rectangle handed to SDL, so calling this every frame reaches SDL only on
    // a change. The -1 values let the first ordinary rectangle through.
    static TextInputRect last{-1, -1, -1, -1};
    TextInputRect r;
    if (!Input::textInputRect(r) || r == last) return;
    last = r;
    SDL_Rect rect{r.x, r.y, r.w, r.h};
    SDL_SetTextInputRect(&rect);
}

// True means the event was recognised, even if it was dropped on purpose; false leaves it to the
// caller.
bool HandleSdlEvent(const SDL_Event& event) {
    return MouseEvent(event) || FingerEvent(event) || KeyEvent(event) || WindowEvent(event);
}

void PrepareSdlInput() {
#if SDL_VERSION_ATLEAST(2, 0, 22)
    SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
#endif
}

// These event types carry a heap string that the receiver must free, so call this only once the
// event's text has been read. The pointer is nulled, which makes a second call on the same event
// harmless.
void FreeSdlEvent(SDL_Event& event) {
    switch (event.type) {
#if SDL_VERSION_ATLEAST(2, 0, 22)
    case SDL_TEXTEDITING_EXT: SDL_free(event.editExt.text), event.editExt.text = nullptr; break;
#endif
    case SDL_DROPFILE:
    case SDL_DROPTEXT: SDL_free(event.drop.file), event.drop.file = nullptr; break;
    default: break;
    }
}

std::string SdlClipboardText() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return {};
    char* text = SDL_GetClipboardText(); // "" (never null) when empty or on failure
    // Copied before the free, because SDL hands over ownership of its buffer.
    std::string out = text ? text : "";
    SDL_free(text);
    return out;
}

// False without the video subsystem. SDL takes a C string, so text after an embedded NUL is not
// copied.
bool SetSdlClipboardText(const std::string& text) {
    return SDL_WasInit(SDL_INIT_VIDEO) && SDL_SetClipboardText(text.c_str()) == 0;
}

} // namespace Engine
