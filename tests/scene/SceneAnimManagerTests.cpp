// The scene animation manager on a packed story: the role registry, deletion
// fades, the entrance, focus draws and camera end callbacks, scene clips and
// animators, clicks on role models, and bad content.
#include "SceneTestSupport.h"

#include "engine/anim/Animation.h"
#include "engine/anim/Animator.h"
#include "engine/core/EventSystem.h"
#include "engine/core/Input.h"
#include "engine/core/Time.h"
#include "scene/CameraFollow.h"
#include "scene/detail/EngineAccess.h"

namespace SceneTest {
namespace {

namespace access = VFramework::SceneAnim::detail;
using VFramework::SceneAnim::RoleEventClick;

// Destroying is deferred: an object marked for it still counts as a child until the frame ends, so
// childCount alone would be too high.
int LiveChildren(Transform* t) {
    int n = 0;
    for (int i = 0; i < t->childCount(); ++i) n += !t->GetChild(i)->gameObject()->IsDestroyPending();
    return n;
}

using Roles = SceneFixture;

// Follows one id through its whole life: created, replaced, left without a model, and released.
TEST_F(Roles, CreatingPlacesAHiddenModelAndAReusedIdReplacesItAtOnce) {
    // The registry drops this role when the id is used again. The shared pointer keeps it alive,
    // so that its missing model can be checked afterwards.
    std::shared_ptr<FollowRole> first =
        scene->CreateRoles("101", "girl", 1, 0, 5, nullptr); // kept past its replacement
    GameObject* model = first->gameObj();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->transform()->parent(), scene->RoleRoots.Get());
    EXPECT_FALSE(model->activeSelf()) << "hidden until the entrance";
    EXPECT_TRUE(Near(model->transform()->position(), Vector3(1, 0, 5)));
    EXPECT_EQ(first->ModelName, "girl");
    EXPECT_EQ(first->RoleId, "101");
    EXPECT_EQ(first->focusTF()->gameObject()->name(), "Dummy");

    FollowRole* second = Role("101", "boy");
    EXPECT_EQ(first->gameObj(), nullptr) << "the old role is deleted at once";
    // List and dictionary must both lose the old role; an entry left in one of them would make the
    // two disagree.
    EXPECT_EQ(scene->rolesList.size(), 1u);
    EXPECT_EQ(scene->rolesDic.size(), 1u);
    EXPECT_EQ(LiveChildren(scene->RoleRoots.Get()), 1);
    EXPECT_EQ(scene->Find("101"), second);

