// The role presenter on a packed story: marks placed from the root box, name
// plate layouts and depth scales, and the material fades and desaturation.
#include "SceneTestSupport.h"

namespace SceneTest {
namespace {

using Presenter = SceneFixture;

// Looks below the role's model, so the role must still have one. The result is null when the mark
// was never made.
Transform* Mark(FollowRole* role, const std::string& name) { return role->gameObj()->transform()->Find(name); }

// Makes all four marks first, then drives each one through hiding and showing to see that the same
// objects are reused.
TEST_F(Presenter, MarksArePlacedFromTheRootBoxAndShownOrHidden) {
    FollowRole* role = Role("102");
    role->SetOffLine(true);
    role->SetRoleState(2);
    role->AddTipsVoice(true);
    GameObject* plate = role->AddRoleName("102", 1);
    struct Case {
        const char* name;
        Vector3 at;
    };
    // Box centre (0, 1, 0), size (1, 2, 0.5).
    const Case cases[] = {{"OffLineGO", {0, 1.25f, -0.01f}},
                          {"roleStateGO", {0, 1.2f, -0.1f}},
                          {"tipsVoiceGO", {-0.4f, 2.1f, -0.01f}},
                          {"RoleName_102", {-0.4f, 1.8f, 0.2f}}};
    for (const Case& c : cases) {
        Transform* t = Mark(role, c.name);
        ASSERT_NE(t, nullptr) << c.name;
        // Local positions, so the expected values hold wherever the model stands.
        EXPECT_TRUE(Near(t->localPosition(), c.at)) << c.name;
        EXPECT_TRUE(t->gameObject()->activeSelf()) << c.name;
    }
    EXPECT_EQ(plate, role->NameGO());
    // The number given to AddRoleName picks the plate's child named id_number. 1 asks for "102_1",
    // which this plate lacks; further down, 2 finds "101_2".
    for (int i = 0; i < plate->transform()->childCount(); ++i)
        EXPECT_FALSE(plate->transform()->GetChild(i)->gameObject()->activeSelf()) << "no child 102_1: all hidden";

    Transform* icon = Mark(role, "roleStateGO");
    // One character for each child, in order: "-2-" means that only child "2" is shown, so a wrong
    // extra child shows up as well as a missing one.
    auto shownChildren = [&] {
        std::string s;
        for (const char* n : {"1", "2", "3"}) s += icon->Find(n)->gameObject()->activeSelf() ? n : "-";
        return s;
    };
    EXPECT_EQ(shownChildren(), "-2-");
    // State 0 hides the whole icon. A state without a child of its own, such as 5, shows the icon
    // with all three children hidden.
    role->SetRoleState(0);
    EXPECT_FALSE(icon->gameObject()->activeSelf());
    role->SetRoleState(5);
    EXPECT_TRUE(icon->gameObject()->activeSelf());
    EXPECT_EQ(shownChildren(), "---");
    role->SetOffLine(false);
    role->AddTipsVoice(false);
    EXPECT_FALSE(Mark(role, "OffLineGO")->gameObject()->activeSelf());
    EXPECT_FALSE(Mark(role, "tipsVoiceGO")->gameObject()->activeSelf());
    // Shown, hidden and shown again: had any call made a new mark, the count below would exceed
    // the model's own children plus the four marks.
    role->SetOffLine(true);
    EXPECT_EQ(role->gameObj()->transform()->childCount(), 4 + 4) << "each mark is made once per role";

    FollowRole* right = Role("101", "boy");
    right->AddRoleName("101", 2);
    Transform* p = right->NameGO()->transform();
    EXPECT_TRUE(Near(p->localPosition(), Vector3(0.4f, 1.8f, 0.2f))) << "101 sits on the right";
    EXPECT_TRUE(p->Find("101_2")->gameObject()->activeSelf());
    EXPECT_FALSE(p->Find("101")->gameObject()->activeSelf());
}

TEST_F(Presenter, NamePlatesScaleWithDepthAndTakeTheFocusLayouts) {
    FollowRole* role = Role("102");
    role->AddRoleName("102", 0);
    Transform* plate = role->NameGO()->transform();
    // Pairs of depth and expected scale. The scale grows in steps up to 2.0 at depth 500; values
    // outside the range, 1000 and -7, fall back to 0.5.
    const std::pair<float, float> depths[] = {{2, 0.5f},   {3, 0.5f},    {4, 0.7f},  {8, 0.9f},
                                              {10, 1.0f},  {12, 1.3f},   {15, 1.5f}, {17, 1.75f},
                                              {500, 2.0f}, {1000, 0.5f}, {-7, 0.5f}};
    for (auto [z, scale] : depths) {
        role->SetPos(0, 0, z);
        EXPECT_NEAR(plate->localScale().x, scale, 1e-5f) << "z " << z;
        // Depth changes the scale only; the place of the plate stays the same.
        EXPECT_TRUE(Near(plate->localPosition(), role->RoleNamePos)) << "z " << z;
    }
    // A NaN compares false with everything, so it must end in the fallback too.
    EXPECT_EQ(FollowRole::DepthScale(std::nanf("")), 0.5f);

    role->ShowName(false, false);
    role->SetPos(0, 0, 12);
    EXPECT_FALSE(plate->gameObject()->activeSelf()) << "SetPos keeps a hidden plate hidden";
    EXPECT_NEAR(plate->localScale().x, 1.3f, 1e-5f) << "and re-scales it";

    // The focus layout replaces the depth scale of 1.3 by 0.2 and shifts the plate sideways.
    role->ShowName(true, true);
    EXPECT_TRUE(Near(plate->localPosition(), role->RoleNamePos + Vector3(0.15f, 0, 0)));
    EXPECT_NEAR(plate->localScale().x, 0.2f, 1e-5f);
    role->ShowCorrespondName(true, 0.35f, true);
    EXPECT_NEAR(plate->localScale().x, 0.35f, 1e-5f);
    role->ShowSetName(true, 0.3f, true);
    EXPECT_TRUE(Near(plate->localPosition(), role->RoleNamePos + Vector3(0.3f, 0, 0)));

    // For 101 the focus shift goes the other way, -0.2 instead of +0.15, but ShowSetName moves
    // both plates by +0.3.
    FollowRole* right = Role("101", "boy", {0, 0, 12});
    right->AddRoleName("101", 0);
    right->ShowName(true, true);
    EXPECT_TRUE(Near(right->NameGO()->transform()->localPosition(), right->RoleNamePos - Vector3(0.2f, 0, 0)));
    right->ShowSetName(true, 0.3f, false);
    EXPECT_TRUE(Near(right->NameGO()->transform()->localPosition(), right->RoleNamePos + Vector3(0.3f, 0, 0)));

    // A plate kept elsewhere (under "NameRoots") is still laid out relative to the model.
    plate->SetParent(scene->NameRoots.Get(), true);
    role->SetPos(5, 0, 2);
    EXPECT_EQ(plate->parent(), scene->NameRoots.Get());
    // Compared in world space, since the local position now refers to another parent: the model at
    // (5, 0, 2) plus the usual offset.
    EXPECT_TRUE(Near(plate->position(), Vector3(5, 0, 2) + role->RoleNamePos));
}

TEST_F(Presenter, FadesWriteTheirPropertiesIntoTheRenderersOwnMaterials) {
    FollowRole* role = Role("101");
    // Taken before any fade, to tell the bundle's material from the copy that the renderer gets
    // later.
    Engine::Material* shared = MaterialOf(role, "girl");
    ASSERT_NE(shared, nullptr);
    role->EnterScene();
    // A fade takes 0.5 s and a frame 0.02 s, so one frame moves it by 0.02 / 0.5 = 0.04.
    Step();
    Engine::Material* own = MaterialOf(role, "girl");
    EXPECT_NE(own, shared) << "the renderer's own copy";
    EXPECT_FALSE(shared->HasProperty("_AlphaScale")) << "the bundle's material is left alone";
    EXPECT_NEAR(own->GetFloat("_AlphaScale"), 0.04f, 1e-5f);
    // 26 frames in all, one more than the fade needs: the value must stop at exactly 1.
    Step(25);
    EXPECT_FLOAT_EQ(own->GetFloat("_AlphaScale"), 1.0f);
    EXPECT_FALSE(role->isAlphaing);

    role->RefreshFadeShader(true);
    // Ten frames of 0.04 each.
    Step(10);
    EXPECT_NEAR(own->GetFloat("_ToDark"), 0.4f, 1e-4f);
    EXPECT_NEAR(MaterialOf(role, "Prop")->GetFloat("_ToDark"), 0.4f, 1e-4f) << "mesh renderers darken too";
    Step(20);
    EXPECT_FLOAT_EQ(own->GetFloat("_ToDark"), 1.0f);
    role->RefreshFadeShader(false);
    Step(30);
    EXPECT_FLOAT_EQ(MaterialOf(role, "girl")->GetFloat("_ToDark"), 0.0f);

    role->SetOffLine(true);
    // Fetched again because the call has put a new material on the renderer; the older pointer no
    // longer tells what is drawn.
    Engine::Material* grey = MaterialOf(role, "girl");
    EXPECT_EQ(grey->GetFloat("_Desaturate"), 1.0f);
    EXPECT_FLOAT_EQ(grey->GetFloat("_AlphaScale"), 1.0f) << "copied from the current material";
    role->SetOffLine(false);
    Engine::Material* colour = MaterialOf(role, "girl");
    EXPECT_NE(colour, grey) << "each call installs a fresh copy";
    EXPECT_EQ(colour->GetFloat("_Desaturate"), 0.0f);
    EXPECT_FALSE(MaterialOf(role, "Prop")->HasProperty("_Desaturate")) << "only the body child";

    // A hidden part of the model is not written.
    Mark(role, "Prop")->gameObject()->SetActive(false);
    // The 0 expected for the prop was left by the fade back further up, when it was still visible.
    role->RefreshFadeShader(true);
    Step(30);
    EXPECT_FLOAT_EQ(MaterialOf(role, "Prop")->GetFloat("_ToDark"), 0.0f);
}

TEST_F(Presenter, AnEqualFadeEndsOnItsFirstUpdateAndTheEntranceNameComesAfterClipMinusAFifth) {
    FollowRole* role = Role("101");
    int ends = 0;
    role->StartAlphaAnim(0.5f, 0.5f, [&] { ++ends; });
    // Change per second: 2.0 covers the range from 0 to 1 in 0.5 s. Equal ends still get a full
    // rate, not zero.
    EXPECT_FLOAT_EQ(role->addA, 2.0f);
    Step();
    EXPECT_EQ(ends, 1);
    // More frames must not fire the callback a second time.
    Step(5);
    EXPECT_EQ(ends, 1);

    std::vector<double> at;
    double start = Engine::Time::time();
    role->SetNameAlphaFun([&](int v) {
        // The callback also receives other values, such as the 2 sent on deletion; only 1 counts
        // here.
        if (v == 1) at.push_back(Engine::Time::time() - start);
    });
    role->EnterScene();
    ASSERT_TRUE(StepUntil([&] { return !at.empty(); }, 100));
    // The clip length minus 0.2 s, with a tolerance of one frame.
    EXPECT_NEAR(at[0], 0.8, 0.021) << "a 1.0 s entrance clip";
    EXPECT_TRUE(role->gameObj()->GetComponent<Engine::Animation>()->isPlaying());

    // The role object outlives its model, so later calls on it must cope with having none.
    role->Delete();
    EXPECT_EQ(role->gameObj(), nullptr);
    role->SetOffLine(true); // no model: nothing happens
    role->EnterScene();
    EXPECT_EQ(role->AddRoleName("101", 0), nullptr);
}

TEST_F(Presenter, FadesHoldWhileGameTimeStandsStill) {
    FollowRole* role = Role("101");
    // Models start hidden, so the role is switched on before its fades are tried.
    role->SetActive(true);
    Step();
    Engine::Time::SetTimeScale(0);
    int ends = 0;
    role->StartAlphaAnim(1, 0, [&] { ++ends; });
    role->RefreshFadeShader(true);
    Step(10);
    EXPECT_EQ(ends, 0) << "a paused game does not finish a fade";
    EXPECT_FLOAT_EQ(role->startA, 1.0f);
    EXPECT_FLOAT_EQ(role->startShader, 0.0f);
    EXPECT_TRUE(role->isAlphaing && role->isAlphaingShader);

    FollowRole* other = Role("102");
    other->SetActive(true);
    int equalEnds = 0;
    // Needs no time to pass, so it ends even at time scale 0, unlike the two fades above.
    other->StartAlphaAnim(0.5f, 0.5f, [&] { ++equalEnds; });
    Step();
    EXPECT_EQ(equalEnds, 1) << "an equal fade is already at its end";

    Engine::Time::SetTimeScale(1);
    // 24 frames reach 24 * 0.04 = 0.96. The 25th completes the fade, and the wait below allows one
    // more for rounding.
    Step(24);
    EXPECT_EQ(ends, 0);
    EXPECT_NEAR(role->startShader, 0.96f, 1e-4f);
    EXPECT_TRUE(StepUntil([&] { return ends == 1 && !role->isAlphaingShader; }, 2))
        << "0.5 s of game time once it runs again";
}

} // namespace
} // namespace SceneTest
