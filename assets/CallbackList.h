#pragma once
// Completion callbacks of loadables and operations. Invoke calls the callbacks
// present when it starts and then removes exactly those, so a callback added
// while they run waits for the next completion. A callback that throws is
// logged and the others still run: each is called once whatever it does.
#include "engine/core/Runtime.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace VEngine {

template <class T>
class CallbackList {
public:
    using Callback = std::function<void(T&)>;

    void Add(Callback callback) {
        if (callback) callbacks_.push_back(std::move(callback));
    }
    CallbackList& operator+=(Callback callback) {
        Add(std::move(callback));
        return *this;
    }
    void Clear() { callbacks_.clear(); }
    bool empty() const { return callbacks_.empty(); }
    size_t size() const { return callbacks_.size(); }

    void Invoke(T& arg) {
        const size_t n = callbacks_.size();
        for (size_t i = 0; i < n && i < callbacks_.size(); ++i) {
            Callback cb = callbacks_[i]; // a callback may add to the list
            Engine::Runtime::Guard([&] { cb(arg); });
        }
        callbacks_.erase(callbacks_.begin(), callbacks_.begin() + std::ptrdiff_t(std::min(n, callbacks_.size())));
    }

private:
    std::vector<Callback> callbacks_;
};

} // namespace VEngine
