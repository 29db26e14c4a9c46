// Scenes from bundles: by name, single and additive, the activation mark, and
// the fall-back to built-in scenes.
#include "ContentFixture.h"
#include "engine/content/BundleScenes.h"
#include "engine/content/detail/Workers.h"
#include "engine/core/GameObject.h"
#include "engine/core/Physics.h"

#include <future>

using namespace Engine;
using namespace Parlor::Testing;

namespace {

// These tests load scenes by bare name, with a bundle and one built-in scene set up beforehand so
// that both sources are present. A request passes through decoding and then activation, and the
// tests hold it at either stage, with allowSceneActivation or by blocking the workers. Results are
// then read from the list of loaded scenes and from whether the objects Body and spinner can be
// found.
class BundleScenes_ : public ContentFixture {
protected:
    // The base SetUp has to run first, because it installs the content layer before the bundle is
    // opened.
    void SetUp() override {
        ContentFixture::SetUp();
        // Hall and Chest have the same content and differ only in folder, so it is the path that
        // makes a scene. Garden tests a lower-case folder name and a deeper level.
        bundle = AssetBundle::LoadFromFile(Bundle("scenes.zip", {{"Assets/GameRes/Scenes/Hall.gltf", ModelJson("")},
                                                                 {"Assets/GameRes/scenes/sub/Garden.glb", ModelGlb()},
                                                                 {"Assets/GameRes/Props/Chest.gltf", ModelJson("")}}));
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests use bundle
        // without checking it again.
        ASSERT_NE(bundle, nullptr);
        std::ofstream(data() / "scenes" / "Loading.scene.json") << R"({"objects": [{"name": "spinner"}]})";
    }
    // Unload destroys the bundle, so this pointer must not be used after a test has called it.
    AssetBundle* bundle = nullptr;
};

} // namespace

TEST_F(BundleScenes_, ScenesAreGltfEntriesInAScenesFolder) {
    EXPECT_EQ(bundle->GetAllScenePaths(),
              (std::vector<std::string>{"Assets/GameRes/Scenes/Hall.gltf", "Assets/GameRes/scenes/sub/Garden.glb"}));
    EXPECT_TRUE(bundle->isStreamedSceneAssetBundle());
    EXPECT_EQ(BundleScenes::FindBundle("Hall"), bundle);
    EXPECT_EQ(BundleScenes::FindBundle("Chest"), nullptr) << "a template is not a scene";
    auto* scene = bundle->LoadAsset<SceneAsset>("Assets/GameRes/Scenes/Hall.gltf");
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->name(), "Hall");
    // An entry that counts as a scene is not also offered as a template, although its content
    // would suit one.
    EXPECT_EQ(bundle->LoadAsset<GameObject>("Assets/GameRes/Scenes/Hall.gltf"), nullptr);
}

TEST_F(BundleScenes_, AsyncLoadWaitsForTheActivationMark) {
    // A scene is loaded first so that there is something for the single-mode load to replace.
    ASSERT_TRUE(BundleScenes::LoadScene("Loading"));
    auto op = BundleScenes::LoadSceneAsync("Hall");
    // The mark is cleared before any frame runs, so the scene has no chance to activate first.
    op->allowSceneActivation = false;
    int completed = 0;
    op->completed = [&](AsyncOperation&) { ++completed; };
    ASSERT_TRUE(Await([&] { return op->progress >= 0.9f; }));
    // Extra frames show that the request stays held, rather than being caught just before it
    // activates.
    Step(5);
    EXPECT_FALSE(op->isDone) << "held at 0.9 until activation is allowed";
    EXPECT_FLOAT_EQ(op->progress, 0.9f);
    EXPECT_EQ(Scenes::GetActiveScene()->name, "Loading");
    EXPECT_EQ(GameObject::Find("Body"), nullptr);

    op->allowSceneActivation = true;
    ASSERT_TRUE(Await([&] { return op->isDone; }));
    EXPECT_TRUE(op->error.empty()) << op->error;
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(Scenes::GetActiveScene()->name, "Hall");
    EXPECT_EQ(Scenes::sceneCount(), 1) << "single mode replaced the loading scene";
    EXPECT_EQ(GameObject::Find("spinner"), nullptr);
    GameObject* body = GameObject::Find("Body");
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(body->activeInHierarchy());
    // The new objects must belong to the loaded scene, or unloading it would leave them behind.
    EXPECT_EQ(body->sceneHandle(), Scenes::GetActiveScene()->handle);
    EXPECT_NE(body->GetComponent<BoxCollider>(), nullptr);
    EXPECT_NE(GameObject::Find("Body/Door"), nullptr);
}

