#pragma once
// Recycled memory for small objects made and dropped by the thousand per
// frame (one request object per asset load), for std::allocate_shared:
//
//   auto request = Engine::MakePooled<AssetBundleRequest>();
//
// Each thread keeps its own free list per block size, so a block freed on
// another thread than the one that made it simply joins that thread's list:
// no lock, no sharing. A list keeps at most kPoolKeep blocks; the rest go
// back to the heap, and a thread's list is returned when the thread ends.
#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace Engine {

namespace detail {

inline constexpr size_t kPoolKeep = 4096;

template <size_t Size, size_t Align>
class FreeList {
public:
    static void* Take() {
        State& s = state;
        if (Node* n = s.head) {
            s.head = n->next;
            --s.count;
            return n;
        }
        return ::operator new(Size, std::align_val_t(Align));
    }
    static void Give(void* p) {
        State& s = state;
        if (!s.armed) {
            s.armed = true;
            Reaper::Arm();
        }
        if (s.count >= kPoolKeep) return ::operator delete(p, std::align_val_t(Align));
        s.head = ::new (p) Node{s.head};
        ++s.count;
    }

private:
    struct Node {
        Node* next;
    };
    static_assert(Size >= sizeof(Node));
    // Plain data, so it is readable to the thread's very end; the reaper
    // returns the blocks when the thread ends and closes the list, after
    // which blocks go straight to the heap (objects freed by later teardown).
    struct State {
        Node* head = nullptr;
        size_t count = 0;
        bool armed = false;
    };
    struct Reaper {
        static void Arm() { static thread_local Reaper reaper; }
        ~Reaper() {
            State& s = state;
            while (Node* n = s.head) {
                s.head = n->next;
                ::operator delete(n, std::align_val_t(Align));
            }
            s.count = ~size_t(0);
        }
    };
    static inline thread_local State state;
};

} // namespace detail

template <class T>
struct PoolAllocator {
    using value_type = T;
    PoolAllocator() = default;
    template <class U>
    PoolAllocator(const PoolAllocator<U>&) noexcept {}

    static constexpr size_t kAlign = alignof(T) < alignof(void*) ? alignof(void*) : alignof(T);
    static constexpr size_t kSize = (sizeof(T) + kAlign - 1) / kAlign * kAlign;
    using List = detail::FreeList<kSize, kAlign>;

    T* allocate(size_t n) {
        if (n != 1) return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(kAlign)));
        return static_cast<T*>(List::Take());
    }
    void deallocate(T* p, size_t n) noexcept {
        if (n != 1) return ::operator delete(p, std::align_val_t(kAlign));
        List::Give(p);
    }
    template <class U>
    bool operator==(const PoolAllocator<U>&) const noexcept {
        return true;
    }
};

// std::make_shared with the object and its count in a recycled block.
template <class T, class... Args>
std::shared_ptr<T> MakePooled(Args&&... args) {
    return std::allocate_shared<T>(PoolAllocator<T>(), std::forward<Args>(args)...);
}

} // namespace Engine
