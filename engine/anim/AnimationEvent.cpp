#include "engine/anim/AnimationEvent.h"

#include "engine/base/Debug.h"
#include "engine/core/GameObject.h"

#include <algorithm>
#include <cmath>

namespace Engine::Anim {

namespace {

// Whether some p + k * period (k any integer; period 0: p alone) lies
// between from and to, from itself only when included.
bool Passes(float p, float period, float from, float to, bool fromIncluded) {
    const bool forward = to >= from;
    const float lo = forward ? from : to, hi = forward ? to : from;
    auto inside = [&](float q) {
        if (q == from) return fromIncluded;
        return q >= lo && q <= hi;
    };
    if (!(period > 0)) return inside(p);
    if (hi - lo > period) return true;
    const float k = std::floor((lo - p) / period);
    for (int step = 0; step < 3; ++step)
        if (inside(p + (k + float(step)) * period)) return true;
    return false;
}

} // namespace

std::vector<size_t> PassedEvents(const std::vector<AnimationEvent>& events, float from, float to, bool fromIncluded,
                                 float length, WrapMode mode) {
    std::vector<size_t> out;
    if (!std::isfinite(from) || !std::isfinite(to) || (from == to && !fromIncluded)) return out;
    const bool loop = mode == WrapMode::Loop && length > 0, pingPong = mode == WrapMode::PingPong && length > 0;
    for (size_t i = 0; i < events.size(); ++i) {
        const float t = events[i].time;
        bool passed = false;
        if (loop)
            passed = Passes(t, length, from, to, fromIncluded);
        else if (pingPong) // forth at t, back at 2L - t, every 2L
            passed = Passes(t, 2 * length, from, to, fromIncluded) ||
                     Passes(2 * length - t, 2 * length, from, to, fromIncluded);
        else
            passed = Passes(t, 0, from, to, fromIncluded);
        if (passed) out.push_back(i);
    }
    // Playing backwards meets the later times first.
    if (to < from) std::reverse(out.begin(), out.end());
    return out;
}

void SendEvents(GameObject* target, const std::vector<AnimationEvent>& events) {
    if (!target || events.empty()) return;
    Ref<GameObject> object(target);
    for (const AnimationEvent& e : events) {
        // By index, as handles: a receiver may add or destroy components.
        for (size_t i = 0; object && i < object->components().size(); ++i) {
            auto* r = dynamic_cast<AnimationEventReceiver*>(object->components()[i].get());
            if (!r || r->IsDestroyPending() || !r->isActiveAndEnabled() || !r->onEvent) continue;
            try {
                auto handler = r->onEvent; // the receiver may replace its own handler
                handler(e);
            } catch (const std::exception& ex) {
                Debug::LogException(ex);
            }
        }
        if (!object) return;
    }
}

} // namespace Engine::Anim
