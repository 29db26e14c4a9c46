#pragma once
// A manifest's lookup table: bundle names and asset paths to their bundle.
// Open addressing over a dense entry list, keys as views into stores the
// table keeps alive, so building it for 100,000 paths allocates a handful of
// blocks, not a node and a string per key. Entries are never erased one by
// one; a later assignment to a key replaces its bundle in place.
#include "assets/ManifestBundle.h"
#include "assets/PathList.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace VEngine {

class ManifestBundleMap {
public:
    using value_type = std::pair<std::string_view, ManifestBundlePtr>;
    using const_iterator = std::vector<value_type>::const_iterator;
    using iterator = const_iterator;

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    void clear();
    void reserve(size_t keys);

    const_iterator find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != end(); }
    size_t count(std::string_view key) const { return contains(key) ? 1 : 0; }
    // Maps `key` (copied into the table's own store when new) to `bundle`.
    void insert_or_assign(std::string_view key, ManifestBundlePtr bundle) { Assign(key, std::move(bundle), nullptr); }
    // The same for a key whose bytes live in `store`, which the table then keeps.
    void Assign(std::string_view key, ManifestBundlePtr bundle, const std::shared_ptr<StringStore>& store);

private:
    // A slot holds the entry index + 1 (0: empty) and the key hash's upper half.
    static uint64_t Slot(size_t index, uint64_t hash) { return (hash & ~uint64_t(0xFFFFFFFF)) | uint64_t(index + 1); }
    size_t Probe(std::string_view key, uint64_t hash) const; // the key's slot, or the empty one it would take
    void Grow();

    std::vector<value_type> entries_;
    std::vector<uint64_t> slots_; // a power of two, at most half full
    std::shared_ptr<StringStore> own_;
    std::vector<std::shared_ptr<StringStore>> kept_;
};

} // namespace VEngine
