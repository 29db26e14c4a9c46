#pragma once
// Events on animation clips: a function name and parameters at a time of
// the clip. When playback passes that time (Animation or Animator, on every
// loop, once per frame however long the frame) the event goes to every
// enabled AnimationEventReceiver on the animated object, in component
// order, after the frame's pose is written. A state change or Play that jumps
// back fires nothing for the jump; the time it starts at counts as passed.
// A receiver that throws is logged and the others still get the event.
#include "engine/anim/AnimationClip.h"
#include "engine/core/Component.h"

#include <functional>
#include <string>
#include <vector>

namespace Engine {

class GameObject;

// Takes a clip's events for its object: scripts set `onEvent` to a function
// that calls their own method named by the event.
class AnimationEventReceiver final : public Cloneable<AnimationEventReceiver, Behaviour> {
public:
    AnimationEventReceiver() = default;
    // A copy (Instantiate) starts without a handler: the original's would act
    // for the original's owner.
    AnimationEventReceiver(const AnimationEventReceiver& other) : Cloneable(other) {}
    std::function<void(const AnimationEvent&)> onEvent;
};

namespace Anim {

// Indices of `events` passed when a clip of `length` seconds played from
// `from` to `to` (seconds before wrapping; `to` < `from` plays backwards).
// `from` itself counts only when `fromIncluded` (a fresh start). Loop and
// PingPong repeat the clip's times; other modes pass each time once.
std::vector<size_t> PassedEvents(const std::vector<AnimationEvent>& events, float from, float to, bool fromIncluded,
                                 float length, WrapMode mode);

// Sends each event to the receivers on `target` (see above). Stops when the
// object is destroyed by a receiver.
void SendEvents(GameObject* target, const std::vector<AnimationEvent>& events);

} // namespace Anim
} // namespace Engine
