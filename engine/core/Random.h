#pragma once
// The engine's one source of random draws. Seeded from the system at the
// first draw unless InitState seeds it first, so a test that seeds it gets
// the same draws on every run. Main thread only.
#include <cstdint>

namespace Engine {

class Random {
public:
    // Restarts the sequence from `seed`.
    static void InitState(uint32_t seed);
    // A float in [minInclusive, maxInclusive].
    static float Range(float minInclusive, float maxInclusive);
    // An integer in [minInclusive, maxExclusive); minInclusive when the range is empty.
    static int Range(int minInclusive, int maxExclusive);
    // A float in [0, 1].
    static float value() { return Range(0.0f, 1.0f); }
};

} // namespace Engine
