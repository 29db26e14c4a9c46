#include "engine/core/Object.h"

#include "engine/core/Time.h"

#include <vector>

namespace Engine {
namespace {

struct Slot {
    Object* object = nullptr;
    std::unique_ptr<Object> owned; // set for objects given to Adopt
    uint32_t generation = 1;       // generation 0 never matches: a null Ref
};

struct Table {
    std::vector<Slot> slots{1}; // slot 0 stays empty
    std::vector<uint32_t> freeSlots;
    size_t live = 0;
    int nextId = 1;
};

Table& T() {
    static Table table;
    return table;
}

} // namespace

Object::Object() { ObjectTable::Register(this); }
Object::Object(std::string name) : name_(std::move(name)) { ObjectTable::Register(this); }
Object::Object(const Object& other) : name_(other.name_) { ObjectTable::Register(this); }
Object::~Object() { ObjectTable::Unregister(this); }

void Object::DestroyNow() { ObjectTable::Release(this); }

void ObjectTable::Register(Object* object) {
    Table& t = T();
    uint32_t slot;
    if (!t.freeSlots.empty()) {
        slot = t.freeSlots.back();
        t.freeSlots.pop_back();
    } else {
        slot = uint32_t(t.slots.size());
        t.slots.emplace_back();
    }
    t.slots[slot].object = object;
    object->slot_ = slot;
    object->generation_ = t.slots[slot].generation;
    object->id_ = t.nextId++;
    ++t.live;
}

void ObjectTable::Unregister(Object* object) {
    Table& t = T();
    Slot& s = t.slots[object->slot_];
    if (s.object != object) return;
    s.object = nullptr;
    // Bump so every handle to this slot reads null; skip 0, the null generation.
    if (++s.generation == 0) s.generation = 1;
    t.freeSlots.push_back(object->slot_);
    --t.live;
}

Object* ObjectTable::Lookup(uint32_t slot, uint32_t generation) {
    Table& t = T();
    if (slot >= t.slots.size()) return nullptr;
    const Slot& s = t.slots[slot];
    return s.generation == generation ? s.object : nullptr;
}

Object* ObjectTable::Adopt(std::unique_ptr<Object> object) {
    Object* raw = object.get();
    if (raw) T().slots[raw->slot_].owned = std::move(object);
    return raw;
}

void ObjectTable::Release(Object* object) {
    Table& t = T();
    Slot& s = t.slots[object->slot_];
    if (s.object != object || !s.owned) return;
    // Move out first: the destructor unregisters the slot.
    std::unique_ptr<Object> dying = std::move(s.owned);
    dying.reset();
}

size_t ObjectTable::LiveCount() { return T().live; }

void ObjectTable::ReleaseAll() {
    Table& t = T();
    // Walk by index: destroying one object may destroy others.
    for (size_t i = 0; i < t.slots.size(); ++i)
        if (t.slots[i].owned) DestroyImmediate(t.slots[i].object);
}

} // namespace Engine
