#pragma once
// Input state for this frame. The window layer feeds it; tests inject events
// the same way. "Down" and "up" flags last for the frame they happened in.
#include <glm/glm.hpp>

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

class Input {
public:
    // Keys by name ("a", "space", "escape", "f1", …), case-insensitive.
    static bool GetKey(std::string_view key);
    static bool GetKeyDown(std::string_view key);
    static bool GetKeyUp(std::string_view key);
    static bool anyKey();
    static bool anyKeyDown();

    static glm::vec2 mousePosition();
    static bool GetMouseButton(int button);
    static bool GetMouseButtonDown(int button);
    static bool GetMouseButtonUp(int button);

    static int touchCount();
    static Touch GetTouch(int index);
    static bool touchSupported();

    // Feeding (window layer, tests).
    static void InjectKey(std::string_view key, bool down);
    static void InjectMouseMove(glm::vec2 position);
    static void InjectMouseButton(int button, bool down);
    static void InjectTouches(std::vector<Touch> touches);
    // End of every frame: clears the per-frame flags, so what was fed between
    // frames (or in step 2) is seen for the whole next frame.
    static void EndFrame();
    static void Reset();
};

} // namespace Engine
