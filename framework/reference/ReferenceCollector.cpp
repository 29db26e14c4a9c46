/*
 * Recycles objects of one exact class through a first-in, first-out queue that owns them while
 * they are free. A pointer set mirrors that queue, so a double release is found by lookup instead
 * of a scan; the two must change together.
 */
#include "framework/reference/ReferenceCollector.h"

#include "engine/base/Debug.h"
#include "engine/base/Format.h"
#include "framework/core/ClassName.h"
#include "framework/core/FrameworkException.h"

#include <algorithm>

namespace VFramework::Reference {

ReferenceCollector::ReferenceCollector(PoolClass type, int32_t capacity) : _type(std::move(type)), _capacity(capacity) {
    if (!_type.isReference) throw FrameworkException(ShortNameOf(_type.type) + " must inherit from IReference");
    // A negative capacity reserves nothing; capacity is only a hint and never limits the queue.
    _free.reserve(size_t(std::max(0, _capacity)));
}

ReferenceCollector::~ReferenceCollector() = default;

IReference* ReferenceCollector::Spawn() {
    IReference* item = nullptr;
    if (_collector.empty()) {
        if (!_type.make) throw FrameworkException(FullNameOf(_type.type) + " has no parameterless constructor");
        item = _type.make();
    } else {
        item = _collector.front().release();
        _collector.pop_front();
        _free.erase(item);
    }
    // Counted last, so a missing or throwing factory leaves the count unchanged.
    _spawnCount += 1;
    return item;
}

void ReferenceCollector::Release(IReference* item) {
    if (!item) return;
    // IReference is polymorphic, so this is the object's run-time class; a subclass is rejected
    // below.
    std::type_index type(typeid(*item));
    if (type != _type.type) throw FrameworkException(Engine::Format("Invalid type {0}", FullNameOf(type)));
    if (_free.count(item)) throw FrameworkException(Engine::Format("The item {0} already exists.", FullNameOf(type)));
    _spawnCount -= 1;
    // The item's own reset may throw: logged, and the item is taken back all the same.
    Engine::CallLogged([item] { item->OnRelease(); });
    _collector.emplace_back(item);
    _free.insert(item);
}

void ReferenceCollector::Clear() {
    _collector.clear();
    _free.clear();
    // Objects still held by callers survive; releasing one next takes the count to -1.
    _spawnCount = 0;
}

void ReferenceCollector::LearnFactory(const std::function<IReference*()>& make) {
    if (!_type.make && make) _type.make = make;
}

} // namespace VFramework::Reference