    // Deletes the models but not the registrations, which gives the state that the following
    // requests are tested in.
    scene->DeleteAllRoles();
    Step();
    EXPECT_EQ(LiveChildren(scene->RoleRoots.Get()), 0);
    EXPECT_TRUE(scene->HasRole("101")) << "the registry keeps the id until Release";
    // A role without a model: every request for it does nothing.
    cameras->PlayEnterAnim(0);
    // The camera's own entrance has to end first. Only then does an idle camera below prove that
    // no request started a path.
    ASSERT_TRUE(StepUntil([&] { return cameras->camfollow->follow().idle(); }, 400));
    // One counter for every callback handed out, so a single check at the end covers them all.
    int calls = 0;
    auto count = [&](std::optional<std::string>) { ++calls; };
    second->SetNameAlphaFun([&](int) { ++calls; });
    scene->MoveRoles("101", 1, 2, 3);
    scene->SetAllRoleActive(true);
    scene->FocusOnRole("101");
    scene->FocusOnRoleWithCallBack("101", count);
    scene->FocusOnRoleWholeBody("101", 3, 0.5f, count);
    scene->FocusRoleEnter("101", count);
    scene->DeleteRoles("101", [&] { ++calls; });
    EXPECT_EQ(SceneAnimManager::lastType, CamFocusType::None) << "no focus kind drawn";
    EXPECT_FALSE(bool(scene->CameraEndFun));
    EXPECT_TRUE(cameras->camfollow->follow().idle());
    // 0.8 s, longer than the 0.5 s of a deletion fade, so a late callback would have arrived by
    // now.
    Step(40);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(scene->HasRole("101"));
    scene->Release();
    EXPECT_FALSE(scene->HasRole("101"));
    EXPECT_TRUE(scene->goRoleDic.empty());
}

TEST_F(Roles, DeletingFadesOutForHalfASecondThenRemovesAndCallsBack) {
    FollowRole* role = Role("101");
    std::vector<int> nameAlpha;
    role->SetNameAlphaFun([&](int v) { nameAlpha.push_back(v); });
    role->EnterScene();
    // More than the 25 frames of the entrance fade, so the deletion starts from a fully visible
    // model.
    Step(30);
    int called = 0;
    double start = Engine::Time::time();
    scene->DeleteRoles("101", [&] { ++called; });
    // Sent during the call itself, before any frame has run.
    EXPECT_EQ(nameAlpha, (std::vector<int>{2}));
    Step(10);
    EXPECT_TRUE(scene->HasRole("101"));
    // Ten frames of 0.04 taken off 1.
    EXPECT_NEAR(MaterialOf(role, "girl")->GetFloat("_AlphaScale"), 0.6f, 1e-4f);
    scene->DeleteRoles("101", nullptr); // restarts from 1, without a callback now
    EXPECT_FLOAT_EQ(role->startA, 1.0f);
    int frames = FramesUntil([&] { return !scene->HasRole("101"); });
    // The full time counts again from the second request; the ten frames already faded are not
    // credited.
    EXPECT_NEAR(frames, 25, 1) << "0.5 s at 0.02 s a frame";
    EXPECT_EQ(called, 0) << "the restarted fade carries the second request's callback";
    EXPECT_TRUE(scene->rolesList.empty());

    Role("102");
    // Deleted without ever having entered; the fade and the callback come all the same.
    scene->DeleteRoles("102", [&] {
        ++called;
        EXPECT_FALSE(scene->HasRole("102")) << "removed before the callback";
    });
    ASSERT_TRUE(StepUntil([&] { return called == 1; }, 40));
    // Ten frames before the second request (0.2 s), then two complete fades of 0.5 s each.
    EXPECT_NEAR(Engine::Time::time() - start, 0.2 + 0.5 + 0.5, 0.05);

    // A name callback that throws is logged and the role still goes.
    Role("103")->SetNameAlphaFun([](int) { throw std::runtime_error("name callback failed"); });
    scene->DeleteRoles("103", [&] { ++called; });
    // Already in the log when DeleteRoles returns, because the name callback runs inside it.
    EXPECT_TRUE(log.Contains("name callback failed"));
    ASSERT_TRUE(StepUntil([&] { return called == 2; }, 40));
    EXPECT_FALSE(scene->HasRole("103"));
}

// Checks bounds and order instead of exact moments: the first role after 2.0 to 2.4 s, the others
// not before it, and the callback between 2.8 and 4.0 s.
TEST_F(Roles, TheEntranceShowsTheRolesInWindowsAndCallsBack) {
    for (const char* id : {"101", "102", "103"}) Role(id);
    double start = Engine::Time::time();
    // -1 stands for "not seen yet", so each time is recorded once, on the first frame that finds
    // the model active.
    std::vector<double> shown(3, -1);
    double calledBack = -1;
    scene->PlayAllRoleEnter([&] { calledBack = Engine::Time::time() - start; });
    // Bounded at 300 frames, or 6 s: if the callback never comes, the checks below fail and the
    // test does not hang.
    for (int f = 0; f < 300 && calledBack < 0; ++f) {
        Step();
        for (size_t i = 0; i < 3; ++i)
            if (shown[i] < 0 && scene->rolesList[i]->gameObj()->activeSelf()) shown[i] = Engine::Time::time() - start;
    }
    EXPECT_GE(shown[0], 2.0 - 1e-6);
    EXPECT_LE(shown[0], 2.4 + 0.021);
    EXPECT_LE(shown[0], shown[1]);
    EXPECT_LE(shown[1], shown[2]);
    EXPECT_GE(calledBack, 2.8 - 1e-6);
    EXPECT_LE(calledBack, 4.0 + 0.1);

    // Roles made while the entrance runs enter too.
    Role("201");
    Role("202");
    int done = 0;
    scene->PlayAllRoleEnter([&] { ++done; });
    // The registry changes while the entrance is going through it: 202 starts to fade and is
    // removed some 0.5 s later, and 203 is added. The sequence must neither trip over the gap nor
    // miss the new role.
    Step(110); // 2.2 s: between roles
    scene->DeleteRoles("202", nullptr);
    Role("203");
    ASSERT_TRUE(StepUntil([&] { return done == 1; }, 300));
    EXPECT_TRUE(scene->Find("203")->gameObj()->activeSelf());
    EXPECT_EQ(log.CountOf(Engine::LogType::Exception), 0);
}

TEST_F(Roles, RandomFocusNeverRepeatsAndSeededDrawsRepeat) {
    Role("101");
    // Forty requests without a frame in between, so each draw depends only on the generator and
    // the kind drawn last.
    auto draws = [&] {
        std::vector<int> kinds;
        for (int i = 0; i < 40; ++i) {
            scene->FocusOnRole("101");
            kinds.push_back(int(SceneAnimManager::lastType));
        }
        return kinds;
    };
    Engine::Random::InitState(99);
    std::vector<int> first = draws();
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_GE(first[i], 1);
        EXPECT_LE(first[i], 5);
        // The first draw has nothing before it to differ from.
        if (i) {
            EXPECT_NE(first[i], first[i - 1]);
        }
    }
    EXPECT_EQ(CameraManager::FocusTG.Get(), scene->Find("101")->focusTF());
    // Also clears the last kind. A draw avoids that kind, so one left over could change the second
    // series in spite of the equal seed.
    scene->Release();
    EXPECT_EQ(SceneAnimManager::lastType, CamFocusType::None);
    Role("101");
    Engine::Random::InitState(99);
    EXPECT_EQ(draws(), first);
}

