#pragma once
// List helpers over std::vector.
#include "framework/core/FrameworkException.h"

#include <type_traits>
#include <utility>
#include <vector>

namespace VFramework::Utility {

struct System_List_Extensions {
    // The first element, removed from the list; raises "list count <=0" when empty.
    template <class T>
    static T Shift(std::vector<T>& list) {
        if (list.empty()) throw FrameworkException("list count <=0");
        T first = std::move(list.front());
        list.erase(list.begin());
        return first;
    }

    // Inserts the items at the front keeping their order; the new count (0 for no list).
    template <class T>
    static int UnShift(std::vector<T>* list, const std::type_identity_t<std::vector<T>>& items) {
        if (!list) return 0;
        list->insert(list->begin(), items.begin(), items.end());
        return int(list->size());
    }
    template <class T>
    static int UnShift(std::vector<T>& list, const std::type_identity_t<std::vector<T>>& items) {
        return UnShift(&list, items);
    }

    // A new list of the elements for which match holds, in order.
    template <class T, class Match>
    static std::vector<T> Filter(const std::vector<T>& list, Match&& match) {
        std::vector<T> out;
        for (const T& item : list)
            if (match(item)) out.push_back(item);
        return out;
    }
};

} // namespace VFramework::Utility
