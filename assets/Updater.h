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
    // The instance's busy(); false while there is no updater.
    static bool IsBusy();

    // Makes the "Updater" object unless one exists (the start-up hook).
    static Updater* EnsureCreated();

    void Update() override;
};

} // namespace VEngine