TEST_F(Roles, CameraEndCallbacksFireWhenTheNextPathEnds) {
    cameras->PlayEnterAnim(0);
    ASSERT_TRUE(StepUntil([&] { return cameras->camfollow->follow().idle(); }, 400));
    Role("101", "girl", {0, 0, 3});
    std::vector<std::string> got;
    // Builds a callback that notes who was called and with what value, "g:101" for example; a
    // missing value is noted as "nil".
    auto record = [&](const char* who) {
        return [&got, who](std::optional<std::string> v) { got.push_back(std::string(who) + ":" + v.value_or("nil")); };
    };
    scene->FocusOnRoleWithCallBack("101", record("g"));
    ASSERT_TRUE(StepUntil([&] { return !got.empty(); }, 200));
    // The reset names no role, so the value it passes on is the one that the last focus left.
    scene->ResetCamera(record("f"));
    ASSERT_TRUE(StepUntil([&] { return got.size() == 2; }, 100));
    EXPECT_EQ(got, (std::vector<std::string>{"g:101", "f:101"})) << "the reset keeps the last focus's value";
    EXPECT_TRUE(Near(camera->position(), Vector3(0, 2, -4)));

    // Three frames leave the reset unfinished. Its callback stays stored when the focus takes over
    // the camera, and that path's end fires it.
    scene->ResetCamera(record("h"));
    Step(3);
    scene->FocusOnRole("101"); // interrupts the reset; no callback of its own
    ASSERT_TRUE(StepUntil([&] { return got.size() == 3; }, 200));
    EXPECT_EQ(got.back(), "h:101") << "fires at the end of the focus path";
    EXPECT_TRUE(cameras->camfollow->follow().idle());

    // Whole body and the role entrance store their callbacks the same way.
    scene->FocusOnRoleWholeBody("101", 3, 0.5f, record("w"));
    ASSERT_TRUE(StepUntil([&] { return got.size() == 4; }, 200));
    // The role stands at z = 3 and the camera 2.9 in front of it, so at z = 0.1.
    EXPECT_TRUE(Near(camera->position(), Vector3(0, 2.0f, 3 - 2.9f), 1e-3f)) << "breathing may have begun";
    scene->FocusRoleEnter("101", record("e"));
    EXPECT_EQ(CameraManager::FocusTG.Get(), nullptr);
    EXPECT_TRUE(scene->Find("101")->NameGO() == nullptr) << "no plate yet: the focus layout has nothing to show";
    ASSERT_TRUE(StepUntil([&] { return got.size() == 5; }, 400));
    EXPECT_EQ(got.back(), "e:101");

    // A callback that throws is logged; the next path end finds nothing pending.
    scene->FocusOnRoleWithCallBack("101", [](std::optional<std::string>) { throw std::runtime_error("boom"); });
    ASSERT_TRUE(StepUntil([&] { return log.Contains("boom"); }, 200));
    // Cleared although the callback threw, so it cannot fire again at the next end.
    EXPECT_FALSE(bool(scene->CameraEndFun));
}

