// Assets, bundles and dependency sets over stories built by the pack library.
#include "VersionsSupport.h"

#include "assets/BundledAsset.h"
#include "engine/core/GameObject.h"

#include <gtest/gtest.h>

namespace VersionsTest {
namespace {

// Lives in the bundle lua, the simple case with a single bundle to load.
const std::string kMain = "Assets/GameRes/Lua/main.lua.txt";
// Lives in the bundle roles, which depends on common and textures, so loading it takes three
// bundles.
const std::string kHero = "Assets/GameRes/Roles/hero.gltf";

// The parameter selects the manifest form: true for binary, false for text.
class AssetTest : public VersionsFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(AssetTest, AsyncLoadFromTheStoryInBothForms) {
    BuiltinSample(GetParam());
    int calls = 0;
    auto a = Asset::LoadAsync<Engine::TextAsset>(kMain, [&](Asset&) { ++calls; });
    ASSERT_NE(a, nullptr);
    // The request returns at once with the asset still waiting for its bundle; its own load starts
    // only after that.
    EXPECT_EQ(a->status, LoadableStatus::DependentLoading);
    ASSERT_TRUE(StepUntilDone(a));
    EXPECT_EQ(a->status, LoadableStatus::SuccessToLoad) << a->error;
    Step();
    EXPECT_EQ(calls, 1);
    ASSERT_NE(a->Get<Engine::TextAsset>(), nullptr);
    EXPECT_EQ(a->Get<Engine::TextAsset>()->text(), "return { Start = function() end }");
    EXPECT_EQ(a->Get<Engine::Texture2D>(), nullptr) << "Get of another type gives none";
    EXPECT_EQ(Bundle::AssetBundles.count("lua"), 1u);
}
// GoogleTest needs a distinct name for each parameter, so the bool is turned into a readable word.
INSTANTIATE_TEST_SUITE_P(Forms, AssetTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Binary" : "Text"; });

class AssetCacheTest : public VersionsFixture {};

TEST_F(AssetCacheTest, TwoRequestsShareOneAssetAndBothCallbacksRunInTheSameFrame) {
    BuiltinSample();
    int first = 0, second = 0;
    auto a = Asset::LoadAsync<Engine::TextAsset>(kMain, [&](Asset&) { ++first; });
    auto b = Asset::LoadAsync<Engine::TextAsset>(kMain, [&](Asset&) { ++second; });
    // The second request gets the cached object while it is still loading. Each request adds one
    // reference, and each needs its own Release.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->reference.count, 2);
    // The limit makes a stuck load fail instead of hanging the run. Comparing the counters after
    // each frame catches a callback that comes a frame later than the other.
    for (int i = 0; i < 3000 && first == 0; ++i) {
        Frame();
        EXPECT_EQ(first, second);
    }
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);

    // Already loaded: the callback comes in the next frame, not inside the request.
    int third = 0;
    Asset::LoadAsync<Engine::TextAsset>(kMain, [&](Asset&) { ++third; });
    EXPECT_EQ(third, 0);
    Step();
    EXPECT_EQ(third, 1);
    // The returned pointer was dropped, yet the count is 3: letting go of the pointer does not
    // release the reference.
    EXPECT_EQ(a->reference.count, 3);
}

TEST_F(AssetCacheTest, ReleasedToZeroIsSweptUnlessRequestedAgainFirst) {
    BuiltinSample();
    auto a = Asset::Load<Engine::TextAsset>(kMain);
    ASSERT_EQ(a->status, LoadableStatus::SuccessToLoad) << a->error;
    Step();
    // The count falls to 0, but nothing is unloaded until the next tick. The request on the
    // following line raises it again in time, so the sweep must pass this asset by.
    a->Release();
    auto again = Asset::LoadAsync<Engine::TextAsset>(kMain);
    Step(2);
    EXPECT_EQ(again, a);
    EXPECT_EQ(a->status, LoadableStatus::SuccessToLoad);
    EXPECT_EQ(Asset::Cache.count(kMain), 1u);

    // Watches the engine object without keeping it alive, so it can show below that the object was
    // destroyed.
    Engine::Ref<Engine::Object> object = a->asset;
    a->Release();
    Step();
    EXPECT_EQ(a->status, LoadableStatus::Unloaded);
    EXPECT_EQ(Asset::Cache.count(kMain), 0u);
    // The asset goes in one step and its bundle is checked after another, because the bundle's
    // reference is given up only when the asset is unloaded.
    Step();
    EXPECT_TRUE(Bundle::Cache.empty()) << "its bundle went with its last asset";
    EXPECT_TRUE(Bundle::AssetBundles.empty());
    EXPECT_FALSE(object) << "a bundle is unloaded with the objects loaded from it";

    // The old object is still held by the test but is out of the cache, so the request has to
    // build a new one.
    auto fresh = Asset::LoadAsync<Engine::TextAsset>(kMain);
    EXPECT_NE(fresh, a) << "an unloaded asset is never loaded again";
}

TEST_F(AssetCacheTest, DependenciesHoldTheMainBundleFirstAndProgressIsSplit) {
    BuiltinSample();
    auto a = Asset::LoadAsync<Engine::GameObject>(kHero);
    auto* bundled = dynamic_cast<BundledAsset*>(a.get());
    ASSERT_NE(bundled, nullptr);
    ASSERT_NE(bundled->dependencies, nullptr);
    auto& bundles = bundled->dependencies->bundles;
    ASSERT_EQ(bundles.size(), 3u);
    EXPECT_EQ(bundles[0]->info->name, "roles");
    EXPECT_EQ(bundles[0], bundled->dependencies->mainBundle);
    // Only the main bundle's position is fixed; a set is used so that the test does not depend on
    // the order of the other two.
    std::set<std::string> deps{bundles[1]->info->name, bundles[2]->info->name};
    EXPECT_EQ(deps, (std::set<std::string>{"common", "textures"}));
    // Samples progress in each frame. Waiting for dependencies may not go above a quarter, and the
    // asset's own load starts from at least a half, so the bar doesn't run backwards between the
    // phases.
    for (int i = 0; i < 3000 && !a->isDone(); ++i) {
        if (a->status == LoadableStatus::DependentLoading) {
            EXPECT_LE(a->progress, 0.25f);
        }
        if (a->status == LoadableStatus::Loading) {
            EXPECT_GE(a->progress, 0.5f);
        }
        Frame();
    }
    EXPECT_EQ(a->status, LoadableStatus::SuccessToLoad) << a->error;
    EXPECT_NE(a->Get<Engine::GameObject>(), nullptr);
    EXPECT_EQ(Bundle::AssetBundles.size(), 3u);
}

// An empty component, needed because a coroutine is started on a behaviour.
class TaskHost final : public Engine::Behaviour {};

// The asset is taken by value so that the coroutine frame holds it across the wait. out is a plain
// pointer, so the string must outlive the task.
Engine::Task AwaitText(std::shared_ptr<Asset> asset, std::string* out) {
    co_await asset;
    if (auto* t = asset->Get<Engine::TextAsset>()) *out = t->text();
}

TEST_F(AssetCacheTest, AStepperTaskAwaitsAnAsset) {
    BuiltinSample();
    auto* host = Engine::GameObject::Create("host")->AddComponent<TaskHost>();
    std::string text;
    auto task = host->StartCoroutine(AwaitText(Asset::LoadAsync<Engine::TextAsset>(kMain), &text));
    // The task has run up to its co_await and stopped there, as the asset is not loaded yet.
    EXPECT_TRUE(text.empty());
    ASSERT_TRUE(FrameUntil([&] { return task.IsDone(); }));
    EXPECT_EQ(text, "return { Start = function() end }");
}

TEST_F(AssetCacheTest, UnknownPathsAreNotCached) {
    BuiltinSample();
    // An unknown path gives null, not a failed asset, so callers must check before using the
    // result. The cache stays empty, so later requests do not find a dead entry.
    EXPECT_EQ(Asset::LoadAsync<Engine::TextAsset>("Assets/GameRes/nope.txt"), nullptr);
    EXPECT_EQ(log.Count("FileNotFoundException Assets/GameRes/nope.txt"), 1);
    EXPECT_TRUE(Asset::Cache.empty());
}

TEST_F(AssetCacheTest, AliasesResolveToTheSameAsset) {
    auto r = PackBuiltin(SampleStory(), "Story", false);
    Configure("Story", false);
    // Turns a full path into its alias by cutting the 15 characters of "Assets/GameRes/", so
    // Lua/main.lua.txt stands for kMain. Other paths get an empty string.
    Versions::customLoadPath = [](const std::string& p) {
        return p.rfind("Assets/GameRes/", 0) == 0 ? p.substr(15) : std::string();
    };
    ASSERT_TRUE(Initialize());
    auto a = Asset::Load<Engine::TextAsset>("Lua/main.lua.txt");
    ASSERT_NE(a, nullptr);
    // The asset carries the full path and not the alias it was asked for, which is why both
    // spellings reach one cache entry and count as two references.
    EXPECT_EQ(a->pathOrURL, kMain);
    EXPECT_EQ(Asset::Load<Engine::TextAsset>(kMain), a);
    EXPECT_EQ(a->reference.count, 2);
}

TEST_F(AssetCacheTest, SynchronousLoadFinishesInsideTheCallAndCompletesNextFrame) {
    BuiltinSample(true);
    int calls = 0;
    auto a = Asset::LoadInternal(kHero, Engine::AssetTypeOf<Engine::GameObject>(), true, [&](Asset&) { ++calls; });
    EXPECT_EQ(a->status, LoadableStatus::SuccessToLoad) << a->error;
    EXPECT_NE(a->Get<Engine::GameObject>(), nullptr);
    // Even when the load finishes inside the call, the callback waits for the next step, so
    // callers never see it run before they hold the returned asset.
    EXPECT_EQ(calls, 0);
    Step();
    EXPECT_EQ(calls, 1);
}

TEST_F(AssetCacheTest, AMissingBundleFileFailsTheAssetOnce) {
    auto r = BuiltinSample();
    // Removed after startup, so the manifest still lists the bundle and the failure comes only
    // when the file is opened.
    fs::remove(data() / "bundles" / Versions::GetBundle("lua")->nameWithAppendHash);
    auto a = Asset::LoadAsync<Engine::TextAsset>(kMain);
    ASSERT_TRUE(StepUntilDone(a));
    Step();
    EXPECT_EQ(a->error, "assetBundle == null");
    // The test never calls Release; the failed load gives its reference back by itself.
    EXPECT_EQ(a->reference.count, 0);
    // One missing file is logged once by each layer: the bundle, the dependency set and the asset.
    EXPECT_EQ(log.Count("Unable to load LocalBundle"), 1);
    EXPECT_EQ(log.Count("Unable to load Dependencies " + kMain + " with error: assetBundle == null"), 1);
    EXPECT_EQ(log.Count("Unable to load BundledAsset " + kMain + " with error: assetBundle == null"), 1);
    EXPECT_EQ(a->status, LoadableStatus::Unloaded) << "released at failure, swept in the same tick";
    EXPECT_EQ(Asset::Cache.count(kMain), 0u);
}

TEST_F(AssetCacheTest, AFailedDependencyFailsTheSetButTheAssetStillLoads) {
    BuiltinSample();
    fs::remove(data() / "bundles" / Versions::GetBundle("textures")->nameWithAppendHash);
    auto a = Asset::LoadAsync<Engine::GameObject>(kHero);
    // Takes its own pointer to the set before loading, so its state can be read afterwards
    // whatever the asset does with it.
    auto deps = dynamic_cast<BundledAsset*>(a.get())->dependencies;
    ASSERT_TRUE(StepUntilDone(a));
    EXPECT_EQ(deps->status, LoadableStatus::FailedToLoad);
    EXPECT_EQ(deps->error, "assetBundle == null");
    // The main bundle, roles, is intact, so the asset itself can load even though its set reports
    // failure over textures.
    EXPECT_EQ(a->status, LoadableStatus::SuccessToLoad) << a->error;
}

TEST_F(AssetCacheTest, ManifestFileNamesThatLeaveTheFolderFailTheBundle) {
    BuiltinSample();
    auto info = Versions::GetBundle("lua");
    // GetBundle hands out the manifest's own record, so this edit is what the next load sees. The
    // name would lead two folders up and has to be refused before any file is opened.
    info->nameWithAppendHash = "../../outside";
    auto a = Asset::LoadAsync<Engine::TextAsset>(kMain);
    ASSERT_TRUE(StepUntilDone(a));
    EXPECT_EQ(a->error, "assetBundle == null");
    EXPECT_EQ(log.Count("Invalid file name '../../outside'"), 2) << "the bundle's and the set's error lines";
    EXPECT_TRUE(log.Contains("Unable to load LocalBundle ../../outside with error: Invalid file name"))
        << "the line names the refused file";
}

TEST_F(AssetCacheTest, ANewVersionOfABundleReplacesTheLoadedOneKeepingItsObjects) {
    BuiltinSample();
    auto a = Asset::Load<Engine::TextAsset>(kMain);
    ASSERT_TRUE(a->error.empty()) << a->error;
    Engine::Ref<Engine::Object> text = a->asset;
    auto old = Bundle::AssetBundles["lua"];
    ASSERT_TRUE(old);

    // The same bundle under another file name, as a newer manifest would list it.
    auto info = std::make_shared<ManifestBundle>(*Versions::GetBundle("lua"));
    // The copy must exist in the download folder before the load below, which runs synchronously.
    fs::copy_file(data() / "bundles" / info->nameWithAppendHash, Versions::GetDownloadDataPath("lua_h2"));
    info->nameWithAppendHash = "lua_h2";
    auto b = Bundle::LoadInternal(info, true);
    EXPECT_EQ(b->status, LoadableStatus::SuccessToLoad) << b->error;
    EXPECT_FALSE(old) << "the older engine bundle is unloaded";
    EXPECT_TRUE(text) << "objects loaded from it stay";
    // Engine bundles are kept by name, so the entry for lua must now point at the new one.
    EXPECT_EQ(Bundle::AssetBundles["lua"].Get(), b->assetBundle.Get());
    // A null record is a caller's mistake and throws, unlike a bad file, which ends in a failed
    // status.
    EXPECT_THROW(Bundle::LoadInternal(nullptr, false), std::invalid_argument);
}

} // namespace
} // namespace VersionsTest
