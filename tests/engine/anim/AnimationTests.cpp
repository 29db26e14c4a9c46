// The clip-animation component: its clips, the default clip, playing,
// stopping, wrap modes, copies and morph weights; in the frame loop.
#include "AnimTestSupport.h"
#include "engine/anim/Animation.h"
#include "engine/core/MorphWeights.h"

#include <nlohmann/json.hpp>

using namespace Engine;
using namespace Parlor::Testing;

class AnimationTest : public AnimFixture {};

// Without extras the model's first clip is the default; a clip named in the extras replaces it. An
// unknown name has length 0, and an unknown wrap mode throws.
TEST_F(AnimationTest, DefaultClipComesFromExtrasOrIsTheFirst) {
    auto* rig = MakeRig({MakeAnimation("idle", {Slide(1, 1)}), MakeAnimation("enter", {Slide(4, 2)})});
    auto* first = rig->AddComponent<Animation>();
    EXPECT_EQ(first->clip()->name(), "idle");
    EXPECT_EQ(first->GetClipCount(), 2);
    EXPECT_FLOAT_EQ(first->GetClipLength("enter"), 2);
    EXPECT_FLOAT_EQ(first->GetClipLength("missing"), 0);

    auto* named = Arm(rig)->gameObject()->AddComponent<Animation>(); // the clips of the model above it
    named->Deserialize(nlohmann::json::parse(R"({"clip": "enter"})"));
    EXPECT_EQ(named->clip()->name(), "enter");

    auto* bad = rig->AddComponent<Animation>();
    EXPECT_THROW(bad->Deserialize(nlohmann::json::parse(R"({"wrapMode": "Sideways"})")), std::invalid_argument);
}

// Frames last 0.25 s and the first one after Play poses time 0, so n steps show (n - 1) * 0.25 s.
// With 4 units in 1 s, three steps give x = 2 and five reach the end.
TEST_F(AnimationTest, PlaysFromTheStartStopsAtTheEndAndKeepsTheLastPose) {
    auto* rig = MakeRig({MakeAnimation("idle", {Slide(1, 1)}), MakeAnimation("enter", {Slide(4, 1)})});
    auto* anim = rig->AddComponent<Animation>();
    anim->Deserialize(nlohmann::json::parse(R"({"clip": "enter"})"));
    // Moves the arm off the clip's path, so that finding it at the origin proves the first frame
    // wrote the pose.
    Arm(rig)->SetLocalPosition(Vector3(9, 9, 9));
    ASSERT_TRUE(anim->Play());
    EXPECT_TRUE(anim->isPlaying());
    EXPECT_TRUE(anim->IsPlaying("enter"));
    EXPECT_FALSE(anim->IsPlaying("idle"));
    Step();
    EXPECT_TRUE(Near(Arm(rig)->localPosition(), Vector3(0, 0, 0))) << "the frame Play is called poses time 0";
    Step(2);
    EXPECT_TRUE(Near(Arm(rig)->localPosition(), Vector3(2, 0, 0)));
    Step(2); // 1.0 s: the end
    EXPECT_TRUE(Near(Arm(rig)->localPosition(), Vector3(4, 0, 0)));
    EXPECT_FALSE(anim->isPlaying());
    Step();
    EXPECT_TRUE(Near(Arm(rig)->localPosition(), Vector3(4, 0, 0)));

    // This clip covers 1 unit in 1 s; three steps put it at 0.5 s. Had the clock carried on from
    // the other clip, the arm would be at the end.
    anim->Play("idle"); // from its start, whatever played before
    Step(3);
    EXPECT_TRUE(Near(Arm(rig)->localPosition(), Vector3(0.5f, 0, 0)));
    anim->Stop();
    Step();
    EXPECT_FALSE(anim->isPlaying());
    EXPECT_TRUE(Near(Arm(rig)->localPosition(), Vector3(0.5f, 0, 0))) << "stopping leaves the pose";

    EXPECT_FALSE(anim->Play("missing"));
    EXPECT_TRUE(log.Contains("'Rig' has no clip named 'missing'"));
}

