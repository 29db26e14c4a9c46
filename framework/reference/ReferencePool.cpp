/*
 * Sends each object to the collector of its exact class. Spawn and Release meet in CollectorFor,
 * which finds the collector in one process-wide map or makes it on first use; the collector then
 * does the queueing and the checks.
 */
#include "framework/reference/ReferencePool.h"

namespace VFramework::Reference {
namespace {

std::map<std::type_index, std::unique_ptr<ReferenceCollector>>& Collectors() {
    static std::map<std::type_index, std::unique_ptr<ReferenceCollector>> collectors;
    return collectors;
}

} // namespace

int32_t ReferencePool::Count() { return int32_t(Collectors().size()); }

ReferenceCollector& ReferencePool::CollectorFor(const PoolClass& type) {
    auto& all = Collectors();
    auto it = all.find(type.type);
    if (it != all.end()) {
        // A collector first made by the untyped Release has no factory, so a later Spawn of that
        // class supplies it here.
        it->second->LearnFactory(type.make);
        return *it->second;
    }
    // Made before it is added, so a class that is no IReference leaves nothing behind.
    auto collector = std::make_unique<ReferenceCollector>(type, InitCapacity);
    return *all.emplace(type.type, std::move(collector)).first->second;
}

IReference* ReferencePool::Spawn(const PoolClass& type) { return CollectorFor(type).Spawn(); }

void ReferencePool::Release(IReference* item) {
    if (!item) return;
    // Only the object is at hand, so the factory stays empty. The flag can be true because the
    // pointer is already an IReference.
    PoolClass type{std::type_index(typeid(*item)), true, {}};
    CollectorFor(type).Release(item);
}

void ReferencePool::ClearAll() {
    for (auto& [type, collector] : Collectors()) collector->Clear();
    Collectors().clear();
}

const std::map<std::type_index, std::unique_ptr<ReferenceCollector>>& ReferencePool::GetAllCollectors() {
    return Collectors();
}

} // namespace VFramework::Reference
