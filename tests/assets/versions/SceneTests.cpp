// Scenes from the story's bundles and built in, single and additive, through
// the scene module.
#include "VersionsSupport.h"

#include "assets/BundledScene.h"
#include "assets/modules/SceneManager.h"
#include "engine/core/GameObject.h"

#include <gtest/gtest.h>

#include <fstream>

namespace VersionsTest {
namespace {

// Loads scenes through a SceneManager, and sometimes straight through Scene, then steps frames and
// checks status, progress, reference counts and what the engine holds. The fixture packs and
// registers the sample story first, so Hall and Side resolve to bundled scenes, while Lobby is a
// plain scene file in the data folder. The async calls return a handle at once and the work
// happens in later frames, which is why the tests wait with Frame or FrameUntil. Scene::main,
// Scene::current and Scene::CacheScene are shared by all tests and are emptied by the base
// fixture.
const std::string kHall = "Assets/GameRes/Scenes/Hall.gltf";
const std::string kSide = "Assets/GameRes/Scenes/Side.gltf";

class SceneTest : public VersionsFixture {
protected:
    // The base set-up must run first, because it empties the version tables that BuiltinSample
    // then fills. The manager is made last, when the manifest is already registered.
    void SetUp() override {
        VersionsFixture::SetUp();
        std::ofstream(data() / "scenes" / "Lobby.scene.json") << R"({ "objects": [{ "name": "LobbyRoot" }] })";
        BuiltinSample();
        scenes = std::make_unique<VFramework::Scene::SceneManager>();
    }
    // The manager goes before the base tear-down clears the shared scene tables and stops the
    // engine.
    void TearDown() override {
        scenes.reset();
        VersionsFixture::TearDown();
    }
    std::unique_ptr<VFramework::Scene::SceneManager> scenes;
};

TEST_F(SceneTest, ABundledSceneLoadsItsBundlesThenTheSceneWithSplitProgress) {
    int calls = 0;
    auto s = scenes->ChangeMainScene(kHall, true, [&](Scene&) { ++calls; });
    ASSERT_NE(dynamic_cast<BundledScene*>(s.get()), nullptr);
    EXPECT_EQ(s->sceneName, "Hall");
    EXPECT_EQ(Scene::main, s);
    EXPECT_EQ(Scene::current, s);
    EXPECT_EQ(s->status, LoadableStatus::DependentLoading);
    // The frame limit ends the loop if a load hangs; the status check after it then fails and
    // prints the scene's error.
    while (!s->isDone() && Engine::Time::frameCount() < 3000) {
        // Progress is split by phase: loading the bundles may report at most 0.25, and loading the
        // scene itself runs from 0.5 to 1.0. Values are sampled between frames, so a phase that
        // starts and ends within one frame is not seen here.
        if (s->status == LoadableStatus::DependentLoading) {
            EXPECT_LE(s->progress, 0.25f);
        }
        if (s->status == LoadableStatus::Loading) {
            EXPECT_GE(s->progress, 0.5f);
            EXPECT_LE(s->progress, 1.0f);
        }
        Frame();
    }
    EXPECT_EQ(s->status, LoadableStatus::SuccessToLoad) << s->error;
    // One more frame lets the completion callback run before its calls are counted.
    Frame();
    EXPECT_EQ(calls, 1);
    EXPECT_NE(Engine::Scenes::GetSceneByName("Hall"), nullptr);
    EXPECT_NE(Engine::GameObject::Find("HallRoot"), nullptr);
}

TEST_F(SceneTest, AdditiveScenesHangOnTheMainSceneAndGoWithIt) {
    auto hall = scenes->ChangeMainScene(kHall);
    ASSERT_TRUE(FrameUntil([&] { return hall->isDone(); }));
    auto side = scenes->LoadAdditionScene(kSide);
    ASSERT_TRUE(FrameUntil([&] { return side->isDone(); }));
    ASSERT_TRUE(side->error.empty()) << side->error;
    // The child holds its parent weakly, so it must be locked to compare; the main scene lists the
    // child in additives.
    EXPECT_EQ(side->parent.lock(), hall);
    ASSERT_EQ(hall->additives.size(), 1u);
    EXPECT_EQ(hall->additives[0], side);
    EXPECT_NE(Engine::GameObject::Find("SideRoot"), nullptr);

    // A new main scene releases the old one at once; nothing is unloaded
    // until the new one is done.
    auto lobby = scenes->ChangeMainScene("Lobby");
    EXPECT_EQ(dynamic_cast<BundledScene*>(lobby.get()), nullptr) << "a path in no manifest is built in";
    // The old main scene drops to zero references but keeps its loaded status, and Side still has
    // the one reference that Hall holds on it.
    EXPECT_EQ(hall->reference.count, 0);
    EXPECT_EQ(Scene::main, lobby);
    EXPECT_EQ(hall->status, LoadableStatus::SuccessToLoad);
    EXPECT_EQ(side->reference.count, 1);
    ASSERT_TRUE(FrameUntil([&] { return lobby->isDone(); }));
    // Unloading takes one frame per level: this frame unloads Hall, which releases Side, and the
    // next frame unloads Side.
    Frame();
    EXPECT_EQ(hall->status, LoadableStatus::Unloaded);
    EXPECT_EQ(side->reference.count, 0) << "released when its main scene was unloaded";
    Frame();
    EXPECT_EQ(side->status, LoadableStatus::Unloaded);
    EXPECT_TRUE(side->parent.expired());
    // Hall and Side have both left the cache, so the one entry remaining is Lobby.
    EXPECT_EQ(Scene::CacheScene.size(), 1u);
    EXPECT_EQ(log.Count("OnLoad sceneName: Lobby"), 1);
}

// Both loads are pending together. Hall must activate first, since a main scene load replaces what
// is already there and would wipe Side.
TEST_F(SceneTest, AMainAndAnAdditiveSceneAskedInOneFrameActivateInThatOrder) {
    auto hall = scenes->ChangeMainScene(kHall);
    auto side = scenes->LoadAdditionScene(kSide);
    ASSERT_TRUE(FrameUntil([&] { return hall->isDone() && side->isDone(); }));
    Frame();
    EXPECT_TRUE(hall->error.empty() && side->error.empty()) << hall->error << side->error;
    EXPECT_EQ(Engine::Scenes::GetActiveScene()->name, "Hall");
    EXPECT_NE(Engine::GameObject::Find("SideRoot"), nullptr) << "the main scene's load did not wipe the additive one";
    EXPECT_EQ(Engine::Scenes::sceneCount(), 2);
}

TEST_F(SceneTest, ABuiltInAdditiveSceneWaitsForABundledMainSceneAskedBeforeIt) {
    auto hall = scenes->ChangeMainScene(kHall);
    auto lobby = scenes->LoadAdditionScene("Lobby");
    // Confirms that the two scenes take different paths: Hall has bundles to wait for and Lobby
    // has none, so Lobby could otherwise activate first and be wiped.
    ASSERT_EQ(dynamic_cast<BundledScene*>(lobby.get()), nullptr);
    ASSERT_TRUE(FrameUntil([&] { return hall->isDone() && lobby->isDone(); }));
    Frame();
    EXPECT_TRUE(hall->error.empty() && lobby->error.empty()) << hall->error << lobby->error;
    EXPECT_EQ(Engine::Scenes::GetActiveScene()->name, "Hall");
    EXPECT_NE(Engine::GameObject::Find("LobbyRoot"), nullptr) << "the main scene's load wiped the built-in one";
    EXPECT_EQ(Engine::Scenes::sceneCount(), 2);
}

TEST_F(SceneTest, AnAdditiveSceneWithoutMainHasNoParentAndAsksNoEngineUnload) {
    // Called on Scene directly while no main scene exists, so there is nothing to become the
    // parent.
    auto side = Scene::LoadAdditiveAsync(kSide);
    EXPECT_EQ(Scene::main, nullptr);
    ASSERT_TRUE(FrameUntil([&] { return side->isDone(); }));
    EXPECT_TRUE(side->parent.expired());
    side->Release();
    Frame();
    EXPECT_EQ(side->status, LoadableStatus::Unloaded);
    // Extra frames give an engine unload time to show up, so finding Side afterwards means that
    // none was requested.
    Frame(5);
    EXPECT_NE(Engine::Scenes::GetSceneByName("Side"), nullptr) << "no engine unload was asked for";
}

TEST_F(SceneTest, AnAdditiveSceneWithAParentIsUnloadedFromTheEngine) {
    auto hall = scenes->ChangeMainScene(kHall);
    ASSERT_TRUE(FrameUntil([&] { return hall->isDone(); }));
    auto side = scenes->LoadAdditionScene(kSide);
    ASSERT_TRUE(FrameUntil([&] { return side->isDone(); }));
    side->Release();
    // The engine unload takes some frames to finish, hence a wait with a limit instead of a fixed
    // step.
    ASSERT_TRUE(FrameUntil([&] { return Engine::Scenes::GetSceneByName("Side") == nullptr; }, 100));
    EXPECT_TRUE(hall->additives.empty());
}

TEST_F(SceneTest, ASynchronousLoadIsDoneAtOnceAndReportsLoadedNextFrame) {
    int loaded = 0;
    // The hook is static and captures a local by reference; ResetVersionSystem clears it in the
    // tear-down.
    Scene::onSceneLoaded = [&](Scene&) { ++loaded; };
    auto s = Scene::Load(kHall);
    EXPECT_EQ(s->status, LoadableStatus::SuccessToLoad);
    EXPECT_EQ(loaded, 0);
    Step();
    EXPECT_EQ(loaded, 1);
    EXPECT_NE(Engine::Scenes::GetSceneByName("Hall"), nullptr);
}

TEST_F(SceneTest, AMissingBundleFailsTheSceneAndItsReferenceIsGivenBack) {
    // The file is removed after initialisation, so the manifest still lists the bundle and the
    // failure comes from loading it.
    fs::remove(data() / "bundles" / Versions::GetBundle("scenes")->nameWithAppendHash);
    auto s = scenes->ChangeMainScene(kHall);
    ASSERT_TRUE(FrameUntil([&] { return s->isDone(); }));
    EXPECT_EQ(s->error, "assetBundle == null");
    EXPECT_EQ(s->reference.count, 0);
    EXPECT_EQ(log.Count("Unable to load BundledScene " + kHall + " with error: assetBundle == null"), 1);
}

TEST_F(SceneTest, ASceneTheEngineCannotLoadFailsInsteadOfSucceeding) {
    auto s = scenes->ChangeMainScene("NoSuchScene");
    ASSERT_TRUE(FrameUntil([&] { return s->isDone(); }));
    EXPECT_FALSE(s->error.empty());
    EXPECT_EQ(s->reference.count, 0) << "failed: its reference was given back";
    EXPECT_EQ(log.Count("Unable to load Scene NoSuchScene with error: "), 1);
    // The synchronous path reports its failure on the returned scene, with no frame stepped.
    auto sync = Scene::Load("AlsoMissing");
    EXPECT_EQ(sync->error, "Scene 'AlsoMissing' could not be loaded");
}

TEST_F(SceneTest, AFactoryThatGivesNoSceneGivesNoneAndListsNothing) {
    // The factory replaces scene creation for bundled and built-in paths alike; each entry point
    // must hand the null back and leave the cache empty.
    Versions::FuncCreateScene = [](const std::string&, bool, bool) { return std::shared_ptr<Scene>(); };
    EXPECT_EQ(scenes->ChangeMainScene(kHall), nullptr);
    EXPECT_EQ(scenes->LoadAdditionScene(kSide), nullptr);
    EXPECT_EQ(Scene::Load(kHall), nullptr);
    EXPECT_TRUE(Scene::CacheScene.empty());
    // A frame must still run normally after calls that produced no scene.
    Step();
}

} // namespace
} // namespace VersionsTest
