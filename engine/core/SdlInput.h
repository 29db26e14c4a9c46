#pragma once
// Translation of the window's SDL events into the input layer and the
// screen. The window layer calls HandleSdlEvent for each event it pumps;
// nothing here needs a window, so tests feed made-up events.
//
// Mouse and finger positions become screen pixels from the bottom-left
// corner (y up); SDL's mouse events made up from touches are skipped, since
// the finger events arrive as well.
#include <string>

union SDL_Event;
struct SDL_Window;

namespace Engine {

// True when the event was one of ours (mouse, finger, wheel, key and its
// auto-repeats, text, IME composition, window size, focus,
// minimise/restore); others are left to the caller. It frees nothing.
// Focus changes reach Runtime::SetFocus; minimising or hiding the window
// Runtime::SetPause(true), restoring or showing it SetPause(false).
bool HandleSdlEvent(const SDL_Event& event);

// Asks SDL for what the input layer needs before the video starts: IME
// compositions longer than SDL's event buffer as extended events.
void PrepareSdlInput();

// Frees what a pumped event owns (an extended composition's text, a dropped
// file's name); the window layer calls it once every handler has seen it.
void FreeSdlEvent(SDL_Event& event);

// The window's clipboard as UTF-8; empty without SDL video (no window).
std::string SdlClipboardText();
// False without SDL video or when the clipboard refuses it.
bool SetSdlClipboardText(const std::string& text);

// Hands the input layer's text input rectangle to SDL (the IME) when it
// changed; the window layer calls it once per frame after pumping events.
void SyncSdlTextInputRect();

// Reads the window's size, whether a touch device exists, its display's mode and its display's dpi into the
// Screen (call once the window exists; window size events keep it current).
void UpdateScreenFromSdlWindow(SDL_Window* window);

// The input layer's name of an SDL key code: "a", "1", "space", "return",
// "left shift", "up", "f1", "[1]" (keypad); empty for keys without one.
std::string SdlKeyName(int keycode);

} // namespace Engine
