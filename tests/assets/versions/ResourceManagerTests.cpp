// The resource module's cache rules.
#include "VersionsSupport.h"

#include "assets/modules/ResourceManager.h"

#include <gtest/gtest.h>

namespace VersionsTest {
namespace {

using VFramework::Resource::ResourceManager;

// Checks how ResourceManager caches assets by the location string they were asked for. A request
// finds or makes an entry, the entries hold references on the assets, and UnloadUnusedAssets gives
// these back and empties the cache. The cases follow the reference count through loading, loaded,
// swept and failed assets, since one release too many or too few is the likely mistake here.
const std::string kMain = "Assets/GameRes/Lua/main.lua.txt";

class ResourceManagerTest : public VersionsFixture {
protected:
    void SetUp() override {
        VersionsFixture::SetUp();
        // Strips the root folder and the last extension, so main.lua.txt in the Lua folder becomes
        // Lua/main.lua. It must be set before BuiltinSample, because aliases are made while the
        // manifest is read.
        Versions::customLoadPath = [](const std::string& p) {
            std::string s = p;
            if (s.rfind(ResourceManager::LocationRoot, 0) == 0) s = s.substr(ResourceManager::LocationRoot.size());
            return s.substr(0, s.rfind('.'));
        };
        BuiltinSample();
        rm = std::make_unique<ResourceManager>();
    }
    void TearDown() override {
        // The module goes first, while the version system its cached assets belong to is still up.
        rm.reset();
        VersionsFixture::TearDown();
    }
    std::unique_ptr<ResourceManager> rm;
};

TEST_F(ResourceManagerTest, ALoadedLocationCallsBackInsideTheCallWithoutANewReference) {
    int first = 0;
    auto a = rm->LoadAssetAsync<Engine::TextAsset>(kMain, [&](VEngine::Asset&) { ++first; });
    EXPECT_EQ(first, 0);
    ASSERT_TRUE(StepUntilDone(a));
    Frame();
    EXPECT_EQ(first, 1) << "the first callback came from a later frame";
    int second = 0;
    auto b = rm->LoadAssetAsync<Engine::TextAsset>(kMain, [&](VEngine::Asset&) { ++second; });
    EXPECT_EQ(second, 1);
    EXPECT_EQ(b, a);
    // Still 1 after two requests: a hit on a loaded entry adds no reference.
    EXPECT_EQ(a->reference.count, 1);

    // A callback that throws inside the call is logged, as it would be in a later frame.
    std::shared_ptr<VEngine::Asset> c;
    EXPECT_NO_THROW(c = rm->LoadAssetAsync<Engine::TextAsset>(
                        kMain, [](VEngine::Asset&) { throw std::runtime_error("callback failed"); }));
    EXPECT_EQ(c, a);
    EXPECT_EQ(log.Count("callback failed"), 1);
}

TEST_F(ResourceManagerTest, TwoRequestsWhileLoadingShareOneEntry) {
    int calls = 0;
    auto a = rm->LoadAssetAsync<Engine::TextAsset>(kMain, [&](VEngine::Asset&) { ++calls; });
    auto b = rm->LoadAssetAsync<Engine::TextAsset>(kMain, [&](VEngine::Asset&) { ++calls; });
    EXPECT_EQ(a, b);
    // Unlike a hit on a loaded entry, each request made during the load takes its own reference.
    EXPECT_EQ(a->reference.count, 2);
    EXPECT_EQ(rm->cache.size(), 1u);
    ASSERT_TRUE(FrameUntil([&] { return calls == 2; }));
}

TEST_F(ResourceManagerTest, ASweptEntryIsLoadedAnewAndReplaced) {
    auto a = rm->LoadAssetSync<Engine::TextAsset>(kMain);
    ASSERT_TRUE(a->error.empty()) << a->error;
    // Drops the only reference, so the next frame unloads the asset while the cache still holds
    // it. The next request must notice this and not hand out the dead entry.
    a->Release();
    Frame();
    EXPECT_EQ(a->status, LoadableStatus::Unloaded);
    auto b = rm->LoadAssetSync<Engine::TextAsset>(kMain);
    EXPECT_NE(b, a);
    EXPECT_EQ(rm->cache.at(kMain), b);
    EXPECT_EQ(b->status, LoadableStatus::SuccessToLoad);
}

TEST_F(ResourceManagerTest, AliasAndRealPathAreTwoEntriesOfOneAsset) {
    auto real = rm->LoadAssetSync<Engine::TextAsset>(kMain);
    auto alias = rm->LoadAssetSync<Engine::TextAsset>("Lua/main.lua");
    EXPECT_EQ(real, alias);
    EXPECT_EQ(rm->cache.size(), 2u);
    EXPECT_EQ(real->reference.count, 2);

    // Releases once per entry, so the two entries bring the count from 2 to 0.
    rm->UnloadUnusedAssets();
    EXPECT_TRUE(rm->cache.empty());
    EXPECT_EQ(real->reference.count, 0);
    rm->UnloadUnusedAssets(); // empty: nothing happens
    EXPECT_EQ(log.Count("Release"), 0);
}

TEST_F(ResourceManagerTest, UnknownLocationsAndFailedAssets) {
    int calls = 0;
    // An unknown location gives null, no cache entry and no callback, so callers have to test the
    // result.
    EXPECT_EQ(rm->LoadAssetAsync<Engine::TextAsset>("Lua/none", [&](VEngine::Asset&) { ++calls; }), nullptr);
    Frame(2);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(rm->cache.empty());
    EXPECT_EQ(log.Count("FileNotFoundException Lua/none"), 1);

    // A wrong type fails the asset; its reference was given back, so the
    // module must not release it again.
    auto failed = rm->LoadAssetSync<Engine::Texture2D>("Lua/game.lua");
    EXPECT_EQ(failed->error, "asset == null");
    EXPECT_EQ(failed->reference.count, 1) << "completion (and its release) comes with the next tick";
    Frame();
    EXPECT_EQ(failed->reference.count, 0);
    // The count is already 0 here; a further release would show up in the log.
    rm->UnloadUnusedAssets();
    EXPECT_EQ(log.Count("Release BundledAsset"), 0);
}

TEST_F(ResourceManagerTest, AFailedAsynchronousLoadStillCallsBack) {
    int calls = 0;
    // Starts at -1 so that a callback that never ran can't be mistaken for one that saw a count of
    // 0.
    int countInCallback = -1;
    auto failed = rm->LoadAssetAsync<Engine::Texture2D>("Lua/game.lua", [&](VEngine::Asset& a) {
        ++calls;
        countInCallback = a.reference.count;
    });
    ASSERT_NE(failed, nullptr);
    Frame(5);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(failed->error, "asset == null");
    EXPECT_EQ(countInCallback, 1) << "the callback runs before the failed request's reference goes back";
    EXPECT_EQ(failed->reference.count, 0);
}

} // namespace
} // namespace VersionsTest
