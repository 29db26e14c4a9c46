#pragma once
// A list of callbacks with value semantics, for fields that several parties
// subscribe to (connection events). Add/Remove by key; Invoke calls every
// handler in order, on a copy, so handlers may change the list meanwhile. A
// handler that throws is logged and the rest still run. The Lua face of the
// list (`+`, `-`, call) is engine/lua/HandlerList.h.
#include "engine/base/Debug.h"

#include <functional>
#include <vector>

namespace Engine {

template <class Sig>
class HandlerList;

template <class... A>
class HandlerList<void(A...)> {
public:
    using Fn = std::function<void(A...)>;
    struct Entry {
        Fn fn;
        const void* key; // identity for Remove: the Lua function, or what the adder chose
    };

    void Add(Fn fn, const void* key = nullptr) { entries_.push_back({std::move(fn), key}); }
    // Removes the last handler added with `key`; false when there is none.
    bool Remove(const void* key) {
        for (size_t i = entries_.size(); i-- > 0;) {
            if (entries_[i].key == key) {
                entries_.erase(entries_.begin() + long(i));
                return true;
            }
        }
        return false;
    }
    void Invoke(A... args) const {
        auto copy = entries_;
        for (auto& e : copy) CallLogged([&] { e.fn(args...); });
    }
    void operator()(A... args) const { Invoke(args...); }
    void Clear() { entries_.clear(); }
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const std::vector<Entry>& entries() const { return entries_; }

private:
    std::vector<Entry> entries_;
};

} // namespace Engine
