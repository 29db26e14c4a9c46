#pragma once
// A list of handlers for one event. Handlers run in the order they were added;
// each Add returns an id for Remove. A handler may add or remove handlers while
// the event runs: a removed one is not called again, an added one runs in the
// same round (the walk re-reads the length). A handler that throws is logged
// and the others still run, so the connection's own work after an event
// (re-arming its read, for one) always happens.
#include "engine/base/Debug.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace Engine::Web {

template <class... Args>
class Event {
public:
    using Handler = std::function<void(Args...)>;

    int Add(Handler handler) {
        int id = nextId_++;
        entries_.push_back({id, std::make_shared<Handler>(std::move(handler))});
        return id;
    }
    // Returns whether a handler with that id was attached.
    bool Remove(int id) {
        for (auto& e : entries_) {
            if (e.id != id || !e.handler) continue;
            e.handler.reset();
            Compact();
            return true;
        }
        return false;
    }
    void Clear() {
        for (auto& e : entries_) e.handler.reset();
        Compact();
    }
    size_t Count() const {
        size_t n = 0;
        for (auto& e : entries_) n += e.handler != nullptr;
        return n;
    }
    bool Empty() const { return Count() == 0; }

    void Invoke(Args... args) {
        ++depth_;
        struct Leave {
            Event* self;
            ~Leave() {
                if (--self->depth_ == 0) self->Compact();
            }
        } leave{this};
        for (size_t i = 0; i < entries_.size(); ++i) {
            // Hold the handler: it may remove itself while it runs.
            std::shared_ptr<Handler> h = entries_[i].handler;
            if (h) CallLogged([&] { (*h)(args...); });
        }
    }

private:
    struct Entry {
        int id;
        std::shared_ptr<Handler> handler;
    };
    // Removed entries stay in place while a walk is running.
    void Compact() {
        if (depth_ > 0) return;
        std::erase_if(entries_, [](const Entry& e) { return !e.handler; });
    }

    std::vector<Entry> entries_;
    int nextId_ = 1;
    int depth_ = 0;
};

} // namespace Engine::Web