// "Hall_nimation" with a 4 s clip, and an animator whose states share the clip.
GltfWriter HallWriter() {
    // The door slides from x = 0 to x = 4 in 4 s. The times expected in the clip tests all follow
    // from this length.
    GltfWriter w;
    int door = w.AddNode("Door");
    w.AddTranslation("sweep", door, {0, 0, 0}, {4, 0, 0}, 4);
    // Entries in the root's extras become components of the loaded object, which the tests fetch
    // from it.
    w.rootExtras = {{"Animation", {{"clip", "sweep"}}},
                    {"Animator", {{"controller", "Assets/GameRes/Props/Hall.controller.json"}}}};
    return w;
}

// The usual fixture with a hall added to the packed story and one copy of it placed in the scene.
class SceneClips : public SceneFixture {
protected:
    Parlor::Pack::Source Story() const override {
        Parlor::Pack::Source s = SceneStory();
        s.Add("Assets/GameRes/Props/Hall_nimation.gltf", HallWriter().ToJson());
        // Three states play the same clip, but only one shares its name. That is what separates a
        // lookup by clip name from one by state name.
        s.Add("Assets/GameRes/Props/Hall.controller.json",
              R"({"parameters": [{"name": "dark", "type": "Bool"}],
                  "layers": [{"states": [{"name": "idle", "clip": "sweep"}, {"name": "sweep", "clip": "sweep"},
                                         {"name": "other", "clip": "sweep"}]}]})");
        return s;
    }
    void SetUp() override {
        // Comes first because it sets up the resources used on the next line.
        SceneFixture::SetUp();
        auto asset = resources->LoadAssetSync<GameObject>("Props/Hall_nimation");
        // A fatal failure in SetUp skips the test body, so no test runs with a null hall.
        ASSERT_TRUE(asset && asset->Get<GameObject>()) << (asset ? asset->error : "no asset");
        hall = Engine::Instantiate(asset->Get<GameObject>());
        // The manager looks the object up by name, so the copy must carry exactly this one.
        hall->SetName("Hall_nimation");
        Step(2);
    }
    GameObject* hall = nullptr;
};

