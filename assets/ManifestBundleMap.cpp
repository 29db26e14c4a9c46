/*
 * Stores strings in chunks whose bytes never move, and builds a hash table whose keys are views
 * into those chunks. Entries sit in a dense list in insertion order while slots_ holds only
 * positions in it, so a rehash rewrites the slots and keeps the entry order. Assign and find both
 * locate a key through Probe, and Assign grows the table first when needed. A key view is valid
 * only while its store lives, which is why the table holds the stores.
 */
#include "assets/ManifestBundleMap.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace VEngine {

// ---- StringStore, PathList -------------------------------------------------------

namespace {
constexpr size_t kChunk = 64 << 10;
}

std::shared_ptr<StringStore> StringStore::Adopt(std::string bytes) {
    auto store = std::make_shared<StringStore>();
    // Counts the adopted chunk as full, so a later small Copy opens a new chunk instead of writing
    // over these bytes.
    store->used_ = bytes.size();
    store->chunks_.push_back(std::make_unique<std::string>(std::move(bytes)));
    return store;
}

std::string_view StringStore::Copy(std::string_view s) {
    if (s.empty()) return {};
    if (s.size() > kChunk / 4) { // a big one gets its own chunk, kept before the one being filled
        auto chunk = std::make_unique<std::string>(s);
        std::string_view view = *chunk;
        if (chunks_.empty()) {
            chunks_.push_back(std::move(chunk));
            used_ = view.size(); // full: the next small copy starts a chunk
        } else {
            // Goes before the last chunk because used_ describes chunks_.back(), which must stay
            // the one being filled.
            chunks_.insert(chunks_.end() - 1, std::move(chunk));
        }
        return view;
    }
    if (chunks_.empty() || chunks_.back()->size() - used_ < s.size()) {
        chunks_.push_back(std::make_unique<std::string>(kChunk, '\0'));
        used_ = 0;
    }
    char* at = chunks_.back()->data() + used_;
    std::memcpy(at, s.data(), s.size());
    used_ += s.size();
    return {at, s.size()};
}

PathList::PathList(std::initializer_list<std::string_view> paths) {
    items_.reserve(paths.size());
    for (auto p : paths) push_back(p);
}

void PathList::push_back(std::string_view path) {
    if (!store_) store_ = std::make_shared<StringStore>();
    items_.push_back(store_->Copy(path));
}

// ---- ManifestBundleMap ---------------------------------------------------------------

namespace {
uint64_t HashOf(std::string_view key) { return uint64_t(std::hash<std::string_view>{}(key)); }
} // namespace

void ManifestBundleMap::clear() {
    entries_.clear();
    std::fill(slots_.begin(), slots_.end(), 0);
    own_.reset();
    kept_.clear();
}

void ManifestBundleMap::reserve(size_t keys) {
    entries_.reserve(keys);
    // Sized for half load: 100 keys need 200 slots, rounded up to 256. A power of two lets a mask
    // pick the slot.
    size_t want = 16;
    while (want < keys * 2) want *= 2;
    if (want <= slots_.size()) return;
    slots_.assign(want, 0);
    const uint64_t mask = want - 1;
    for (size_t i = 0; i < entries_.size(); ++i) {
        const uint64_t hash = HashOf(entries_[i].first);
        size_t at = size_t(hash & mask);
        while (slots_[at]) at = (at + 1) & mask;
        slots_[at] = Slot(i, hash);
    }
}

void ManifestBundleMap::Grow() { reserve(std::max<size_t>(8, slots_.size())); } // twice the slots

size_t ManifestBundleMap::Probe(std::string_view key, uint64_t hash) const {
    const uint64_t mask = slots_.size() - 1, high = hash & ~uint64_t(0xFFFFFFFF);
    for (size_t at = size_t(hash & mask);; at = (at + 1) & mask) {
        const uint64_t slot = slots_[at];
        if (!slot) return at;
        // A slot whose upper hash half differs is passed over without reading its entry's string.
        if ((slot & ~uint64_t(0xFFFFFFFF)) == high && entries_[size_t(uint32_t(slot)) - 1].first == key) return at;
    }
}

ManifestBundleMap::const_iterator ManifestBundleMap::find(std::string_view key) const {
    // An empty table may have no slots yet, and Probe needs at least one.
    if (entries_.empty()) return end();
    const uint64_t slot = slots_[Probe(key, HashOf(key))];
    return slot ? begin() + std::ptrdiff_t(uint32_t(slot) - 1) : end();
}

void ManifestBundleMap::Assign(std::string_view key, ManifestBundlePtr bundle,
                               const std::shared_ptr<StringStore>& store) {
    // Growing comes before Probe, since it rebuilds the slots and would make `at` stale. It also
    // keeps empty slots for Probe to stop at: with 16 slots, the ninth key triggers growth to 32.
    if (entries_.size() + 1 > slots_.size() / 2) Grow();
    const uint64_t hash = HashOf(key);
    const size_t at = Probe(key, hash);
    if (slots_[at]) {
        entries_[size_t(uint32_t(slots_[at])) - 1].second = std::move(bundle);
        return;
    }
    if (store) {
        if (kept_.empty() || kept_.back() != store) kept_.push_back(store); // one per read, in practice
    } else {
        if (!own_) own_ = std::make_shared<StringStore>();
        key = own_->Copy(key);
    }
    slots_[at] = Slot(entries_.size(), hash);
    entries_.emplace_back(key, std::move(bundle));
}

} // namespace VEngine