TEST_F(BundleScenes_, AdditiveScenesJoinAndUnload) {
    ASSERT_TRUE(BundleScenes::LoadScene("Loading"));
    auto op = BundleScenes::LoadSceneAsync("Garden", LoadSceneMode::Additive);
    ASSERT_TRUE(Await([&] { return op->isDone; }));
    EXPECT_TRUE(op->error.empty()) << op->error;
    EXPECT_EQ(Scenes::sceneCount(), 2);
    EXPECT_EQ(Scenes::GetActiveScene()->name, "Loading");
    ASSERT_NE(Scenes::GetSceneByName("Garden"), nullptr);
    EXPECT_NE(GameObject::Find("spinner"), nullptr);
    // The handle is taken while the scene is loaded, so it can show afterwards that unloading
    // destroyed the object.
    Ref<GameObject> body(GameObject::Find("Body"));
    ASSERT_TRUE(body);

    auto unload = BundleScenes::UnloadSceneAsync("Garden");
    ASSERT_TRUE(Await([&] { return unload->isDone; }));
    EXPECT_TRUE(unload->error.empty()) << unload->error;
    EXPECT_FALSE(body);
    EXPECT_EQ(Scenes::sceneCount(), 1);
}

TEST_F(BundleScenes_, ScenesActivateInRequestOrderWhateverDecodesFirst) {
    // Both workers wait on a gate, so the scene decodes stay queued until the
    // test decodes the second one itself.
    struct Gate {
        std::promise<void> promise;
        std::shared_future<void> open = promise.get_future().share();
        bool opened = false;
        void Open() {
            // Setting a promise twice throws, and Open is called both by the test and by the
            // destructor, so the flag makes the second call harmless.
            if (!opened) promise.set_value();
            opened = true;
        }
        // A failed assertion leaves the test early. Opening the gate here releases the workers on
        // that path too, which would otherwise wait forever.
        ~Gate() { Open(); }
    } gate;
    for (int i = 0; i < 2; ++i) {
        auto blocker = std::make_shared<Content::Job>();
        // The job captures its own copy of the shared future, so it does not depend on the Gate
        // object still existing.
        blocker->work = [open = gate.open] { open.wait(); };
        Content::Workers::Submit(blocker);
    }
    ASSERT_TRUE(BundleScenes::LoadScene("Loading"));
    auto hall = BundleScenes::LoadSceneAsync("Hall");
    auto garden = BundleScenes::LoadSceneAsync("Garden", LoadSceneMode::Additive);
    auto loading = BundleScenes::LoadSceneAsync("Loading", LoadSceneMode::Additive); // built in, no decode
    // The synchronous load decodes Garden on this thread, so the later request is ready while Hall
    // is still queued.
    ASSERT_NE(bundle->LoadAsset<SceneAsset>("Assets/GameRes/scenes/sub/Garden.glb"), nullptr);
    // The two passes are called directly instead of stepping a whole frame, giving Garden its
    // chance to activate while the gate is closed.
    BundleScenes::Process();
    Scenes::Process();
    EXPECT_EQ(Scenes::GetSceneByName("Garden"), nullptr) << "Garden waits for Hall, asked for before it";
    EXPECT_EQ(Scenes::sceneCount(), 1) << "and so does the built-in scene asked for after both";
    gate.Open();
    ASSERT_TRUE(Await([&] { return hall->isDone && garden->isDone && loading->isDone; }));
    EXPECT_EQ(Scenes::GetActiveScene()->name, "Hall");
    EXPECT_NE(Scenes::GetSceneByName("Garden"), nullptr) << "Hall's single-mode load came first and kept it";
    // The three are Hall, Garden and the additive Loading. The Loading scene from the start was
    // replaced by Hall.
    EXPECT_EQ(Scenes::sceneCount(), 3);
}

TEST_F(BundleScenes_, SynchronousLoadAndTheBuiltInFallBack) {
    // No frame is stepped: the scene is active when the call returns.
    EXPECT_TRUE(BundleScenes::LoadScene("Hall"));
    EXPECT_EQ(Scenes::GetActiveScene()->name, "Hall");
    EXPECT_NE(GameObject::Find("Body"), nullptr);
    EXPECT_TRUE(BundleScenes::LoadScene("Loading")) << "names no bundle holds are built-in scenes";
    EXPECT_EQ(Scenes::GetActiveScene()->name, "Loading");
    // An unknown name still yields an operation, which finishes with an error instead of staying
    // pending.
    auto op = BundleScenes::LoadSceneAsync("Nowhere");
    ASSERT_TRUE(Await([&] { return op->isDone; }));
    EXPECT_FALSE(op->error.empty());
}

TEST_F(BundleScenes_, UnloadingTheBundleFailsAPendingSceneCleanly) {
    auto op = BundleScenes::LoadSceneAsync("Hall");
    // The scene request is still pending here, since no frame has run. It must end with an error
    // and leave no objects behind.
    bundle->Unload(true);
    ASSERT_TRUE(Await([&] { return op->isDone; }));
    EXPECT_FALSE(op->error.empty());
    EXPECT_EQ(GameObject::Find("Body"), nullptr);
}
