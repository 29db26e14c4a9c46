#pragma once
// Null test for engine objects. A raw pointer can only be tested for null;
// keep a Ref to learn that an object was destroyed.
#include "engine/core/Object.h"

namespace VFramework::Utility {

struct EngineObjectExtension {
    static bool IsNull(const Engine::Object* o) { return o == nullptr; }
    template <class T>
    static bool IsNull(const Engine::Ref<T>& o) {
        return o.Get() == nullptr;
    }
};

} // namespace VFramework::Utility
