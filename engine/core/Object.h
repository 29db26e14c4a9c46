#pragma once
// Engine objects and the weak handles that reach them.
//
// Every engine object (scene object, component, asset) gets an instance id
// unique for the run and a slot in the object table. Code that keeps an
// object beyond the current call keeps a Ref<T>: an index plus a generation,
// which reads as null once the object is destroyed, and never dangles.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Engine {

class Object {
public:
    Object();
    explicit Object(std::string name);
    // A copy is a new object: a fresh id and slot, the same name.
    Object(const Object& other);
    Object& operator=(const Object&) = delete;
    virtual ~Object();

    int GetInstanceID() const { return id_; }
    const std::string& name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    // Set by Destroy; the object still reads as alive until the end of the frame.
    bool IsDestroyPending() const { return destroyPending_; }

    uint32_t slot() const { return slot_; }
    uint32_t generation() const { return generation_; }

protected:
    // Frees the object now. Scene objects and components override it to
    // detach themselves from their owners; objects owned by the table are deleted.
    virtual void DestroyNow();

private:
    friend class ObjectTable;
    friend void Destroy(Object*, float);
    friend void DestroyImmediate(Object*);

    int id_ = 0;
    uint32_t slot_ = 0;
    uint32_t generation_ = 0;
    bool destroyPending_ = false;
    std::string name_;
};

// The table of live objects. It owns objects given to Adopt (scene objects,
// assets); components are owned by their scene object and only listed here.
class ObjectTable {
public:
    static Object* Lookup(uint32_t slot, uint32_t generation);
    // Takes ownership; the object lives until destroyed.
    static Object* Adopt(std::unique_ptr<Object> object);
    template <class T>
    static T* Adopt(std::unique_ptr<T> object) {
        T* raw = object.get();
        Adopt(std::unique_ptr<Object>(std::move(object)));
        return raw;
    }
    // Deletes an owned object (called from DestroyNow).
    static void Release(Object* object);
    static size_t LiveCount();
    // Destroys every owned object still alive (engine shutdown).
    static void ReleaseAll();

private:
    friend class Object;
    static void Register(Object* object);
    static void Unregister(Object* object);
};

// Weak handle. Compare with nullptr or test as bool; Get() gives the object or null.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(const T* object) {
        if (object) {
            slot_ = object->slot();
            generation_ = object->generation();
        }
    }
    template <class U>
    Ref(const Ref<U>& other) : Ref(static_cast<const T*>(other.Get())) {}

    T* Get() const { return generation_ ? static_cast<T*>(ObjectTable::Lookup(slot_, generation_)) : nullptr; }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    bool operator==(std::nullptr_t) const { return Get() == nullptr; }
    bool operator==(const Ref& other) const { return Get() == other.Get(); }
    // True when the handle once pointed at an object (destroyed or not).
    bool WasSet() const { return generation_ != 0; }

private:
    uint32_t slot_ = 0;
    uint32_t generation_ = 0;
};

// Destroys at the end of the frame (or after `delay` seconds of game time).
void Destroy(Object* object, float delay = 0.0f);
// Destroys now. Do not use inside a callback of the object being destroyed.
void DestroyImmediate(Object* object);
// True when the object is missing or destroyed.
inline bool IsNull(const Object* object) { return object == nullptr; }
template <class T>
bool IsNull(const Ref<T>& ref) {
    return ref.Get() == nullptr;
}

} // namespace Engine
