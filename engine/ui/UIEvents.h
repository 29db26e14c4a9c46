#pragma once
// UI events. A listener holds callbacks in the order they were added; an
// event on an object bubbles up to its parents until a callback stops it.
//
//   button->onClick.Add([](EventContext& e) { Play(); });
//
// A callback that throws is logged and the rest still run; callbacks may add
// and remove callbacks (the change applies from the next event).
#include <functional>
#include <string>
#include <vector>

namespace Engine::UI {

class UIObject;

enum class EventType { Click, Changed, FocusIn, FocusOut, TouchBegin, TouchMove, TouchEnd, ClickItem };

struct EventContext {
    EventType type = EventType::Click;
    UIObject* initiator = nullptr; // the object the event happened on
    UIObject* sender = nullptr;    // the object whose listener runs now
    float x = 0, y = 0;            // the pointer in stage coordinates (design pixels, y down)
    int pointerId = 0;
    UIObject* item = nullptr; // ClickItem: the list item clicked
    bool bubbles = true;

    void StopPropagation() { stopped_ = true; }
    bool isPropagationStopped() const { return stopped_; }

private:
    bool stopped_ = false;
};

using EventCallback = std::function<void(EventContext&)>;

class EventListener {
public:
    // Returns an id for Remove.
    int Add(EventCallback callback);
    // Replaces every callback with this one (scripts' `onClick:Set`).
    int Set(EventCallback callback);
    void Remove(int id);
    void Clear();
    bool isEmpty() const { return callbacks_.empty(); }
    int count() const { return int(callbacks_.size()); }
    // Runs every callback on a copy of the list, each guarded.
    void Call(EventContext& context) const;

private:
    std::vector<std::pair<int, EventCallback>> callbacks_;
    int nextId_ = 1;
};

} // namespace Engine::UI
