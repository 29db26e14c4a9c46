// The reference pool: recycling by exact class, counts and misuse.
#include "framework/core/FrameworkException.h"
#include "framework/reference/ReferencePool.h"
#include "support/EngineFixture.h"

#include <gtest/gtest.h>

using namespace VFramework::Reference;
using VFramework::FrameworkException;

namespace Pooled {

// OnRelease clears text but only adds to releases, so the count survives recycling and shows how
// often the object was reset.
struct Entry : IReference {
    void OnRelease() override {
        ++releases;
        text.clear();
    }
    std::string text;
    int releases = 0;
};
struct Other : IReference {
    void OnRelease() override {}
};
// Adds nothing to Entry; it exists to have a different exact class behind an Entry pointer.
struct SubEntry : Entry {};
struct Stubborn : IReference {
    void OnRelease() override { throw std::runtime_error("reset failed"); }
};
struct NotPooled {};

} // namespace Pooled

namespace {

using namespace Pooled;

class Pool : public ::testing::Test {
protected:
    // The pool is static: without this, collectors and their counts would leak into the next test.
    void TearDown() override { ReferencePool::ClearAll(); }
    // Gives the message of a FrameworkException, or "no error" if nothing was thrown. An exception
    // of another type passes through and fails the test.
    std::string Error(const std::function<void()>& fn) {
        try {
            fn();
        } catch (const FrameworkException& e) {
            return e.what();
        }
        return "no error";
    }
};

TEST_F(Pool, SpawnReleaseSpawnReusesTheObject) {
    Entry* first = ReferencePool::Spawn<Entry>();
    first->text = "used";
    // The collector exists only since the Spawn above; at() would throw without it. The reference
    // is read again after later calls to watch the same collector change.
    const ReferenceCollector& c = *ReferencePool::GetAllCollectors().at(typeid(Entry));
    EXPECT_EQ(c.SpawnCount(), 1);
    EXPECT_EQ(c.Count(), 0);
    ReferencePool::Release(first);
    EXPECT_EQ(c.SpawnCount(), 0);
    EXPECT_EQ(c.Count(), 1);
    Entry* again = ReferencePool::Spawn<Entry>();
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->releases, 1);
    EXPECT_TRUE(again->text.empty());
    EXPECT_EQ(c.ClassType(), std::type_index(typeid(Entry)));
    Entry* fresh = ReferencePool::Spawn<Entry>();
    EXPECT_NE(fresh, again);
    // The order in the vector matters: again goes in before fresh, so it is the one the next Spawn
    // hands out.
    ReferencePool::Release(std::vector<Entry*>{again, fresh});
    EXPECT_EQ(c.Count(), 2);
    EXPECT_EQ(ReferencePool::Spawn<Entry>(), again) << "oldest first";
    // A spawned object is no longer held by the pool, so the test frees it; fresh is still pooled
    // and must not be deleted here.
    delete again;
}

TEST_F(Pool, ReleasingTwiceOrTheWrongClassRaisesAndChangesNothing) {
    Entry* e = ReferencePool::Spawn<Entry>();
    ReferencePool::Release(e);
    // The duplicate is refused before OnRelease runs or a count moves, hence one release and
    // unchanged counts below.
    EXPECT_EQ(Error([&] { ReferencePool::Release(e); }), "The item Pooled.Entry already exists.");
    const ReferenceCollector& c = *ReferencePool::GetAllCollectors().at(typeid(Entry));
    EXPECT_EQ(c.SpawnCount(), 0);
    EXPECT_EQ(c.Count(), 1);
    EXPECT_EQ(e->releases, 1);

    auto* sub = new SubEntry();
    auto* other = new Other();
    // The vector is typed Entry*, but the batch form checks the real class of each item, and a
    // SubEntry is not exactly an Entry.
    std::vector<Entry*> mixed{sub};
    EXPECT_EQ(Error([&] { ReferencePool::Release(mixed); }), "Invalid type Pooled.SubEntry");
    EXPECT_EQ(c.Count(), 1);
    ReferencePool::Release(other); // its own collector
    // Released alone, the same object is accepted under its own class. Entry, Other and SubEntry
    // now have a collector each.
    ReferencePool::Release(sub);
    EXPECT_EQ(ReferencePool::Count(), 3);
    // Null is ignored without an exception; the cast gives the pointer a type to choose the
    // overload by.
    ReferencePool::Release(static_cast<IReference*>(nullptr));
}

TEST_F(Pool, AThrowingResetIsLoggedAndTheItemIsTakenBackAllTheSame) {
    Parlor::Testing::LogCapture log;
    Stubborn* s = ReferencePool::Spawn<Stubborn>();
    // The exception from OnRelease must not leave Release, or the test would end here.
    ReferencePool::Release(s);
    EXPECT_TRUE(log.Contains("reset failed"));
    const ReferenceCollector& c = *ReferencePool::GetAllCollectors().at(typeid(Stubborn));
    EXPECT_EQ(c.SpawnCount(), 0);
    EXPECT_EQ(c.Count(), 1);
    EXPECT_EQ(ReferencePool::Spawn<Stubborn>(), s);
    delete s;
}

TEST_F(Pool, AClassThatIsNoReferenceLeavesNoCollector) {
    // The class is checked before a collector is stored, so the count stays 0.
    EXPECT_EQ(Error([] { ReferencePool::Spawn(ClassOf<NotPooled>()); }), "NotPooled must inherit from IReference");
    EXPECT_EQ(ReferencePool::Count(), 0);
    EXPECT_EQ(Error([] { ReferenceCollector(ClassOf<NotPooled>(), 4); }), "NotPooled must inherit from IReference");
}

TEST_F(Pool, SpawnCountGoesNegativeForOutsideObjectsAndClearResetsIt) {
    // Each release takes one off the spawn count, whether or not the pool made the object: 0, -1,
    // -2.
    ReferencePool::Release(new Entry());
    ReferencePool::Release(new Entry());
    const ReferenceCollector& c = *ReferencePool::GetAllCollectors().at(typeid(Entry));
    EXPECT_EQ(c.SpawnCount(), -2);
    EXPECT_EQ(c.Count(), 2);
    // A collector made by Release still learns to make objects.
    Entry* a = ReferencePool::Spawn<Entry>();
    Entry* b = ReferencePool::Spawn<Entry>();
    // The two pooled entries are used up, so this one is newly made. The spawn count went from -2
    // over -1 and 0 to 1.
    Entry* made = ReferencePool::Spawn<Entry>();
    EXPECT_EQ(c.SpawnCount(), 1);
    ReferencePool::Release(std::span<Entry* const>(std::vector<Entry*>{a, b, made}));
    ReferencePool::InitCapacity = 8;
    EXPECT_EQ(ReferencePool::InitCapacity, 8);
    // Drops the collectors, so c must not be read after this.
    ReferencePool::ClearAll();
    EXPECT_EQ(ReferencePool::Count(), 0);
}

} // namespace
