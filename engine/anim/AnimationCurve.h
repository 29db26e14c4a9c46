#pragma once
// A scripted curve of one float over time: keyframes with in and out
// tangents, evaluated as a cubic Hermite spline between neighbouring keys.
//
// Keys stay sorted by time, never two at the same time. Before the first key
// and after the last the curve follows its pre- and post-wrap modes: Loop
// and PingPong repeat the keyed span, anything else holds the end value. An
// infinite tangent on either side of a span holds the earlier key's value
// (a step). An empty curve evaluates to 0, a one-key curve to its value.
#include "engine/anim/AnimationClip.h"

#include <vector>

namespace Engine {

struct Keyframe {
    float time = 0;
    float value = 0;
    float inTangent = 0;
    float outTangent = 0;
};

class AnimationCurve {
public:
    AnimationCurve() = default;
    explicit AnimationCurve(std::vector<Keyframe> keys);

    // A straight line between two keys (held outside them).
    static AnimationCurve Linear(float timeStart, float valueStart, float timeEnd, float valueEnd);
    // An S between two keys: flat tangents at both ends.
    static AnimationCurve EaseInOut(float timeStart, float valueStart, float timeEnd, float valueEnd);
    // The value `value` from `timeStart` to `timeEnd`.
    static AnimationCurve Constant(float timeStart, float timeEnd, float value);

    float Evaluate(float time) const;

    // Adds a key and gives its index, or -1 when a key already has that time
    // (the curve is unchanged). The two-number form smooths its tangents to
    // the neighbouring keys.
    int AddKey(float time, float value);
    int AddKey(const Keyframe& key);
    // Replaces key `index` and gives where it landed once sorted; a time that
    // another key already has keeps the old time. Out of range raises.
    int MoveKey(int index, const Keyframe& key);
    // Out of range raises.
    void RemoveKey(int index);

    const std::vector<Keyframe>& keys() const { return keys_; }
    // Sorts the keys given; of two at one time the later one given is kept.
    void SetKeys(std::vector<Keyframe> keys);
    int length() const { return int(keys_.size()); }

    WrapMode preWrapMode = WrapMode::ClampForever;
    WrapMode postWrapMode = WrapMode::ClampForever;

private:
    int Insert(const Keyframe& key); // -1 when the time is taken
    void CheckIndex(int index, const char* call) const;
    std::vector<Keyframe> keys_;
};

} // namespace Engine
