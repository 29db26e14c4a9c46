// Events on clips: which times a stretch of playback passes (loops, ping-pong,
// backwards, fresh starts), and their delivery from the clip animation and the
// animator to the receivers on the animated object, in the frame loop.
#include "AnimTestSupport.h"
#include "engine/anim/Animation.h"
#include "engine/anim/AnimationEvent.h"
#include "engine/anim/Animator.h"
#include "engine/content/AnimatorControllerFile.h"

#include <stdexcept>
#include <vector>

using namespace Engine;
using namespace Parlor::Testing;

namespace {

AnimationEvent Ev(float time, std::string name, std::string text = "") {
    AnimationEvent e;
    e.time = time;
    e.functionName = std::move(name);
    e.stringParameter = std::move(text);
    return e;
}

std::vector<AnimationEvent> Events(std::initializer_list<float> times) {
    std::vector<AnimationEvent> out;
    for (float t : times) out.push_back(Ev(t, "At" + std::to_string(int(t * 100))));
    return out;
}

struct Pass {
    const char* what;
    float from, to;
    bool fresh;
    WrapMode mode;
    std::vector<size_t> expected;
};

} // namespace

TEST(AnimationEventPassTest, TimesPassedByAStretchOfPlayback) {
    const auto events = Events({0, 0.5f, 1}); // a clip of 1 s
    const Pass cases[] = {
        {"a fresh start fires what is at its time", 0, 0, true, WrapMode::Once, {0}},
        {"otherwise the start is already done", 0, 0.5f, false, WrapMode::Once, {1}},
        {"the end counts", 0.5f, 1.2f, false, WrapMode::Once, {2}},
        {"past the end of a clip that ends: nothing", 1.2f, 1.7f, false, WrapMode::Once, {}},
        {"a loop wrap passes the end and the start", 0.8f, 1.1f, false, WrapMode::Loop, {0, 2}},
        {"a later loop too", 3.4f, 3.6f, false, WrapMode::Loop, {1}},
        {"a frame longer than the clip: each once", 0.2f, 5.0f, false, WrapMode::Loop, {0, 1, 2}},
        {"ping-pong's way back passes 0.5 again", 1.2f, 1.6f, false, WrapMode::PingPong, {1}},
        {"backwards: later times first, the start excluded", 1.0f, 0.2f, false, WrapMode::Once, {1}},
        {"a frame that does not move: nothing", 0.5f, 0.5f, false, WrapMode::Loop, {}},
    };
    for (const Pass& c : cases)
        EXPECT_EQ(Anim::PassedEvents(events, c.from, c.to, c.fresh, 1, c.mode), c.expected) << c.what;
}

namespace {

class AnimationEventTest : public AnimFixture {
protected:
    // A receiver on the rig that writes "Name@time:param" for each event it gets.
    AnimationEventReceiver* Listen(GameObject* rig) {
        auto* r = rig->AddComponent<AnimationEventReceiver>();
        r->onEvent = [this](const AnimationEvent& e) {
            got.push_back(e.functionName + "@" + std::to_string(frame) + ":" + e.stringParameter);
        };
        return r;
    }
    void Frame(int n = 1) {
        for (int i = 0; i < n; ++i, ++frame) Step();
    }
    std::vector<std::string> got;
    int frame = 0;
};

} // namespace