TEST_F(SceneClips, AHalfTimeScaleCallsBackHalfWayWhileTheClipPlaysOn) {
    double start = Engine::Time::time();
    double at = -1;
    // The factor scales the wait and not the playback: 0.5 * 4 s gives the callback at 2 s, while
    // the clip runs its full 4 s.
    scene->PlayScenAnim(0.5f, [&] { at = Engine::Time::time() - start; });
    ASSERT_TRUE(StepUntil([&] { return at >= 0; }, 200));
    EXPECT_NEAR(at, 2.0, 0.021);
    auto* anim = hall->GetComponent<Engine::Animation>();
    EXPECT_TRUE(anim->isPlaying());
    StepUntil([&] { return !anim->isPlaying(); }, 200);
    EXPECT_NEAR(Engine::Time::time() - start, 4.0, 0.05);

    hall->SetName("Elsewhere"); // once found, the cached component is used
    int again = 0;
    // 0.01 * 4 s is 0.04 s, two frames, so three are enough. The name given matches nothing and
    // does no harm while the component is cached.
    scene->PlayScenAnim(0.01f, "Nothing", [&] { ++again; });
    Step(3);
    EXPECT_EQ(again, 1);
    scene->Release();
    scene->PlayScenAnim(0.01f, [&] { ++again; }); // forgotten: "Hall_nimation" is found no more
    Step(3);
    // Still 1: when no object is found the callback is dropped, not called at once.
    EXPECT_EQ(again, 1);
}

TEST_F(SceneClips, AnimatorCallbacksWaitForTheClipOfTheStatesNamePlusOneAndAHalf) {
    auto* animator = hall->GetComponent<Engine::Animator>();
    ASSERT_NE(animator, nullptr);
    // 4 s of clip plus 1.5 s.
    EXPECT_NEAR(scene->GetAnimatorClipLength(animator, "sweep"), 5.5f, 1e-5f);
    // The state "other" exists, but no clip has that name, so the length is 0 without the extra
    // 1.5 s. An empty name and a null animator give 0 as well.
    EXPECT_EQ(scene->GetAnimatorClipLength(animator, "other"), 0);
    EXPECT_EQ(scene->GetAnimatorClipLength(animator, ""), 0);
    EXPECT_EQ(scene->GetAnimatorClipLength(nullptr, "sweep"), 0);

    double start = Engine::Time::time();
    std::vector<double> at;
    scene->PlaySceneAnimator("Hall_nimation", "other", [&] { at.push_back(Engine::Time::time() - start); });
    Step();
    ASSERT_EQ(at.size(), 1u) << "a state whose clip has another name calls back on the next frame";
    // Started in the frame in which the first callback came, so the difference of the two times is
    // the plain 5.5 s.
    scene->PlaySceneAnimator("ignored once cached", "sweep", [&] { at.push_back(Engine::Time::time() - start); });
    ASSERT_TRUE(StepUntil([&] { return at.size() == 2; }, 400));
    EXPECT_NEAR(at[1] - at[0], 5.5, 0.021);

    scene->SetAnimatorState(true, "dark", "Hall_nimation");
    EXPECT_TRUE(animator->GetBool("dark"));
    // Without callbacks these two calls only have to return. The animator is cached, so its name
    // is not looked up; the second call finds no object "Nope".
    scene->PlaySceneAnimator("Nope", "sweep", nullptr);
    scene->PlayScenAnim(1, "Nope", nullptr);
}

TEST_F(Roles, AClickOnARoleReachesItsCallbackByRayAndThroughTheEventSystem) {
    std::vector<std::string> clicks;
    auto act = [&](std::string id) { clicks.push_back(id); };
    // The roles stand 3 apart, so a ray through the middle of one misses the other.
    Role("101", "girl", {0, 0, 3}, act);
    Role("102", "boy", {3, 0, 3}, act);
    // Models stay hidden until they enter, and a click has to meet a visible one.
    for (auto& r : scene->rolesList) r->EnterScene();
    Step();
    // The middle of the girl: the role's position with 1 added for height.
    auto centre = access::WorldToScreenPoint({0, 1, 3});
    ASSERT_TRUE(centre);
    Engine::Input::InjectMouseMove(*centre);
    // Takes the current mouse position, so the mouse has to be moved first.
    scene->OnClickBg();
    EXPECT_EQ(clicks, (std::vector<std::string>{"101"}));
    Engine::Input::InjectMouseMove({1, 1}); // the empty corner
    scene->OnClickBg();
    EXPECT_EQ(clicks.size(), 1u);

    // A receiver on the model root gets clicks from the engine's event system.
    Engine::EventSystem::SetPointerRayProvider(&access::ScreenPointToRay);
    GameObject* boy = scene->Find("102")->gameObj();
    auto* receiver = boy->AddComponent<RoleEventClick>();
    receiver->roleId = "102";
    receiver->action = act;
    auto side = access::WorldToScreenPoint({3, 1, 3});
    ASSERT_TRUE(side);
    Engine::Input::InjectMouseMove(*side);
    // Press and release both come before the step, which then handles them as one click.
    Engine::Input::InjectMouseButton(0, true);
    Engine::Input::InjectMouseButton(0, false);
    Step();
    EXPECT_EQ(clicks, (std::vector<std::string>{"101", "102"}));
    // The ray provider is shared by the whole process and would otherwise stay set for the next
    // test.
    Engine::EventSystem::Reset();
}

