#pragma once
// The animation layer's frame contract. Clip animations (Animation.h) and
// animators (Animator.h) advance and pose their objects in frame step 6b
// (FramePhase::Animation): after the stepped tasks and UI timers, before
// LateUpdate, so LateUpdate sees this frame's pose. Only behaviours that are
// enabled on an active object advance; time is game time. Each one sends the
// clip events it passed (AnimationEvent.h) right after writing its pose.
//
//   Engine::Anim::Install();   // at start-up: component types and the frame step
#include "engine/core/Component.h"

namespace Engine::Anim {

// Registers Animation and Animator with the type registry (so node extras
// and scripts name them) and hooks the frame step. Calling it again is harmless.
void Install();

// Advances every live animation behaviour by `deltaTime` seconds, in creation
// order (what the frame step runs with the frame's game delta).
void Step(float deltaTime);

// A behaviour the animation step advances.
class Animated : public Behaviour {
public:
    Animated();
    Animated(const Animated& other);
    // Moves time on by `deltaTime` game seconds and poses the objects.
    virtual void Advance(float deltaTime) = 0;
};

} // namespace Engine::Anim
