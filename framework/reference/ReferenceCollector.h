#pragma once
// The free objects of one exact class, oldest first, and the count of
// objects handed out. Objects handed out by Spawn belong to the caller until
// they are released; objects in the free queue belong to the collector.
#include "framework/reference/IReference.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>
#include <unordered_set>

namespace VFramework::Reference {

// A class as the pool sees it: its identity, whether it implements
// IReference, and how to make one (empty when it has no parameterless constructor).
struct PoolClass {
    std::type_index type;
    bool isReference = false;
    std::function<IReference*()> make;
};

template <class T>
PoolClass ClassOf() {
    PoolClass c{std::type_index(typeid(T)), std::is_base_of_v<IReference, T>, {}};
    if constexpr (std::is_base_of_v<IReference, T> && std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
        c.make = [] { return static_cast<IReference*>(new T()); };
    return c;
}

class ReferenceCollector {
public:
    // Raises "<short name> must inherit from IReference" for other classes.
    ReferenceCollector(PoolClass type, int32_t capacity);
    ~ReferenceCollector();
    ReferenceCollector(const ReferenceCollector&) = delete;
    ReferenceCollector& operator=(const ReferenceCollector&) = delete;

    const PoolClass& poolClass() const { return _type; }
    std::type_index ClassType() const { return _type.type; }
    int32_t SpawnCount() const { return _spawnCount; }
    int32_t Count() const { return int32_t(_collector.size()); }

    // The oldest free object, or a new one; the caller owns it.
    IReference* Spawn();
    // Takes the object back (null is ignored). Raises "Invalid type {0}" for an
    // object of another class and "The item {0} already exists." for one that
    // is already free; the collector is unchanged then and the caller keeps it.
    void Release(IReference* item);
    // Frees every free object and sets SpawnCount to 0.
    void Clear();

    // Lets a collector made by Release learn how to make objects later.
    void LearnFactory(const std::function<IReference*()>& make);

private:
    PoolClass _type;
    int32_t _capacity;
    std::deque<std::unique_ptr<IReference>> _collector;
    std::unordered_set<const IReference*> _free;
    int32_t _spawnCount = 0;
};

} // namespace VFramework::Reference
