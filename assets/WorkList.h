#pragma once
// Walks one of the version system's work lists by position, re-reading its
// length at every step (a step may append, e.g. a completion that requests a
// load), and removes dropped entries in place by compacting as it goes, so a
// frame costs one pass however many entries finish. A step that throws leaves
// its entry in place; the list is compacted before the exception goes on, so
// it never keeps an emptied slot. Internal to assets/.
#include <cstddef>
#include <memory>
#include <vector>

namespace VEngine::detail {

enum class Walk {
    Keep,        // leave the entry, go on
    Drop,        // remove the entry, go on
    Stop,        // leave this entry and the rest for the next frame
    DropAndStop, // remove the entry, then stop
};

template <class T, class Step>
void WalkList(std::vector<std::shared_ptr<T>>& list, Step&& step) {
    size_t kept = 0, i = 0;
    // Closes the gap between the kept entries and the unvisited ones.
    struct Compact {
        std::vector<std::shared_ptr<T>>& list;
        size_t& kept;
        size_t& i;
        ~Compact() {
            if (kept != i) list.erase(list.begin() + std::ptrdiff_t(kept), list.begin() + std::ptrdiff_t(i));
        }
    } compact{list, kept, i};
    for (; i < list.size(); ++i) {
        std::shared_ptr<T> item = list[i]; // the list may grow (and move) during the step
        Walk r = Walk::Keep;
        try {
            r = step(item);
        } catch (...) {
            if (kept != i) list[kept] = std::move(list[i]);
            ++kept, ++i; // the failed entry stays
            throw;
        }
        if (r == Walk::Stop) break;
        if (r == Walk::Keep) {
            if (kept != i) list[kept] = std::move(list[i]);
            ++kept;
        } else {
            list[i].reset();
        }
        if (r == Walk::DropAndStop) {
            ++i;
            break;
        }
    }
}

} // namespace VEngine::detail
