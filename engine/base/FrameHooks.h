#pragma once
// Lets layers that know nothing of scene objects (web client, content loading,
// UI timers, rendering) run at fixed places of the frame. The frame loop calls
// Run(phase) at each place; see Frame order in engine/core/Runtime.h.
#include <functional>

namespace Engine {

enum class FramePhase {
    Events,     // step 2: platform events, host messages, network and HTTP completions
    Timers,     // step 6: UI timer service
    Animation,  // step 6b: clips and animators pose their objects
    Render,     // step 8
    GUI,        // step 9, after every OnGUI: the GUI pass is drawn over the screen
    EndOfFrame, // step 10, before end-of-frame tasks resume (screen capture)
};

class FrameHooks {
public:
    // Hooks of one phase run in the order they were added. Returns an id for Remove.
    static int Add(FramePhase phase, std::function<void()> hook);
    static void Remove(int id);
    // Runs the phase's hooks; a hook added or removed meanwhile takes effect
    // from the next run. An exception escaping a hook is logged and the rest run.
    static void Run(FramePhase phase);
    static void Clear();
};

} // namespace Engine
