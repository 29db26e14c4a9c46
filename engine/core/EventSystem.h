#pragma once
// Pointer clicks on scene objects. Each frame (step 2) the event system takes
// the input layer's pointer events. A press the UI takes belongs to the UI.
// Otherwise a ray from the main camera through the pointer picks the nearest
// collider; walking up from its object, the first object with an enabled
// click handler is the press's target. A release over the same target is a
// click: every click handler on that object receives it, in component order.
// A handler that throws is logged and the others still run.
#include "engine/core/Component.h"
#include "engine/core/Physics.h"

#include <functional>
#include <optional>

namespace Engine {

class GameObject;

struct PointerEventData {
    int pointerId = -1;                 // see PointerEvent in Input.h
    int button = 0;                     // 0 left, 1 right, 2 middle
    Vector2 position{0, 0};             // where it was released (screen pixels, bottom-left origin)
    Vector2 pressPosition{0, 0};        // where it was pressed
    int clickCount = 1;                 // 2 for a double click on the same object, and so on
    float clickTime = 0;                // unscaled time of the click
    GameObject* pointerPress = nullptr; // the object clicked
    RaycastHit pointerCurrentRaycast;   // the release's hit (collider, point, normal, distance)
};

// Implemented by components that want clicks on their object.
class IPointerClickHandler {
public:
    virtual ~IPointerClickHandler() = default;
    virtual void OnPointerClick(const PointerEventData& eventData) = 0;
};

// A click handler made of a function, for scripts and authored content
// ("PointerClickTrigger" by type name): clicks on its object call onClick.
class PointerClickTrigger final : public Cloneable<PointerClickTrigger, Behaviour>, public IPointerClickHandler {
public:
    std::function<void(const PointerEventData&)> onClick;
    void OnPointerClick(const PointerEventData& eventData) override {
        if (onClick) onClick(eventData);
    }
};

class EventSystem {
public:
    // The ray through a screen point, or none when there is no camera to cast
    // from. The render layer sets it to the main camera's ScreenPointToRay.
    using RayProvider = std::function<std::optional<Ray>(Vector2 screenPoint)>;
    // True when a UI object takes the pointer at that point.
    using UiHitTest = std::function<bool(Vector2 screenPoint)>;

    // Both stay until replaced; an empty function clears one.
    static void SetPointerRayProvider(RayProvider provider);
    static void SetUiHitTest(UiHitTest hitTest);

    // Frame step 2: turns the queued pointer events into clicks.
    static void Process();
    // Unscaled seconds between two clicks that count as one double click.
    static constexpr float kMultiClickTime = 0.3f;

    // Forgets presses in progress (engine shutdown).
    static void ResetPointers();
    // Forgets presses and both providers (tests).
    static void Reset();
};

} // namespace Engine
