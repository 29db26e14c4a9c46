#pragma once
// A class whose objects the reference pool recycles.
namespace VFramework::Reference {

class IReference {
public:
    virtual ~IReference() = default;
    // Resets the object's contents when it goes back to the pool.
    virtual void OnRelease() = 0;
};

} // namespace VFramework::Reference
