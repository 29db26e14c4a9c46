#include "engine/core/Input.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

namespace Engine {
namespace {

struct InputState {
    std::set<std::string> held, down, up;
    glm::vec2 mouse{0, 0};
    bool buttons[3] = {}, buttonsDown[3] = {}, buttonsUp[3] = {};
    std::vector<Touch> touches;
};

InputState& I() {
    static InputState s;
    return s;
}

std::string Key(std::string_view name) {
    std::string k(name);
    std::transform(k.begin(), k.end(), k.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return k;
}

bool ValidButton(int b) { return b >= 0 && b < 3; }

} // namespace

bool Input::GetKey(std::string_view key) { return I().held.count(Key(key)) > 0; }
bool Input::GetKeyDown(std::string_view key) { return I().down.count(Key(key)) > 0; }
bool Input::GetKeyUp(std::string_view key) { return I().up.count(Key(key)) > 0; }
bool Input::anyKey() { return !I().held.empty() || I().buttons[0] || I().buttons[1] || I().buttons[2]; }
bool Input::anyKeyDown() { return !I().down.empty() || I().buttonsDown[0] || I().buttonsDown[1] || I().buttonsDown[2]; }

glm::vec2 Input::mousePosition() { return I().mouse; }
bool Input::GetMouseButton(int b) { return ValidButton(b) && I().buttons[b]; }
bool Input::GetMouseButtonDown(int b) { return ValidButton(b) && I().buttonsDown[b]; }
bool Input::GetMouseButtonUp(int b) { return ValidButton(b) && I().buttonsUp[b]; }

int Input::touchCount() { return int(I().touches.size()); }
Touch Input::GetTouch(int index) {
    auto& t = I().touches;
    return index >= 0 && index < int(t.size()) ? t[size_t(index)] : Touch{};
}
bool Input::touchSupported() { return false; }

void Input::InjectKey(std::string_view name, bool isDown) {
    InputState& s = I();
    std::string k = Key(name);
    if (isDown) {
        if (s.held.insert(k).second) s.down.insert(k);
    } else if (s.held.erase(k)) {
        s.up.insert(k);
    }
}

void Input::InjectMouseMove(glm::vec2 position) { I().mouse = position; }

void Input::InjectMouseButton(int b, bool isDown) {
    if (!ValidButton(b)) return;
    InputState& s = I();
    if (isDown && !s.buttons[b]) s.buttonsDown[b] = true;
    if (!isDown && s.buttons[b]) s.buttonsUp[b] = true;
    s.buttons[b] = isDown;
}

void Input::InjectTouches(std::vector<Touch> touches) { I().touches = std::move(touches); }

void Input::EndFrame() {
    InputState& s = I();
    s.down.clear();
    s.up.clear();
    for (int b = 0; b < 3; ++b) s.buttonsDown[b] = s.buttonsUp[b] = false;
    // Ended touches are gone the frame after they ended.
    std::erase_if(s.touches,
                  [](const Touch& t) { return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled; });
}

void Input::Reset() { I() = InputState{}; }

} // namespace Engine
