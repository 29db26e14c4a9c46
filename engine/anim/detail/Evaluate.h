#pragma once
// Curve evaluation, inline so the per-frame sampling loop keeps its values in
// registers. Engine::Anim::Evaluate (AnimationClip.h) is the documented entry.
#include "engine/anim/AnimationClip.h"
#include "engine/core/Transform.h"

#include <algorithm>

namespace Engine::Anim::detail {

// The key k with times[k] <= time < times[k + 1]; the caller has checked that
// time lies strictly inside the keys.
inline unsigned FindKey(const std::vector<float>& times, float time, unsigned& hint) {
    const size_t n = times.size();
    for (unsigned k = hint; k < hint + 2 && size_t(k) + 1 < n; ++k)
        if (times[k] <= time && time < times[k + 1]) return hint = k;
    auto it = std::upper_bound(times.begin(), times.end(), time);
    hint = unsigned(it - times.begin()) - 1;
    return hint;
}

inline void Slerp(const float* a, const float* b, float s, float* out) {
    Quaternion qa(a[3], a[0], a[1], a[2]), qb(b[3], b[0], b[1], b[2]);
    Quaternion q = glm::slerp(qa, qb, s); // takes the shorter way round
    out[0] = q.x, out[1] = q.y, out[2] = q.z, out[3] = q.w;
}

// Hermite spline through keys k and k + 1 (in-tangent, value, out-tangent per key).
inline void Cubic(const Curve& c, unsigned k, float s, float td, float* out) {
    const size_t w = size_t(c.width), stride = 3 * w;
    const float* v0 = &c.values[k * stride + w];
    const float* b0 = &c.values[k * stride + 2 * w];
    const float* v1 = &c.values[(k + 1) * stride + w];
    const float* a1 = &c.values[(k + 1) * stride];
    const float s2 = s * s, s3 = s2 * s;
    const float h00 = 2 * s3 - 3 * s2 + 1, h10 = td * (s3 - 2 * s2 + s), h01 = -2 * s3 + 3 * s2, h11 = td * (s3 - s2);
    for (size_t i = 0; i < w; ++i) out[i] = h00 * v0[i] + h10 * b0[i] + h01 * v1[i] + h11 * a1[i];
}

inline void CopyKey(const Curve& c, size_t key, float* out) {
    const size_t w = size_t(c.width);
    const size_t at = c.interpolation == Interpolation::CubicSpline ? key * 3 * w + w : key * w;
    std::copy_n(&c.values[at], w, out);
}

// Always inlined: the sampler's hot loop; a call would leave the values in memory.
[[gnu::always_inline]] inline void Evaluate(const Curve& c, float time, float* out, unsigned& hint) {
    const size_t n = c.times.size();
    // Written so a NaN time takes the first key.
    if (n == 1 || !(time > c.times[0])) return CopyKey(c, 0, out);
    if (!(time < c.times[n - 1])) return CopyKey(c, n - 1, out);
    const unsigned k = FindKey(c.times, time, hint);
    const float t0 = c.times[k], td = c.times[k + 1] - t0;
    const float s = td > 0 ? (time - t0) / td : 0;
    const size_t w = size_t(c.width);
    switch (c.interpolation) {
    case Interpolation::Step: return CopyKey(c, k, out);
    case Interpolation::CubicSpline: return Cubic(c, k, s, td, out);
    case Interpolation::Linear: {
        const float* a = &c.values[k * w];
        const float* b = a + w;
        if (c.property == Property::Rotation) return Slerp(a, b, s, out);
        if (w == 3) { // translation and scale: the bulk of every clip
            out[0] = a[0] + s * (b[0] - a[0]), out[1] = a[1] + s * (b[1] - a[1]), out[2] = a[2] + s * (b[2] - a[2]);
            return;
        }
        for (size_t i = 0; i < w; ++i) out[i] = a[i] + s * (b[i] - a[i]);
        return;
    }
    }
}

} // namespace Engine::Anim::detail
