#pragma once
// Input state for this frame. The window layer feeds it; tests inject events
// the same way. "Down" and "up" flags last for the frame they happened in.
#include <glm/glm.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace Engine {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
    int fingerId = 0;
    glm::vec2 position{0, 0};
    glm::vec2 deltaPosition{0, 0};
    TouchPhase phase = TouchPhase::Began;
};

// A press, release or cancel of one pointer (a mouse button or a finger),
// in the order they happened; the event system takes them in frame step 2.
struct PointerEvent {
    enum class Kind { Press, Release, Cancel };
    Kind kind = Kind::Press;
    int pointerId = -1; // mouse buttons -1 (left), -2 (right), -3 (middle); fingers their id
    int button = 0;     // 0 left, 1 right, 2 middle; 0 for fingers
    glm::vec2 position{0, 0};
};

// Where typed text goes, in screen pixels from the top-left corner (as the
// window's IME places its candidate list beside it).
struct TextInputRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const TextInputRect&) const = default;
};

// A key press as text editing sees it: every press and every auto-repeat of
// a held key, in the order they came (GetKeyDown knows only new presses).
struct KeyPress {
    std::string key;        // the input layer's name ("left", "backspace", "v", …)
    bool ctrl = false;      // a ctrl key was held
    bool shift = false;     // a shift key was held
    bool composing = false; // an IME composition was open: the key was the IME's
    size_t textAt = 0;      // how many bytes of inputString() were typed before it
};

class Input {
public:
    // Keys by name ("a", "space", "escape", "f1", …), case-insensitive.
    static bool GetKey(std::string_view key);
    static bool GetKeyDown(std::string_view key);
    static bool GetKeyUp(std::string_view key);
    static bool anyKey();
    static bool anyKeyDown();

    // Pixels from the bottom-left corner of the screen, y up.
    static glm::vec2 mousePosition();
    // Wheel movement this frame (x sideways, y away from the user positive).
    static glm::vec2 mouseScrollDelta();
    // "Mouse X" / "Mouse Y": the mouse's movement this frame in pixels × 0.1;
    // "Mouse ScrollWheel": the wheel's y movement × 0.1 (one notch is 0.1).
    // Other names answer 0.
    static float GetAxis(std::string_view axis);
    // Text typed this frame (UTF-8), committed compositions included.
    static const std::string& inputString();
    // The IME's composition as it stands (UTF-8; empty when none): lasts
    // until the IME changes it, and ends when its text is committed.
    static const std::string& compositionString();
    // The IME's cursor inside the composition, in code points.
    static int compositionCursor();
    // The key presses of this frame, repeats included, oldest first (at most
    // 256: a flood beyond keeps the first ones).
    static const std::vector<KeyPress>& keyPresses();
    // The caret of the text being typed (the UI's focused text input keeps
    // it current); the window layer hands it to the IME. False when unset.
    static bool textInputRect(TextInputRect& out);
    static void SetTextInputRect(const TextInputRect& rect);
    static bool GetMouseButton(int button);
    static bool GetMouseButtonDown(int button);
    static bool GetMouseButtonUp(int button);

    static int touchCount();
    static Touch GetTouch(int index);
    // True once the window layer reports a touch device (or a finger arrives).
    static bool touchSupported();
    static void SetTouchSupported(bool supported);

    // Feeding (window layer, tests).
    static void InjectKey(std::string_view key, bool down);
    // An auto-repeat of a held key: a key press for editing, not a new press
    // (a key not held repeats nothing).
    static void InjectKeyRepeat(std::string_view key);
    static void InjectMouseMove(glm::vec2 position);
    static void InjectMouseButton(int button, bool down);
    static void InjectMouseScroll(glm::vec2 delta);
    // Committed text; it also ends any composition.
    static void InjectText(std::string_view utf8);
    // The whole composition as it now stands (empty: it ended, nothing committed).
    static void InjectComposition(std::string_view utf8, int cursor);
    // Replaces every touch; touches that begin, end or are canceled here
    // become pointer events.
    static void InjectTouches(std::vector<Touch> touches);
    // One finger's change: adds it, moves it, or ends it (by fingerId).
    static void InjectTouch(const Touch& touch);
    // The pointer events since the last call, oldest first. A queue nobody
    // takes keeps only the newest 256.
    static std::vector<PointerEvent> TakePointerEvents();
    // End of every frame: clears the per-frame flags, so what was fed between
    // frames (or in step 2) is seen for the whole next frame. Touches that
    // began or moved are stationary from the next frame on.
    static void EndFrame();
    static void Reset();
};

} // namespace Engine
