/*
 * Draws floats and integers from one shared Mersenne Twister, which InitState can reseed.
 */
#include "engine/core/Random.h"

#include <random>

namespace Engine {
namespace {

std::mt19937& Source() {
    static std::mt19937 source{std::random_device{}()};
    return source;
}

} // namespace

void Random::InitState(uint32_t seed) { Source().seed(seed); }

float Random::Range(float minInclusive, float maxInclusive) {
    // Negated so that a NaN bound also returns minInclusive; no draw is used up.
    if (!(maxInclusive > minInclusive)) return minInclusive;
    // Drawn on [0, 1] so both ends can come up.
    float unit = float(Source()() - Source().min()) / float(Source().max() - Source().min());
    return minInclusive + (maxInclusive - minInclusive) * unit;
}

int Random::Range(int minInclusive, int maxExclusive) {
    if (maxExclusive <= minInclusive) return minInclusive;
    // The distribution includes both ends, hence the - 1: Range(0, 3) gives 0, 1 or 2.
    std::uniform_int_distribution<int> pick(minInclusive, maxExclusive - 1);
    return pick(Source());
}

} // namespace Engine
