#pragma once
// The behaviour that drives the version system: each frame it advances the
// pending loads within a real-time budget, then the unused sweeps and the
// operations. One is made automatically when the application starts, on a
// scene object "Updater" that survives scene loads.
#include "engine/core/Component.h"

#include <functional>

namespace VEngine {

class Updater final : public Engine::Behaviour {
public:
    Updater();
    ~Updater() override;

    float maxUpdateTimeSlice = 0.01f; // seconds of real time per frame
    float time = 0;                   // real time at which this frame's tick began

    static inline Engine::Ref<Updater> Instance;
    static inline std::function<void()> updated; // called at the end of every tick

    // The frame budget is spent (real time is read anew at every check).
    bool busy() const;
    // The instance's busy(); false while there is no updater. The work lists
    // check it before every step, so on the real clock it reads the time at
    // the first check of a tick and then at every kClockStride-th one (a clock
    // read costs more than most steps it guards): a frame may overrun its
    // budget by that many short steps. The virtual clock costs nothing to
    // read and is read at every check. Once spent, the budget stays spent
    // until the next tick.
    static bool IsBusy();
    static constexpr int kClockStride = 16;

    // Makes the "Updater" object unless one exists (the start-up hook).
    static Updater* EnsureCreated();

    void Update() override;

private:
    static inline int clockStride_ = 1;
    static inline int uncheckedSteps_ = 0; // IsBusy checks left before the clock is read again
    static inline bool spent_ = false;
};

} // namespace VEngine