TEST_F(AnimationEventTest, ClipAnimationFiresOnEachLoopAndOncePerFrame) {
    auto* rig = MakeRig({MakeAnimation("walk", {Slide(4, 1)})}); // 1 s; frames of 0.25 s
    auto* anim = rig->AddComponent<Animation>();
    AnimationClip* walk = anim->GetClip("walk");
    walk->wrapMode = WrapMode::Loop;
    walk->AddEvent(Ev(0, "Start", "s"));
    walk->AddEvent(Ev(0.5f, "Step", "left"));
    walk->AddEvent(Ev(0.5f, "Step", "right")); // two at one time: both, in the order added
    EXPECT_THROW(walk->AddEvent(Ev(NAN, "Bad")), std::invalid_argument);
    EXPECT_THROW(walk->AddEvent(Ev(0.2f, "")), std::invalid_argument);
    Listen(rig);
    anim->Play("walk");
    Frame(6); // times 0, .25, .5, .75, 1 (wrap), 1.25
    EXPECT_EQ(got, (std::vector<std::string>{"Start@0:s", "Step@2:left", "Step@2:right", "Start@4:s"}));

    got.clear();
    anim->speed = 5; // 1.25 s a frame: everything once more, no twice
    Frame();
    EXPECT_EQ(got, (std::vector<std::string>{"Start@6:s", "Step@6:left", "Step@6:right"}));

    got.clear();
    anim->speed = 1;
    anim->Play("walk"); // a jump back to the start: the start again, nothing between
    Frame();
    EXPECT_EQ(got, (std::vector<std::string>{"Start@7:s"}));

    GameObject* copy = Instantiate(rig);
    ASSERT_TRUE(copy->GetComponent<AnimationEventReceiver>());
    EXPECT_FALSE(copy->GetComponent<AnimationEventReceiver>()->onEvent) << "a copy is not the original's handler";
}

TEST_F(AnimationEventTest, AThrowingReceiverIsLoggedAndTheOthersAndTheAnimationGoOn) {
    auto* rig = MakeRig({MakeAnimation("wave", {Slide(4, 1)})});
    auto* anim = rig->AddComponent<Animation>();
    anim->GetClip("wave")->AddEvent(Ev(0.25f, "Wave"));
    rig->AddComponent<AnimationEventReceiver>()->onEvent = [](const AnimationEvent&) {
        throw std::runtime_error("the handler broke");
    };
    Listen(rig);
    auto* off = Listen(rig);
    off->SetEnabled(false); // a disabled receiver gets nothing
    anim->Play();
    Frame(3);
    EXPECT_EQ(got, (std::vector<std::string>{"Wave@1:"}));
    EXPECT_TRUE(log.Contains("the handler broke"));
    EXPECT_TRUE(Near(Arm(rig)->localPosition(), Vector3(2, 0, 0))) << "the animation went on";

    // A receiver that destroys the object at once ends the delivery safely.
    anim->GetClip("wave")->AddEvent(Ev(0.75f, "Gone"));
    rig->AddComponent<AnimationEventReceiver>()->onEvent = [rig](const AnimationEvent&) { DestroyImmediate(rig); };
    Frame(2);
    SUCCEED();
}

TEST_F(AnimationEventTest, AnimatorFiresForItsStatesAndNotForAJumpBack) {
    auto data = std::make_shared<AnimatorControllerData>();
    std::string error;
    ASSERT_TRUE(Content::DecodeController(R"({"parameters": [{"name": "Go", "type": "Trigger"}],
        "layers": [{"states": [{"name": "Idle", "clip": "idle", "loop": true,
                                "transitions": [{"to": "Run", "conditions": [{"parameter": "Go", "mode": "If"}]}]},
                               {"name": "Run", "clip": "run"}]}]})",
                                          *data, error))
        << error;
    auto* rig = MakeRig({MakeAnimation("idle", {Slide(1, 1)}), MakeAnimation("run", {Slide(4, 1)})});
    auto* animator = rig->AddComponent<Animator>();
    animator->SetRuntimeAnimatorController(
        ObjectTable::Adopt(std::make_unique<RuntimeAnimatorController>("Legs", data)));
    auto clips = animator->runtimeAnimatorController()->animationClips;
    ASSERT_EQ(clips.size(), 2u);
    clips[0]->AddEvent(Ev(0.6f, "Breathe"));
    clips[1]->AddEvent(Ev(0.1f, "Sprint"));
    Listen(rig);
    Frame(8); // idle loops twice: 0.6 passed in frames 3 and 7
    EXPECT_EQ(got, (std::vector<std::string>{"Breathe@3:", "Breathe@7:"}));

    got.clear();
    animator->Play("Idle", 0, 0.7f); // jumps back over nothing it fires
    Frame(2);
    EXPECT_TRUE(got.empty());
    animator->SetTrigger("Go");
    Frame(2); // enters Run at 0 in frame 10, passes 0.1 in frame 11
    EXPECT_EQ(got, (std::vector<std::string>{"Sprint@11:"}));
}
