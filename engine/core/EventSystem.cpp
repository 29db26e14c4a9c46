/*
 * Turns the pointer events queued by Input into click callbacks, in queue order. OnPress records
 * under the pointer's id what the press landed on; OnRelease takes that record out, tests the
 * release point anew and calls Deliver only when both ends agree. A press can outlast a frame, so
 * the records live in EventState beside the last click and the two outside callbacks. Scene
 * objects are held there as weak handles, since they may be destroyed between press and release.
 */
#include "engine/core/EventSystem.h"

#include "engine/base/Debug.h"
#include "engine/core/GameObject.h"
#include "engine/core/Input.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"

#include <map>

namespace Engine {
namespace {

struct Press {
    bool ui = false;
    Ref<GameObject> target;
    Vector2 position{0, 0};
};

struct LastClick {
    Ref<GameObject> target;
    int button = -1;
    float time = 0;
    int count = 0;
};

struct EventState {
    EventSystem::RayProvider rays;
    EventSystem::UiHitTest ui;
    std::map<int, Press> presses; // by pointer id
    LastClick last;
};

EventState& E() {
    static EventState e;
    return e;
}

// The cast looks for the click interface on any component class. A component that is not a
// Behaviour has no enabled flag, so it counts as live until its destroy is pending.
bool IsLiveHandler(Component* c) {
    if (c->IsDestroyPending() || !dynamic_cast<IPointerClickHandler*>(c)) return false;
    auto* b = dynamic_cast<Behaviour*>(c);
    return !b || b->isActiveAndEnabled();
}

bool HasHandler(const GameObject* go) {
    for (auto& c : go->components())
        if (IsLiveHandler(c.get())) return true;
    return false;
}

// The outside callbacks may throw: that is logged and counts as "no".
bool UiTakes(Vector2 point) {
    bool taken = false;
    if (E().ui) Runtime::Guard([&] { taken = E().ui(point); });
    return taken;
}

std::optional<Ray> RayAt(Vector2 point) {
    std::optional<Ray> ray;
    if (E().rays) Runtime::Guard([&] { ray = E().rays(point); });
    return ray;
}

struct Target {
    GameObject* object = nullptr;
    RaycastHit hit;
};

// The nearest collider under the point, then up its parents to the first
// object that handles clicks.
Target TargetAt(Vector2 point) {
    Target t;
    std::optional<Ray> ray = RayAt(point);
    // The hit stays in `t` even when no object up the chain handles clicks, so callers test
    // `object`.
    if (!ray || !Physics::Raycast(*ray, t.hit) || !t.hit.collider) return t;
    for (Transform* at = t.hit.collider->transform(); at; at = at->parent())
        if (HasHandler(at->gameObject())) {
            t.object = at->gameObject();
            break;
        }
    return t;
}

// The gap is measured from the previous click, not the first of the series: clicks at 1.0, 1.2 and
// 1.4 s count 1, 2, 3, and one at 1.8 s starts again at 1. Another object or button starts again
// too.
int CountClick(GameObject* target, int button) {
    LastClick& last = E().last;
    float now = float(Time::unscaledTime());
    bool again =
        last.target.Get() == target && last.button == button && now - last.time <= EventSystem::kMultiClickTime;
    last = {Ref<GameObject>(target), button, now, again ? last.count + 1 : 1};
    return last.count;
}

// Handlers may destroy objects or add components: walk a list of weak handles.
void Deliver(const PointerEventData& data) {
    std::vector<Ref<Component>> handlers;
    for (auto& c : data.pointerPress->components())
        if (IsLiveHandler(c.get())) handlers.emplace_back(c.get());
    for (auto& ref : handlers) {
        Component* c = ref.Get();
        // Tested again because an earlier handler may have destroyed or disabled this one.
        if (!c || !IsLiveHandler(c)) continue;
        Runtime::Guard([&] { dynamic_cast<IPointerClickHandler*>(c)->OnPointerClick(data); });
    }
}

void OnPress(const PointerEvent& ev) {
    Press p;
    p.position = ev.position;
    p.ui = UiTakes(ev.position);
    // A press the UI took gets no target, and OnRelease gives up on it wherever it ends.
    if (!p.ui) p.target = TargetAt(ev.position).object;
    E().presses[ev.pointerId] = p;
}

void OnRelease(const PointerEvent& ev) {
    auto it = E().presses.find(ev.pointerId);
    if (it == E().presses.end()) return;
    // Copied out and erased before any handler runs, so one press yields at most one click.
    Press press = it->second;
    E().presses.erase(it);
    // The handle is empty when the press found no click handler or its object has since been
    // destroyed.
    if (press.ui || !press.target || UiTakes(ev.position)) return;
    Target t = TargetAt(ev.position);
    if (!t.object || t.object != press.target.Get()) return;
    PointerEventData data;
    data.pointerId = ev.pointerId;
    data.button = ev.button;
    data.position = ev.position;
    data.pressPosition = press.position;
    data.clickCount = CountClick(t.object, ev.button);
    data.clickTime = float(Time::unscaledTime());
    data.pointerPress = t.object;
    data.pointerCurrentRaycast = t.hit;
    Deliver(data);
}

} // namespace

void EventSystem::SetPointerRayProvider(RayProvider provider) { E().rays = std::move(provider); }
void EventSystem::SetUiHitTest(UiHitTest hitTest) { E().ui = std::move(hitTest); }

void EventSystem::Process() {
    for (const PointerEvent& ev : Input::TakePointerEvents()) {
        switch (ev.kind) {
        case PointerEvent::Kind::Press: OnPress(ev); break;
        case PointerEvent::Kind::Release: OnRelease(ev); break;
        // With the record gone, a later release of this pointer is ignored.
        case PointerEvent::Kind::Cancel: E().presses.erase(ev.pointerId); break;
        }
    }
}

void EventSystem::ResetPointers() {
    E().presses.clear();
    // Otherwise the next click could still count as the second of a double click.
    E().last = {};
}

void EventSystem::Reset() { E() = EventState{}; }

} // namespace Engine
