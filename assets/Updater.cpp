/*
 * Runs the version system's work for each frame inside a real-time budget. A start-up hook creates
 * the updater; its Update stamps the start time, resets the budget state and then advances
 * loadables, operations and the optional callback. Work loops elsewhere poll IsBusy, which shares
 * that static state, and stop when it turns true.
 */
#include "assets/Updater.h"

#include "assets/Loadable.h"
#include "assets/Operation.h"
#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"

namespace VEngine {

namespace {
// Every engine start makes the updater before anything can request a load.
const bool kHookRegistered = [] {
    Engine::Runtime::AddStartupHook(Engine::StartupPhase::AfterAppStart, [] { Updater::EnsureCreated(); });
    return true;
}();
} // namespace

Updater::Updater() { Instance = this; }

Updater::~Updater() = default;

// With a tick begun at 5.0 s and a slice of 0.01 s, this turns true at about 5.01 s.
bool Updater::busy() const { return Engine::Time::realtimeSinceStartup() - double(time) >= double(maxUpdateTimeSlice); }

bool Updater::IsBusy() {
    if (spent_) return true;
    if (uncheckedSteps_ > 0) {
        --uncheckedSteps_;
        return false;
    }
    Updater* u = Instance.Get();
    // With a stride of 16 the clock is read at checks 1, 17, 33 and so on; the 15 between return
    // false unread. A stride of 1 leaves none unread.
    uncheckedSteps_ = clockStride_ - 1;
    spent_ = u && u->busy();
    return spent_;
}

Updater* Updater::EnsureCreated() {
    (void)kHookRegistered;
    if (Updater* u = Instance.Get()) return u;
    if (Updater* found = Engine::FindObjectOfType<Updater>(true)) {
        Instance = found;
        return found;
    }
    Engine::GameObject* go = Engine::GameObject::Create("Updater");
    Updater* u = go->AddComponent<Updater>();
    Engine::DontDestroyOnLoad(go);
    Instance = u;
    return u;
}

void Updater::Update() {
    // The stamp and the resets must come before the parts below, which measure their budget
    // against them.
    time = float(Engine::Time::realtimeSinceStartup());
    clockStride_ = Engine::Time::IsVirtual() ? 1 : kClockStride;
    uncheckedSteps_ = 0;
    spent_ = false;
    // Each part runs whatever the one before threw.
    Engine::Runtime::Guard(Loadable::UpdateAll);
    Engine::Runtime::Guard(Operation::UpdateAll);
    if (updated) Engine::Runtime::Guard(updated);
}

} // namespace VEngine
