#include "engine/base/FrameHooks.h"

#include "engine/base/Debug.h"

#include <vector>

namespace Engine {
namespace {

struct Hook {
    int id;
    FramePhase phase;
    std::function<void()> fn;
};

std::vector<Hook>& Hooks() {
    static std::vector<Hook> hooks;
    return hooks;
}

int& NextId() {
    static int next = 1;
    return next;
}

} // namespace

int FrameHooks::Add(FramePhase phase, std::function<void()> hook) {
    int id = NextId()++;
    Hooks().push_back({id, phase, std::move(hook)});
    return id;
}

void FrameHooks::Remove(int id) {
    auto& hooks = Hooks();
    for (size_t i = 0; i < hooks.size(); ++i) {
        if (hooks[i].id == id) {
            hooks.erase(hooks.begin() + long(i));
            return;
        }
    }
}

void FrameHooks::Run(FramePhase phase) {
    // Walk a snapshot of ids: a hook may add or remove hooks, and a hook removed
    // by an earlier one in this run must not be called.
    std::vector<int> ids;
    for (auto& h : Hooks())
        if (h.phase == phase) ids.push_back(h.id);
    for (int id : ids) {
        std::function<void()> fn;
        for (auto& h : Hooks())
            if (h.id == id) fn = h.fn;
        if (fn) CallLogged(fn);
    }
}

void FrameHooks::Clear() { Hooks().clear(); }

} // namespace Engine