TEST_F(Roles, BadContentIsRefusedWithoutHalfRegisteredRoles) {
    Role("101");
    // The id is in use when the creation fails, which shows the order of work: the old role is
    // removed before the template is loaded.
    try {
        scene->CreateRoles("101", "ghost", 0, 0, 0, nullptr);
        ADD_FAILURE() << "no error for a missing template";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Roles/Character/ghost"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(scene->HasRole("101")) << "the old role went first; none is registered for the id";
    EXPECT_TRUE(scene->rolesList.empty());

    // The camera comes to rest first, so that its position can show whether a failed focus moved
    // it.
    cameras->PlayEnterAnim(0);
    ASSERT_TRUE(StepUntil([&] { return cameras->camfollow->follow().idle(); }, 400));
    Role("7", "faceless");
    int called = 0;
    EXPECT_THROW(scene->FocusOnRole("7"), std::runtime_error);
    try {
        // The callback is stored before the model is searched for "Dummy". The exception leaves it
        // pending, to fire at the end of a later path, so it has not been called here.
        scene->FocusOnRoleWithCallBack("7", [&](std::optional<std::string>) { ++called; });
        ADD_FAILURE() << "no error for a model without \"Dummy\"";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("has no child \"Dummy\""), std::string::npos) << e.what();
    }
    // One second, time enough for any path that had started to show.
    Step(50);
    EXPECT_TRUE(Near(camera->position(), Vector3(0, 2, -4))) << "the camera does not move";
    EXPECT_TRUE(bool(scene->CameraEndFun)) << "the stored callback stays pending";
    EXPECT_THROW(scene->FocusRoleEnter("7", nullptr), std::runtime_error);
    EXPECT_TRUE(cameras->camfollow->follow().idle());
    EXPECT_EQ(called, 0);

    FollowRole::RoleStatePath = "Roles/EmptyState"; // an icon without children "1", "2", "3"
    FollowRole* role = Role("8");
    // None of the children to switch exists, and the icon is shown all the same.
    role->SetRoleState(2);
    ASSERT_NE(role->roleStateObject(), nullptr);
    EXPECT_TRUE(role->roleStateObject()->activeSelf());
    // The template is kept after its first use. While it lives, the changed path below would never
    // be read and the missing asset never noticed.
    Engine::DestroyImmediate(FollowRole::RoleStatePref.Get()); // the next icon loads its template again
    FollowRole::RoleStatePath = "Roles/Missing";
    FollowRole* other = Role("9");
    EXPECT_THROW(other->SetRoleState(1), std::runtime_error);
    EXPECT_EQ(other->roleStateObject(), nullptr) << "no field is changed";
    // The path is static, so it is put back for the tests that follow.
    FollowRole::RoleStatePath = "Roles/RoleState";
    // The failures above reached the caller as exceptions; none of them was logged as well.
    EXPECT_EQ(log.CountOf(Engine::LogType::Exception), 0);
}

} // namespace
} // namespace SceneTest
