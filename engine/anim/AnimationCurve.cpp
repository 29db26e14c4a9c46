/*
 * Keeps a float curve as one vector of keys in rising time order and samples it. Evaluate finds
 * its span by binary search, so the edits guard that order: SetKeys sorts and merges equal times,
 * while AddKey and MoveKey go through Insert, which refuses a taken time. Sampling first wraps an
 * outside time into the keyed range, then blends the two keys around it.
 */
#include "engine/anim/AnimationCurve.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace Engine {

namespace {

bool EarlierKey(const Keyframe& a, const Keyframe& b) { return a.time < b.time; }

// Hermite between two keys; an infinite tangent on either side is a step.
float Span(const Keyframe& a, const Keyframe& b, float time) {
    const float dt = b.time - a.time;
    // The negated test also catches a NaN gap, so the division below only sees a positive dt.
    if (!std::isfinite(a.outTangent) || !std::isfinite(b.inTangent) || !(dt > 0)) return a.value;
    const float s = (time - a.time) / dt, s2 = s * s, s3 = s2 * s;
    // Tangents are slopes per unit of time, so dt scales them to s, which runs from 0 to 1. Keys
    // (0, 0) and (2, 4) with slopes 2 give 0.5 + 2 - 0.5 = 2 at time 1.
    return (2 * s3 - 3 * s2 + 1) * a.value + (s3 - 2 * s2 + s) * dt * a.outTangent + (-2 * s3 + 3 * s2) * b.value +
           (s3 - s2) * dt * b.inTangent;
}

// A time outside [start, end] brought back inside by the wrap mode; Clamp
// and the rest hold the end.
float WrapInto(float time, float start, float end, WrapMode mode) {
    const float span = end - start;
    if (!(span > 0)) return start;
    if (mode != WrapMode::Loop && mode != WrapMode::PingPong) return std::clamp(time, start, end);
    return start + Anim::WrapTime(time - start, span, mode);
}

} // namespace

AnimationCurve::AnimationCurve(std::vector<Keyframe> keys) { SetKeys(std::move(keys)); }

AnimationCurve AnimationCurve::Linear(float t0, float v0, float t1, float v1) {
    // Equal times would divide by zero below; one key gives the constant v0.
    if (t0 == t1) return AnimationCurve({{t0, v0, 0, 0}});
    const float slope = (v1 - v0) / (t1 - t0);
    return AnimationCurve({{t0, v0, 0, slope}, {t1, v1, slope, 0}});
}

AnimationCurve AnimationCurve::EaseInOut(float t0, float v0, float t1, float v1) {
    if (t0 == t1) return AnimationCurve({{t0, v0, 0, 0}});
    return AnimationCurve({{t0, v0, 0, 0}, {t1, v1, 0, 0}});
}

AnimationCurve AnimationCurve::Constant(float t0, float t1, float value) {
    return AnimationCurve({{t0, value, 0, 0}, {t1, value, 0, 0}});
}

void AnimationCurve::SetKeys(std::vector<Keyframe> keys) {
    // Stable, so keys at one time keep their given order and the loop below lets the last of them
    // win.
    std::stable_sort(keys.begin(), keys.end(), EarlierKey);
    keys_.clear();
    for (const Keyframe& k : keys) {
        if (!keys_.empty() && keys_.back().time == k.time)
            keys_.back() = k;
        else
            keys_.push_back(k);
    }
}

float AnimationCurve::Evaluate(float time) const {
    if (keys_.empty()) return 0;
    if (keys_.size() == 1 || std::isnan(time)) return keys_.front().value;
    const float start = keys_.front().time, end = keys_.back().time;
    if (time < start) time = WrapInto(time, start, end, preWrapMode);
    if (time > end) time = WrapInto(time, start, end, postWrapMode);
    // Finds the first key strictly later, so a time exactly on a key starts the span at that key.
    auto next =
        std::upper_bound(keys_.begin(), keys_.end(), time, [](float t, const Keyframe& k) { return t < k.time; });
    // Reached at the end time itself, which has no later key.
    if (next == keys_.end()) return keys_.back().value;
    if (next == keys_.begin()) return keys_.front().value;
    return Span(*(next - 1), *next, time);
}

int AnimationCurve::Insert(const Keyframe& key) {
    auto at = std::lower_bound(keys_.begin(), keys_.end(), key, EarlierKey);
    // lower_bound gives the first key not earlier than the new one, so only that key can share its
    // time.
    if (at != keys_.end() && at->time == key.time) return -1;
    at = keys_.insert(at, key); // before begin() is read: the insert may move the keys
    return int(at - keys_.begin());
}

int AnimationCurve::AddKey(const Keyframe& key) {
    if (!std::isfinite(key.time)) throw std::invalid_argument("AnimationCurve.AddKey: the time is not a number");
    return Insert(key);
}

int AnimationCurve::AddKey(float time, float value) {
    const int i = AddKey(Keyframe{time, value, 0, 0});
    if (i < 0 || keys_.size() < 2) return i;
    // Smooth: the slope between the neighbours (one-sided at the ends).
    const Keyframe& a = keys_[size_t(std::max(i - 1, 0))];
    // Clamped to the key itself at the ends. A key added at 1 between (0, 0) and (2, 2) gets slope
    // 1, whatever its own value.
    const Keyframe& b = keys_[std::min(size_t(i) + 1, keys_.size() - 1)];
    const float slope = (b.value - a.value) / (b.time - a.time);
    keys_[size_t(i)].inTangent = keys_[size_t(i)].outTangent = slope;
    return i;
}

void AnimationCurve::CheckIndex(int index, const char* call) const {
    if (index < 0 || size_t(index) >= keys_.size())
        throw std::out_of_range(std::string("AnimationCurve.") + call + ": key " + std::to_string(index) +
                                " is out of range; the curve has " + std::to_string(keys_.size()) + " keys");
}

int AnimationCurve::MoveKey(int index, const Keyframe& key) {
    CheckIndex(index, "MoveKey");
    // Copied before the erase, because the argument may refer to an element of keys_.
    Keyframe moved = key;
    const Keyframe old = keys_[size_t(index)];
    keys_.erase(keys_.begin() + index);
    if (!std::isfinite(moved.time) ||
        std::any_of(keys_.begin(), keys_.end(), [&](const Keyframe& k) { return k.time == moved.time; }))
        moved.time = old.time; // the old time is free again: the key was there
    return Insert(moved);
}

void AnimationCurve::RemoveKey(int index) {
    CheckIndex(index, "RemoveKey");
    keys_.erase(keys_.begin() + index);
}

} // namespace Engine