TEST_F(AnimationTest, WrapModesAndInactiveObjects) {
    auto* rig = MakeRig({MakeAnimation("swing", {Slide(4, 1)})});
    auto* anim = rig->AddComponent<Animation>();
    anim->Deserialize(nlohmann::json::parse(R"({"wrapMode": "PingPong"})"));
    anim->Play();
    Step(6); // 1.25 s: on the way back
    // PingPong turns 1.25 s into 0.75 s, hence x = 3.
    EXPECT_TRUE(Near(Arm(rig)->localPosition(), Vector3(3, 0, 0)));
    EXPECT_TRUE(anim->isPlaying());
    anim->clip()->wrapMode = WrapMode::Loop; // the clip's own mode wins
    // Both modes put this time at 0.5 s and x = 2; the pose after the pause is what tells them
    // apart.
    Step();                                  // 1.5 s
    EXPECT_TRUE(Near(Arm(rig)->localPosition(), Vector3(2, 0, 0)));

    rig->SetActive(false);
    Step(2);
    rig->SetActive(true);
    // Loop puts 1.75 s at 0.75 s and x = 3, where PingPong would give 0.25 s and x = 1. Counting
    // the two inactive frames would make it 2.25 s, also x = 1.
    Step(); // time stood still while inactive: 1.75 s
    EXPECT_TRUE(Near(Arm(rig)->localPosition(), Vector3(3, 0, 0)));
}

TEST_F(AnimationTest, ACopyAnimatesItsOwnNodesAndPlaysAutomatically) {
    // Built as a template, so the original takes no part in the frame loop while its copies do.
    auto* rig = MakeRig({MakeAnimation("enter", {Slide(4, 1)})}, true);
    auto* anim = rig->AddComponent<Animation>();
    anim->Deserialize(nlohmann::json::parse(R"({"playAutomatically": true})"));
    GameObject* a = Instantiate(rig);
    GameObject* b = Instantiate(rig);
    Step(3); // started on the first frame: 0.5 s
    EXPECT_TRUE(Near(Arm(a)->localPosition(), Vector3(2, 0, 0)));
    EXPECT_TRUE(Near(Arm(b)->localPosition(), Vector3(2, 0, 0)));
    EXPECT_TRUE(Near(Arm(rig)->localPosition(), Vector3(0, 0, 0))) << "the template stays as it was";
    // Removing one copy must not disturb the other, which goes on to 1.0 s and the end of its
    // clip.
    Destroy(a);
    Step(2);
    EXPECT_TRUE(Near(Arm(b)->localPosition(), Vector3(4, 0, 0)));
}

TEST_F(AnimationTest, MorphWeightsChannelWritesTheMeshWeights) {
    // Two targets, (0, 1) at 0 s to (1, 0) at 1 s, on "Arm/Hand", plus a step curve on the root.
    auto* rig = MakeRig({MakeAnimation("blink", {{"Arm/Hand", "weights", "LINEAR", {0, 1}, {0, 1, 1, 0}},
                                                 {"", "scale", "STEP", {0, 0.5f}, {1, 1, 1, 2, 2, 2}}})});
    auto* anim = rig->AddComponent<Animation>();
    anim->Play();
    Step(2);
    // MakeRig adds no such component, so it can have come just from binding the weights channel.
    // At 0.25 s the two weights are a quarter of the way across.
    auto* hand = rig->transform()->Find("Arm/Hand")->gameObject()->GetComponent<MorphWeights>();
    ASSERT_NE(hand, nullptr) << "binding gives the node its weights";
    EXPECT_EQ(hand->weights, (std::vector<float>{0.25f, 0.75f}));
    EXPECT_EQ(rig->transform()->localScale(), Vector3(1, 1, 1));
    // Reaches 0.5 s, exactly the second key's time, where a step curve takes the new value.
    Step(1);
    EXPECT_EQ(rig->transform()->localScale(), Vector3(2, 2, 2)) << "a path of \"\" is the root itself";
}

TEST_F(AnimationTest, AddedClipsPlayOnTheirOwnObject) {
    auto* rig = MakeRig({});
    auto* anim = rig->AddComponent<Animation>();
    EXPECT_EQ(anim->clip(), nullptr);
    EXPECT_FALSE(anim->Play());
    auto source = AnimationClip::FromModel(*MakeAnimation("src", {Slide(2, 1)}));
    // The clip is added under a name of its own choosing, not the source's, and being the first it
    // becomes the default.
    anim->AddClip(source.get(), "slide");
    EXPECT_EQ(anim->clip()->name(), "slide");
    EXPECT_TRUE(anim->Play("slide"));
    Step(3);
    EXPECT_TRUE(Near(Arm(rig)->localPosition(), Vector3(1, 0, 0)));
    // Taking away the clip that is playing also ends playback.
    anim->RemoveClip("slide");
    EXPECT_FALSE(anim->isPlaying());
    EXPECT_EQ(anim->GetClipCount(), 0);
}
