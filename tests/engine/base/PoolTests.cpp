// Recycled blocks for shared objects: a freed block is handed out again on
// the same thread, blocks may be freed on another thread than their maker,
// and over-aligned types keep their alignment. The asan run checks the rest.
#include "engine/base/Pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Thing {
    std::string name;
    int value = 0;
    Thing(std::string n, int v) : name(std::move(n)), value(v) {}
};

struct alignas(64) Wide {
    char bytes[100];
};

} // namespace

TEST(Pool, ReusesFreedBlocksAcrossThreadsAndKeepsAlignment) {
    const Thing* first = nullptr;
    {
        auto a = Engine::MakePooled<Thing>("a", 1);
        first = a.get();
    }
    auto b = Engine::MakePooled<Thing>("b", 2);
    EXPECT_EQ(b.get(), first) << "the freed block comes back";
    EXPECT_EQ(b->name, "b");

    // Made here, dropped on a thread that then ends: its list goes back to the heap.
    std::vector<std::shared_ptr<Thing>> made;
    for (int i = 0; i < 100; ++i) made.push_back(Engine::MakePooled<Thing>(std::string(40, 'x'), i));
    std::thread([moved = std::move(made)]() mutable { moved.clear(); }).join();
    // Made on a thread, dropped here.
    std::shared_ptr<Thing> fromThread;
    std::thread([&] { fromThread = Engine::MakePooled<Thing>("t", 3); }).join();
    EXPECT_EQ(fromThread->value, 3);
    fromThread.reset();

    for (int i = 0; i < 10; ++i) {
        auto w = Engine::MakePooled<Wide>();
        EXPECT_EQ(reinterpret_cast<uintptr_t>(w.get()) % 64, 0u);
    }
}
