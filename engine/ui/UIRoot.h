#pragma once
// The stage root: the top component every visible UI hangs under, sized to
// the screen in design pixels. The content scale factor maps design pixels
// to screen pixels (screen = design * factor).
//
// Each frame (the UI's event step, before the 3D click) the root reads the
// pointer and keyboard from Engine::Input: touch begin/move/end and clicks go
// to the front-most touchable object under the pointer and bubble; each
// finger is its own pointer (its id in the event), the mouse is pointer -1
// while no finger is down. A press moves keyboard focus; a press dragged
// over a scroll pane scrolls it; typed text reaches the focused text input.
#include "engine/ui/UIObjects.h"
#include "engine/ui/Window.h"

namespace Engine::UI {

class DrawList;

class UIRoot : public UIComponent {
public:
    // The one root (made on first use, cleared by Engine::UI::Reset).
    static UIRoot* inst();
    static void ResetRoot();

    // Scale so the design resolution fits the screen (the smaller ratio).
    void SetContentScaleFactor(int designWidth, int designHeight);
    float contentScaleFactor() const { return scale_; }
    void SetContentScale(float factor);
    // Follows Engine::Screen (called each frame; cheap when unchanged).
    void ApplyScreenSize();

    void ShowWindow(Window* window);
    void HideWindow(Window* window);
    void HideWindowImmediately(Window* window);
    // The front-most modal window showing, or null.
    Window* modalWindow() const;
    // Popups (combo dropdowns) close on a press outside them.
    void ShowPopup(std::shared_ptr<UIObject> popup, UIObject* target);
    void HidePopup();
    UIObject* popup() const;

    // The object a screen point (pixels, bottom-left origin) hits, or null.
    UIObject* HitTestScreen(float sx, float sy);
    // Stage coordinates (design pixels, top-left origin) of a screen point.
    void ScreenToStage(float sx, float sy, float& x, float& y) const;
    void StageToScreen(float x, float y, float& sx, float& sy) const;

    UIObject* focus() const;
    void SetFocus(UIObject* object);

    // One frame of pointer and keyboard input.
    void ProcessInput();
    // The frame's quads (screen pixels, top-left origin).
    void BuildDrawList(DrawList& out);

    // A press that moves this far (design pixels) over a scroll pane that
    // can scroll drags it instead: the press's click is cancelled.
    static constexpr float kDragThreshold = 10;
    // The pressed object of a pointer (mouse -1, fingers their id), or null.
    UIObject* pressedBy(int pointerId) const;

private:
    // One pointer's press, from its begin to its end.
    struct Press {
        int id = 0;
        std::weak_ptr<UIObject> target;
        float startX = 0, startY = 0, lastX = 0, lastY = 0;
        std::weak_ptr<UIObject> pane; // the scroll pane a drag may move
        float paneX = 0, paneY = 0;   // its scroll position at the press
        bool dragging = false;
    };
    struct Sample {
        int id;
        float sx, sy; // screen pixels
        bool down, up, held;
    };
    void ProcessPointer(const Sample& p);
    // Starts a pointer's press at stage (x, y); returns the object it pressed.
    std::shared_ptr<UIObject> BeginPress(const Sample& p, float x, float y);
    bool DragScroll(Press& press, float x, float y);
    void ProcessKeyboard();
    void ScrollUnder(UIObject* hit, float wheel);
    static constexpr float kWheelStep = 40; // design pixels per wheel notch
    float scale_ = 1;
    int designW_ = 0, designH_ = 0;
    int screenW_ = -1, screenH_ = -1;
    std::weak_ptr<UIObject> popup_;
    std::weak_ptr<UIObject> focus_;
    std::vector<Press> presses_;
};

} // namespace Engine::UI
