// Engine scenes: single and additive loads, persistence, asynchronous progress.
#include "engine/core/GameObject.h"
#include "engine/core/Scenes.h"
#include "support/EngineFixture.h"

#include <fstream>

using namespace Engine;
using Parlor::Testing::EngineFixture;

namespace {

// Writes small scene files into the data folder, loads them and checks which objects and scenes
// exist afterwards. A synchronous load has its objects in place on return. An asynchronous one
// hands back an operation whose isDone, progress and error are read after stepping frames. Scene A
// has two roots and one nested child, B has one positioned object, and which of these can be found
// shows what a load or unload did.
class Scenes_ : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        Scene("A", R"({"objects": [{"name": "a1", "children": [{"name": "a1child"}]}, {"name": "a2"}]})");
        Scene("B", R"({"objects": [{"name": "b1", "position": [1, 2, 3]}]})");
        Scene("Loading", R"({"objects": []})");
    }
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // load reads it. An existing file of that name is replaced.
    void Scene(const std::string& name, const std::string& json) {
        std::ofstream(data() / "scenes" / (name + ".scene.json")) << json;
    }
};

} // namespace

TEST_F(Scenes_, SingleModeReplacesTheScenesButKeepsPersistentObjects) {
    ASSERT_TRUE(Scenes::LoadScene("A"));
    auto* keeper = GameObject::Create("keeper");
    DontDestroyOnLoad(keeper);
    auto* loose = GameObject::Create("loose");
    // Handles are used for the objects the load will destroy, so they can still be asked
    // afterwards. The keeper stays a raw pointer because it must survive.
    Ref<GameObject> a1(GameObject::Find("a1")), l(loose);
    ASSERT_TRUE(a1);

    auto op = Scenes::LoadSceneAsync("B");
    EXPECT_FALSE(op->isDone);
    Step();
    EXPECT_TRUE(op->isDone);
    EXPECT_FLOAT_EQ(op->progress, 1.0f);
    EXPECT_FALSE(a1) << "single mode destroys the previous scene's objects";
    EXPECT_FALSE(l);
    EXPECT_NE(GameObject::Find("keeper"), nullptr);
    EXPECT_TRUE(keeper->persistent());
    auto* b1 = GameObject::Find("b1");
    ASSERT_NE(b1, nullptr);
    EXPECT_EQ(b1->transform()->localPosition(), Vector3(1, 2, 3));
    // The keeper outlives its scene without adding to the count: only B is left.
    EXPECT_EQ(Scenes::sceneCount(), 1);
    EXPECT_EQ(Scenes::GetActiveScene()->name, "B");
}

TEST_F(Scenes_, AdditiveModeKeepsScenesAndUnloadRemovesOne) {
    Scenes::LoadScene("A");
    auto op = Scenes::LoadSceneAsync("B", LoadSceneMode::Additive);
    Step();
    ASSERT_TRUE(op->isDone);
    EXPECT_EQ(Scenes::sceneCount(), 2);
    EXPECT_NE(GameObject::Find("a1"), nullptr);
    EXPECT_NE(GameObject::Find("b1"), nullptr);
    EXPECT_EQ(Scenes::GetActiveScene()->name, "A") << "an additive load leaves the active scene";
    // The roots are a1 and a2; a1child hangs below a1 and is not counted.
    EXPECT_EQ(Scenes::GetSceneByName("A")->roots.size(), 2u);

    // A is the active scene, so removing it also has to make B the active one.
    auto unload = Scenes::UnloadSceneAsync("A");
    Step();
    EXPECT_TRUE(unload->isDone);
    EXPECT_TRUE(unload->error.empty());
    EXPECT_EQ(GameObject::Find("a1"), nullptr);
    EXPECT_EQ(Scenes::GetActiveScene()->name, "B");

    auto last = Scenes::UnloadSceneAsync("B");
    Step();
    EXPECT_FALSE(last->error.empty()) << "the last scene cannot be unloaded";
}

TEST_F(Scenes_, ActivationMarkHoldsTheLoadAtNinetyPercent) {
    auto op = Scenes::LoadSceneAsync("B");
    // Must be set before the first Step, since a load without it finishes in a single frame.
    op->allowSceneActivation = false;
    Step(3);
    EXPECT_FALSE(op->isDone);
    EXPECT_FLOAT_EQ(op->progress, 0.9f);
    EXPECT_EQ(GameObject::Find("b1"), nullptr);
    // Once released, the held load needs one more frame to create its objects and finish.
    op->allowSceneActivation = true;
    Step();
    EXPECT_TRUE(op->isDone);
    EXPECT_NE(GameObject::Find("b1"), nullptr);
}

TEST_F(Scenes_, MissingOrMalformedScenesFailWithAnError) {
    auto missing = Scenes::LoadSceneAsync("Nope");
    // A missing scene is already known when the load is requested, so the operation is done
    // without a Step. Malformed content only shows up when the load runs in the frame.
    EXPECT_TRUE(missing->isDone);
    EXPECT_NE(missing->error.find("couldn't be loaded"), std::string::npos);
    Scene("Bad", "{ not json");
    // Puts a scene in place that the failing single load could wrongly remove.
    Scenes::LoadScene("A");
    auto bad = Scenes::LoadSceneAsync("Bad");
    Step();
    EXPECT_TRUE(bad->isDone);
    EXPECT_NE(bad->error.find("malformed"), std::string::npos);
    EXPECT_NE(GameObject::Find("a1"), nullptr) << "a failed single load keeps the current scene";
    EXPECT_FALSE(Scenes::HasBuiltInScene("../A"));
}

TEST_F(Scenes_, BuildersFillTheNewSceneAndTheLoadedEventFires) {
    std::vector<std::string> loaded;
    Scenes::AddSceneLoadedHandler([&](const SceneInfo& s, LoadSceneMode) { loaded.push_back(s.name); });
    // No file of this name was written: the builder supplies the content and returns true for
    // success.
    auto op = Scenes::LoadSceneAsync("FromBundle", LoadSceneMode::Additive, [](std::string&) {
        GameObject::Create("made by builder");
        return true;
    });
    Step();
    ASSERT_TRUE(op->isDone);
    EXPECT_EQ(loaded, std::vector<std::string>{"FromBundle"});
    auto* made = GameObject::Find("made by builder");
    ASSERT_NE(made, nullptr);
    // The builder never names a scene, yet its object carries the handle of the one being loaded.
    EXPECT_EQ(Scenes::GetSceneByHandle(made->sceneHandle())->name, "FromBundle");
}
