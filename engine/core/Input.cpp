/*
 * Gathers keyboard, mouse, touch and text events into one static InputState and answers polling
 * queries from it. The Inject functions update what is held now, mark what changed this frame, and
 * append to ordered queues of key presses and pointer events. EndFrame has to run after the
 * frame's readers, since it wipes the per-frame part while held keys, buttons and the composition
 * carry over. The pointer queue is emptied by TakePointerEvents instead. Nothing here locks, so
 * feeding and reading must not overlap across threads.
 */
#include "engine/core/Input.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <utility>

namespace Engine {
namespace {

// The held set and buttons last until a release arrives, the down and up marks until EndFrame. A
// key pressed and released within one frame is therefore in both down and up but no longer in
// held.
struct InputState {
    std::set<std::string> held, down, up;
    glm::vec2 mouse{0, 0};
    glm::vec2 mouseMoved{0, 0}; // this frame
    bool buttons[3] = {}, buttonsDown[3] = {}, buttonsUp[3] = {};
    std::vector<Touch> touches;
    glm::vec2 scroll{0, 0};
    std::string text;
    std::string composition;
    int compositionCursor = 0;
    TextInputRect textRect;
    bool hasTextRect = false;
    std::vector<PointerEvent> pointer;
    std::vector<KeyPress> presses;
    bool touchSupported = false;
};

constexpr size_t kMaxPointerEvents = 256;
constexpr size_t kMaxKeyPresses = 256;

InputState& I() {
    static InputState s;
    return s;
}

// Names from callers are lowered here before they are stored or looked up, so "Space" and "space"
// match. The unsigned char parameter matters: std::tolower is undefined for negative values, which
// a signed char can hold.
std::string Key(std::string_view name) {
    std::string k(name);
    std::transform(k.begin(), k.end(), k.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return k;
}

bool ValidButton(int b) { return b >= 0 && b < 3; }

void QueuePointer(PointerEvent::Kind kind, int pointerId, int button, glm::vec2 position) {
    auto& q = I().pointer;
    // A full queue drops its oldest event, so a late reader may see a release whose press is gone.
    if (q.size() >= kMaxPointerEvents) q.erase(q.begin());
    q.push_back({kind, pointerId, button, position});
}

void QueueKeyPress(const std::string& key) {
    InputState& s = I();
    // Unlike the pointer queue, a full list refuses the newcomer.
    if (s.presses.size() >= kMaxKeyPresses) return;
    auto held = [&](const char* name) { return s.held.count(name) > 0; };
    // The last field is the byte length of the text so far: a backspace after "ab" records 2,
    // which lets an editor replay typing and keys in their real order.
    s.presses.push_back({key, held("left ctrl") || held("right ctrl"), held("left shift") || held("right shift"),
                         !s.composition.empty(), s.text.size()});
}

// Moved and Stationary queue nothing; readers follow a moving finger through the touch list.
void QueueTouch(const Touch& t) {
    switch (t.phase) {
    case TouchPhase::Began: QueuePointer(PointerEvent::Kind::Press, t.fingerId, 0, t.position); break;
    case TouchPhase::Ended: QueuePointer(PointerEvent::Kind::Release, t.fingerId, 0, t.position); break;
    case TouchPhase::Canceled: QueuePointer(PointerEvent::Kind::Cancel, t.fingerId, 0, t.position); break;
    default: break;
    }
}

} // namespace

bool Input::GetKey(std::string_view key) { return I().held.count(Key(key)) > 0; }
bool Input::GetKeyDown(std::string_view key) { return I().down.count(Key(key)) > 0; }
bool Input::GetKeyUp(std::string_view key) { return I().up.count(Key(key)) > 0; }
bool Input::anyKey() { return !I().held.empty() || I().buttons[0] || I().buttons[1] || I().buttons[2]; }
bool Input::anyKeyDown() { return !I().down.empty() || I().buttonsDown[0] || I().buttonsDown[1] || I().buttonsDown[2]; }

glm::vec2 Input::mousePosition() { return I().mouse; }
glm::vec2 Input::mouseScrollDelta() { return I().scroll; }

float Input::GetAxis(std::string_view axis) {
    constexpr float kSensitivity = 0.1f;
    if (axis == "Mouse X") return I().mouseMoved.x * kSensitivity;
    if (axis == "Mouse Y") return I().mouseMoved.y * kSensitivity;
    if (axis == "Mouse ScrollWheel") return I().scroll.y * kSensitivity;
    return 0;
}
const std::string& Input::inputString() { return I().text; }
const std::string& Input::compositionString() { return I().composition; }
int Input::compositionCursor() { return I().compositionCursor; }
const std::vector<KeyPress>& Input::keyPresses() { return I().presses; }

bool Input::textInputRect(TextInputRect& out) {
    if (I().hasTextRect) out = I().textRect;
    return I().hasTextRect;
}

void Input::SetTextInputRect(const TextInputRect& rect) {
    I().textRect = rect;
    I().hasTextRect = true;
}
bool Input::GetMouseButton(int b) { return ValidButton(b) && I().buttons[b]; }
bool Input::GetMouseButtonDown(int b) { return ValidButton(b) && I().buttonsDown[b]; }
bool Input::GetMouseButtonUp(int b) { return ValidButton(b) && I().buttonsUp[b]; }

int Input::touchCount() { return int(I().touches.size()); }
Touch Input::GetTouch(int index) {
    auto& t = I().touches;
    // A bad index gives a default Touch, whose phase is Began, so callers need to check touchCount
    // first.
    return index >= 0 && index < int(t.size()) ? t[size_t(index)] : Touch{};
}
bool Input::touchSupported() { return I().touchSupported; }
void Input::SetTouchSupported(bool supported) { I().touchSupported = supported; }

void Input::InjectKey(std::string_view name, bool isDown) {
    InputState& s = I();
    std::string k = Key(name);
    if (isDown) {
        if (!s.held.insert(k).second) return; // already held: no new press
        s.down.insert(k);
        // Queued after the insert into held, so pressing left ctrl itself is recorded with ctrl
        // true.
        QueueKeyPress(k);
    } else if (s.held.erase(k)) {
        s.up.insert(k);
    }
}

void Input::InjectKeyRepeat(std::string_view name) {
    std::string k = Key(name);
    if (I().held.count(k)) QueueKeyPress(k);
}

void Input::InjectMouseMove(glm::vec2 position) {
    // Must come before the position is overwritten. Several moves in a frame add up to the net
    // displacement: x going 10, 14, 11 gives 1.
    I().mouseMoved += position - I().mouse;
    I().mouse = position;
}

void Input::InjectMouseButton(int b, bool isDown) {
    if (!ValidButton(b)) return;
    InputState& s = I();
    if (isDown == s.buttons[b]) return; // a repeated press or release changes nothing
    (isDown ? s.buttonsDown : s.buttonsUp)[b] = true;
    s.buttons[b] = isDown;
    // Maps buttons 0, 1, 2 to ids -1, -2, -3, which keeps them apart from non-negative finger ids.
    QueuePointer(isDown ? PointerEvent::Kind::Press : PointerEvent::Kind::Release, -1 - b, b, s.mouse);
}

void Input::InjectMouseScroll(glm::vec2 delta) { I().scroll += delta; }
void Input::InjectText(std::string_view utf8) {
    I().text += utf8;
    I().composition.clear();
    I().compositionCursor = 0;
}

void Input::InjectComposition(std::string_view utf8, int cursor) {
    I().composition.assign(utf8);
    I().compositionCursor = std::max(0, cursor);
}

void Input::InjectTouches(std::vector<Touch> touches) {
    // Queue first: the move below leaves the parameter without its touches.
    for (const Touch& t : touches) QueueTouch(t);
    I().touches = std::move(touches);
}

void Input::InjectTouch(const Touch& touch) {
    auto& list = I().touches;
    auto it = std::find_if(list.begin(), list.end(), [&](const Touch& t) { return t.fingerId == touch.fingerId; });
    if (it == list.end())
        list.push_back(touch);
    else
        *it = touch;
    QueueTouch(touch);
}

std::vector<PointerEvent> Input::TakePointerEvents() { return std::exchange(I().pointer, {}); }

void Input::EndFrame() {
    InputState& s = I();
    s.down.clear();
    s.up.clear();
    for (int b = 0; b < 3; ++b) s.buttonsDown[b] = s.buttonsUp[b] = false;
    s.scroll = {0, 0};
    s.mouseMoved = {0, 0};
    s.text.clear();
    // Cleared together with the text, because each press holds an offset into it.
    s.presses.clear();
    // Ended touches are gone the frame after they ended.
    std::erase_if(s.touches,
                  [](const Touch& t) { return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled; });
    // Has to follow the erase above; the other way round, ended touches would turn Stationary and
    // stay in the list.
    for (Touch& t : s.touches) {
        t.phase = TouchPhase::Stationary;
        t.deltaPosition = {0, 0};
    }
}

// Also forgets the caret rectangle and touch support; nothing else here unsets the rectangle.
void Input::Reset() { I() = InputState{}; }

} // namespace Engine
