#pragma once
// Recycles small objects by exact class. Spawn hands an object out (the
// caller owns it); Release takes it back and calls its OnRelease.
//
//   auto* entry = ReferencePool::Spawn<LogEntry>();
//   ...
//   ReferencePool::Release(entry);
#include "framework/reference/ReferenceCollector.h"

#include <map>
#include <memory>
#include <span>
#include <vector>

namespace VFramework::Reference {

class ReferencePool {
public:
    // Initial capacity of collectors made from now on.
    static inline int32_t InitCapacity = 100;
    // Number of collectors.
    static int32_t Count();

    // Raises "<short name> must inherit from IReference" (and makes no
    // collector) when the class does not implement IReference.
    static IReference* Spawn(const PoolClass& type);
    template <class T>
    static T* Spawn() {
        static_assert(std::is_base_of_v<IReference, T>, "pooled classes implement IReference");
        return static_cast<T*>(Spawn(ClassOf<T>()));
    }

    static void Release(IReference* item);
    // Releases each element through T's collector, in order.
    template <class T>
    static void Release(const std::vector<T*>& list) {
        Release<T>(std::span<T* const>(list));
    }
    template <class T>
    static void Release(std::span<T* const> array) {
        ReferenceCollector& c = CollectorFor(ClassOf<T>());
        for (T* item : array) c.Release(item);
    }

    // Clears every collector, then forgets them.
    static void ClearAll();
    static const std::map<std::type_index, std::unique_ptr<ReferenceCollector>>& GetAllCollectors();

private:
    static ReferenceCollector& CollectorFor(const PoolClass& type);
};

} // namespace VFramework::Reference
