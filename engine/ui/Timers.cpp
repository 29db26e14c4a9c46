#include "engine/ui/Timers.h"

#include "engine/base/Debug.h"
#include "engine/core/Time.h"

#include <vector>

namespace Engine::UI {
namespace {

// Virtual-clock frames add up in binary fractions; a due time within this of
// the clock counts as reached.
constexpr double kEpsilon = 1e-6;

struct Entry {
    TimerCallback callback;
    std::any param;
    double interval = 0;
    int remaining = 0; // 0: forever
    double due = 0;
    bool removed = false;
};

std::vector<std::shared_ptr<Entry>>& List() {
    static std::vector<std::shared_ptr<Entry>> list;
    return list;
}

std::shared_ptr<Entry> FindEntry(const TimerCallback& callback) {
    for (auto& e : List())
        if (e->callback == callback) return e;
    return nullptr;
}

void Arm(Entry& e, double interval, int repeat, std::any param) {
    e.interval = interval;
    e.remaining = repeat;
    e.param = std::move(param);
    e.due = Time::realtimeSinceStartup() + interval;
}

void Fire(const std::shared_ptr<Entry>& e) {
    CallLogged([&] { e->callback(e->param); });
}

} // namespace

void Timers::Add(float interval, int repeat, const TimerCallback& callback, std::any param) {
    if (!callback) {
        Debug::LogError("Timers.Add: the callback is empty");
        return;
    }
    if (repeat < 0) {
        Debug::LogError("Timers.Add: the repeat count must be 0 (forever) or more, not " + std::to_string(repeat));
        return;
    }
    double seconds = interval < 0 ? 0.0 : double(interval);
    if (auto e = FindEntry(callback)) {
        Arm(*e, seconds, repeat, std::move(param));
        return;
    }
    auto e = std::make_shared<Entry>();
    e->callback = callback;
    Arm(*e, seconds, repeat, std::move(param));
    List().push_back(std::move(e));
}

void Timers::CallLater(const TimerCallback& callback, std::any param) { Add(0, 1, callback, std::move(param)); }

bool Timers::Exists(const TimerCallback& callback) { return callback && FindEntry(callback) != nullptr; }

void Timers::Remove(const TimerCallback& callback) {
    auto& list = List();
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i]->callback == callback) {
            list[i]->removed = true; // a tick walking a snapshot skips it
            list.erase(list.begin() + long(i));
            return;
        }
    }
}

int Timers::Count() { return int(List().size()); }

void Timers::Update() {
    // Walk a snapshot: callbacks may add and remove timers.
    auto snapshot = List();
    for (auto& e : snapshot) {
        if (e->removed) continue;
        double now = Time::realtimeSinceStartup();
        // The clock went back (an engine restart): count from now.
        if (e->due - e->interval > now + kEpsilon) e->due = now + e->interval;
        if (now + kEpsilon < e->due) continue;
        if (e->remaining > 0 && --e->remaining == 0) {
            // Gone before the call, so the callback may register itself anew.
            Remove(e->callback);
        } else {
            e->due += e->interval;
            if (e->due + kEpsilon <= now) e->due = now + e->interval;
        }
        Fire(e);
    }
}

void Timers::Clear() {
    for (auto& e : List()) e->removed = true;
    List().clear();
}

} // namespace Engine::UI
