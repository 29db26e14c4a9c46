#pragma once
// A plain reference counter. Neither direction checks bounds: the loadable
// that owns it decides what a count below one means.
#include <cstdint>

namespace VEngine {

class Reference {
public:
    int32_t count = 0;
    bool unused() const { return count < 1; }
    void Retain() { ++count; }
    void Release() { --count; }
};

} // namespace VEngine
