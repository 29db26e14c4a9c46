// The state-machine animator: controllers as read from text, default states,
// Play, parameters, transitions with exit times and cross-fades, layers,
// missing clips, and an animator attached by glTF node extras.
#include "AnimTestSupport.h"
#include "engine/anim/Animation.h"
#include "engine/anim/Animator.h"
#include "engine/content/BundleScenes.h"
#include "engine/content/ContentFixture.h"
#include "engine/core/MorphWeights.h"

#include <nlohmann/json.hpp>

using namespace Engine;
using namespace Parlor::Testing;

namespace {

// Idle holds the arm at x = 2; Open slides it 0 -> 4 in 2 s; the upper layer
// holds it at 10 at half weight.
const char* kDoor = R"({
  "parameters": [{"name": "Open", "type": "Bool"}, {"name": "Hit", "type": "Trigger"},
                 {"name": "Level", "type": "Int", "default": 2}, {"name": "Pace", "type": "Float", "default": 0.5}],
  "layers": [
    {"name": "Base Layer", "defaultState": "Idle",
     "states": [
       {"name": "Idle", "clip": "idle", "loop": true,
        "transitions": [{"to": "Open", "duration": 0.5, "conditions": [{"parameter": "Open", "mode": "If"}]}]},
       {"name": "Open", "clip": "open",
        "transitions": [{"to": "Idle", "exitTime": 1, "conditions": [{"parameter": "Open", "mode": "IfNot"}]}]},
       {"name": "Hit", "clip": "ghost", "transitions": [{"to": "Idle", "exitTime": 1}]}],
     "anyState": [{"to": "Hit", "conditions": [{"parameter": "Hit", "mode": "If"}]}]},
    {"name": "Upper", "weight": 0,
     "states": [{"name": "Raise", "clip": "raise", "loop": true}]}
  ]})";

// A decoding error is recorded as a test failure with the decoder's message, but the data is
// returned either way, so the calling test runs on.
std::shared_ptr<const AnimatorControllerData> Parse(const std::string& text) {
    auto d = std::make_shared<AnimatorControllerData>();
    std::string error;
    EXPECT_TRUE(Content::DecodeController(text, *d, error)) << error;
    return d;
}

// Sets up one rig with the door controller bound to it. The clips move just the arm's x, and their
// values differ enough to tell which state is posing: 2 for Idle, 0 to 4 for Open, 10 for Raise.
class AnimatorTest : public AnimFixture {
protected:
    void SetUp() override {
        AnimFixture::SetUp();
        // The clips go on the rig before the controller is set, because binding looks up the
        // state's clip names among them. There is deliberately no clip called ghost. Idle has two
        // equal keys so that it lasts 1 s; a single key, as in raise, gives a length of 0.
        rig = MakeRig({MakeAnimation("idle", {{"Arm", "translation", "STEP", {0, 1}, {2, 0, 0, 2, 0, 0}}}),
                       MakeAnimation("open", {Slide(4, 2)}),
                       MakeAnimation("raise", {{"Arm", "translation", "STEP", {0}, {10, 0, 0}}})});
        // Adopt takes over the unique pointer, so the fixture's own pointers are plain references
        // that it must not delete.
        controller = ObjectTable::Adopt(std::make_unique<RuntimeAnimatorController>("Door", Parse(kDoor)));
        animator = rig->AddComponent<Animator>();
        animator->SetRuntimeAnimatorController(controller);
    }
    float X() { return Arm(rig)->localPosition().x; }
    GameObject* rig = nullptr;
    RuntimeAnimatorController* controller = nullptr;
    Animator* animator = nullptr;
};

} // namespace

TEST_F(AnimatorTest, ListsItsClipsAndPlaysStatesFromANormalisedTime) {
    // The controller is bound as soon as it is set, so the clip list can be read before a frame
    // has run.
    auto* bound = animator->runtimeAnimatorController();
    ASSERT_NE(bound, nullptr);
    EXPECT_NE(bound, controller) << "a bound copy: the asset stays shared";
    std::vector<std::pair<std::string, float>> clips;
    // The clips come in the order the states name them, across both layers. Their lengths are the
    // times of their last keys: 1, 2 and 0.
    for (auto& c : bound->animationClips) clips.emplace_back(c->name(), c->length());
    EXPECT_EQ(clips, (std::vector<std::pair<std::string, float>>{{"idle", 1}, {"open", 2}, {"raise", 0}}))
        << "the missing clip 'ghost' is not listed";
    EXPECT_TRUE(log.Contains("The animator controller 'Door' names the clip 'ghost' for its state 'Hit'"));

    Step();
    EXPECT_FLOAT_EQ(X(), 2) << "the default state plays from the first frame";
    AnimatorStateInfo idle = animator->GetCurrentAnimatorStateInfo(0);
    // A state answers to its short name and to the name with its layer in front.
    EXPECT_TRUE(idle.IsName("Idle") && idle.IsName("Base Layer.Idle") && !idle.IsName("Open"));
    EXPECT_EQ(idle.shortNameHash, Animator::StringToHash("Idle"));

    // The third argument is a fraction of the state's length: 0.5 of 2 s starts at 1 s, where the
    // arm is at 2.
    animator->Play("Open", 0, 0.5f);
    // Read before any step, so Play must switch the state at once and not wait for the next frame.
    auto info = animator->GetCurrentAnimatorStateInfo(0);
    EXPECT_TRUE(info.IsName("Open"));
    EXPECT_FLOAT_EQ(info.normalizedTime, 0.5f);
    EXPECT_FLOAT_EQ(info.length, 2);
    Step();
    EXPECT_FLOAT_EQ(X(), 2) << "posed at its start time in the frame it was asked";
    Step();
    // Idle also holds the arm at 2, so this frame is the one that proves Open is moving it: 1.25 s
    // gives 2.5.
    EXPECT_FLOAT_EQ(X(), 2.5f);

    animator->Play("Nowhere");
    EXPECT_TRUE(log.Contains("has no state 'Nowhere'"));
    // An unknown state name is logged and leaves the current state alone.
    EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("Open"));
    // A layer that does not exist is logged too and answers with an empty state, its hash 0,
    // instead of reading past the layers.
    EXPECT_EQ(animator->GetCurrentAnimatorStateInfo(7).shortNameHash, 0);
    EXPECT_TRUE(log.Contains("layer 7 is out of range"));
}

// Frames are 0.25 s and the fade to Open lasts 0.5 s, so it takes two frames after the one that
// starts it. Open's own clock starts with the fade, which is why it is already 0.5 s in when the
// fade ends.
TEST_F(AnimatorTest, ABoolDrivesACrossFadeAndAnExitTimeBringsItBack) {
    Step();
    animator->SetBool("Open", true);
    EXPECT_TRUE(animator->GetBool("Open"));
    Step(); // the transition starts: all Idle still
    EXPECT_TRUE(animator->IsInTransition(0));
    // During the fade the old state is still the current one and the target is reported as the
    // next.
    EXPECT_TRUE(animator->GetNextAnimatorStateInfo(0).IsName("Open"));
    EXPECT_FLOAT_EQ(X(), 2);
    // Both poses count half here: (2 + 0.5) / 2 = 1.25.
    Step(); // a quarter second in: halfway between Idle (2) and Open at 0.25 s (0.5)
    EXPECT_FLOAT_EQ(X(), 1.25f);
    Step(); // the fade is done
    EXPECT_FALSE(animator->IsInTransition(0));
    EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("Open"));
    EXPECT_FLOAT_EQ(X(), 1);

    // The condition for going back holds from now on, but the transition also has an exit time of
    // 1, a full pass of the clip, so it has to wait until 2 s.
    animator->SetBool("Open", false);
    Step(5); // 1.75 s into Open: its exit time (the end) is not reached
    EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("Open"));
    Step();
    // This transition names no duration, so the change is complete within the frame and the arm
    // jumps straight to Idle's 2.
    EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("Idle"));
    EXPECT_FLOAT_EQ(X(), 2);
}

TEST_F(AnimatorTest, TriggersAreConsumedAndAStateWithoutItsClipPlaysNothing) {
    Step();
    // The transition from any state has neither an exit time nor a duration, so one frame is
    // enough to arrive in Hit.
    animator->SetTrigger("Hit");
    Step();
    EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("Hit"));
    // No clip on the rig produces -7, so finding it unchanged shows that nothing wrote to the arm.
    Arm(rig)->SetLocalPosition(Vector3(-7, 0, 0));
    Step(2);
    EXPECT_FLOAT_EQ(X(), -7) << "the state's clip is missing: nothing is posed";
    Step(2); // a clipless state lasts a second; then its exit time returns to Idle, and stays
    EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("Idle"));
    // If the trigger were still set, the transition from any state would send the animator back to
    // Hit during these frames.
    Step(3);
    EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("Idle")) << "the trigger was used up";

    animator->SetTrigger("Hit");
    // Withdrawn before a frame has looked at it, the trigger has no effect.
    animator->ResetTrigger("Hit");
    Step(2);
    EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("Idle"));
}

TEST_F(AnimatorTest, LayerWeightsBlendOverTheBaseAndBadParametersWarnOnce) {
    Step();
    EXPECT_EQ(animator->layerCount(), 2);
    EXPECT_EQ(animator->GetLayerIndex("Upper"), 1);
    EXPECT_FLOAT_EQ(X(), 2) << "weight 0 adds nothing";
    // The upper layer holds x at 10 and the base at 2. At half weight the result is 2 + (10 - 2) *
    // 0.5 = 6; adding the layer on top would give 7.
    animator->SetLayerWeight(1, 0.5f);
    Step();
    EXPECT_FLOAT_EQ(X(), 6);

    // Both parameters start from the defaults in the controller text.
    EXPECT_EQ(animator->GetInteger("Level"), 2);
    EXPECT_FLOAT_EQ(animator->GetFloat("Pace"), 0.5f);
    animator->SetInteger("Level", 3);
    EXPECT_EQ(animator->GetInteger("Level"), 3);
    // Set twice on purpose: a game may do this every frame, and the log should get one line and
    // not a flood.
    animator->SetFloat("Missing", 1);
    animator->SetFloat("Missing", 2);
    animator->SetFloat("Open", 1); // a bool
    EXPECT_EQ(log.Count("has no parameter 'Missing'"), 1);
    EXPECT_EQ(log.Count("the parameter 'Open' is of another type"), 1);
    // The write of the wrong type was dropped, not converted, so the bool keeps its value.
    EXPECT_FALSE(animator->GetBool("Open"));
}

// Each text breaks one rule, and the message has to name the place from the outside in: layer,
// state, transition. A layer without a name is reported as Base Layer. Among the refused cases are
// a transition that has neither a condition nor an exit time, and a numeric comparison on a bool.
TEST(AnimatorControllerFile, MalformedControllersSayWhatAndWhere) {
    struct Case {
        const char* text;
        const char* says;
    } cases[] = {
        {"{", "malformed"},
        {R"({"layers": 3})", "\"layers\" must be an array"},
        {R"({"parameters": [{"name": "A", "type": "Vector"}]})", "parameter 'A': unknown parameter type 'Vector'"},
        {R"({"parameters": [{"name": "A", "type": "Bool"}, {"name": "A", "type": "Int"}]})", "two parameters"},
        {R"({"layers": [{"name": "L", "states": [{"name": "S", "transitions": [{"to": "Nowhere", "exitTime": 1}]}]}]})",
         "layer 'L': state 'S': a transition goes to 'Nowhere'"},
        {R"({"layers": [{"states": [{"name": "S", "transitions": [{"to": "S",
              "conditions": [{"parameter": "Nope"}]}]}]}]})",
         "layer 'Base Layer': state 'S': transition to 'S': a condition names the parameter 'Nope'"},
        {R"({"parameters": [{"name": "B", "type": "Bool"}], "layers": [{"states": [{"name": "S",
              "transitions": [{"to": "S", "conditions": [{"parameter": "B", "mode": "Greater"}]}]}]}]})",
         "the mode Greater does not fit"},
        {R"({"layers": [{"states": [{"name": "S", "transitions": [{"to": "S"}]}]}]})",
         "needs conditions or an exit time"},
        {R"({"layers": [{"states": [{"name": "S", "transitions": [{"to": "S", "exitTime": 1, "duration": -1}]}]}]})",
         "\"duration\" must not be negative"},
        {R"({"layers": [{"states": [{"name": "S"}, {"name": "S"}]}]})", "two states are named 'S'"},
        {R"({"layers": [{"defaultState": "X", "states": [{"name": "S"}]}]})", "the default state 'X'"},
        {R"({"layers": [{"states": [{"name": "S", "speed": "fast"}]}]})", "\"speed\" must be a number"},
        {R"([1, 2])", "must be a JSON object"},
    };
    // The data and the message are made afresh for each case, so nothing left by the one before
    // can satisfy the check.
    for (const auto& c : cases) {
        AnimatorControllerData d;
        std::string error;
        EXPECT_FALSE(Content::DecodeController(c.text, d, error)) << c.text;
        // Looks for a part of the message, so the wording around it may change without breaking
        // the test.
        EXPECT_NE(error.find(c.says), std::string::npos) << c.text << "\n  gave: " << error;
    }
}

// ---- attached by node extras, loaded from a bundle ----------------------------------

namespace {

// "Doors" carries an Animation and an Animator; "open" moves its child
// "Door" from z 1 to 3 (glTF space) and its two morph weights from (0, 1) to (1, 0).
const char* kHallNodes = R"([{"name": "Doors", "children": [1], "extras": {
               "Animation": {"clip": "open"},
               "Animator": {"controller": "Assets/GameRes/Hall.controller.json"}}},
            {"name": "Door"}])";

// As a scene: "Floor" is the first root (the content layer hangs the
// model's animations there) and "Hall_nimation", another root, plays them.
const char* kSceneNodes = R"([{"name": "Floor"}, {"name": "Hall_nimation", "children": [2],
             "extras": {"Animation": {"clip": "open"}}}, {"name": "Door"}])";

// Builds a whole glTF text with its buffer embedded as a data URI. The arguments are pasted in
// unchecked: roots lists the scene's root nodes, and door must be the index of the node called
// Door in the given list, which is 1 for the hall and 2 for the scene.
std::string HallGltf(const char* nodes = kHallNodes, const char* roots = "[0]", int door = 1) {
    std::string b;
    // Twelve floats make the 48 bytes that the buffer views below divide up: two key times in
    // bytes 0 to 7, two positions in 8 to 31, and two pairs of weights in 32 to 47. A change here
    // must be matched in the offsets and counts.
    for (float f : {0.f, 1.f, 0.f, 0.f, 1.f, 0.f, 0.f, 3.f, 0.f, 1.f, 1.f, 0.f}) Put(b, f);
    const std::string target = std::to_string(door);
    return R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": )" + std::string(roots) + R"(}],
  "nodes": )" +
           nodes + R"(,
  "accessors": [{"bufferView": 0, "componentType": 5126, "count": 2, "type": "SCALAR", "min": [0], "max": [1]},
                {"bufferView": 1, "componentType": 5126, "count": 2, "type": "VEC3"},
                {"bufferView": 2, "componentType": 5126, "count": 4, "type": "SCALAR"}],
  "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 8}, {"buffer": 0, "byteOffset": 8, "byteLength": 24},
                  {"buffer": 0, "byteOffset": 32, "byteLength": 16}],
  "buffers": [{"byteLength": 48, "uri": "data:application/octet-stream;base64,)" +
           Base64(b) + R"("}],
  "animations": [{"name": "open",
                  "channels": [{"sampler": 0, "target": {"node": )" +
           target + R"(, "path": "translation"}},
                               {"sampler": 1, "target": {"node": )" +
           target + R"(, "path": "weights"}}],
                  "samplers": [{"input": 0, "output": 1}, {"input": 0, "output": 2}]}]})";
}

// No default state is named, so the first, open, is the one that starts. The model has no clip
// called shut, which gives the test a state that cannot pose anything, and with no transitions
// just a call to Play can reach it.
const char* kHallController = R"({"layers": [{"states": [{"name": "open", "clip": "open"},
                                                          {"name": "shut", "clip": "shut"}]}]})";

// Gets bundles from the content fixture and so has to repeat what AnimFixture does: the 0.25 s
// frame and installing the animation step, which must follow the base SetUp.
class AnimatorFromContent : public ContentFixture {
protected:
    AnimatorFromContent() { delta = 0.25; }
    void SetUp() override {
        ContentFixture::SetUp();
        Anim::Install();
    }
};

} // namespace

TEST_F(AnimatorFromContent, NodeExtrasAttachBothAndTheControllerComesFromTheBundle) {
    // The controller's path in the bundle has to equal the one written in the node's extras, as
    // that string is how the animator finds it.
    auto path = Bundle("hall.bundle", {{"Assets/GameRes/Hall.gltf", HallGltf()},
                                       {"Assets/GameRes/Hall.controller.json", kHallController}});
    AssetBundle* bundle = AssetBundle::LoadFromFile(path);
    ASSERT_NE(bundle, nullptr);
    auto* asset = bundle->LoadAsset<RuntimeAnimatorController>("Assets/GameRes/Hall.controller.json");
    ASSERT_NE(asset, nullptr);
    // Both endings are dropped from the file name, .controller as well as .json.
    EXPECT_EQ(asset->name(), "Hall");
    auto* hall = bundle->LoadAsset<GameObject>("Assets/GameRes/Hall.gltf");
    ASSERT_NE(hall, nullptr);
    GameObject* copy = Instantiate(hall);
    // The loaded object is a root above the glTF nodes, so Doors is looked up as its child.
    GameObject* doors = copy->transform()->Find("Doors")->gameObject();
    Transform* door = copy->transform()->Find("Doors/Door");
    auto* animation = doors->GetComponent<Animation>();
    auto* animator = doors->GetComponent<Animator>();
    ASSERT_TRUE(animation && animator);
    EXPECT_EQ(animation->clip()->name(), "open");
    // Naming a clip in the extras does not start it, so the movement checked below comes from the
    // animator alone.
    EXPECT_FALSE(animation->isPlaying());
    EXPECT_EQ(animator->controllerPath(), "Assets/GameRes/Hall.controller.json");

    Step(2); // the animator binds on its first frame and plays "open" from its start
    EXPECT_TRUE(log.Contains("The animator controller 'Hall' names the clip 'shut' for its state 'shut'"));
    // Two frames put the clip at 0.25 s: z runs from 1 to 3, which gives 1.5, and the sign turns
    // with the change of space.
    EXPECT_TRUE(Near(door->localPosition(), Vector3(0, 0, -1.5f))) << "mirrored into engine space";
    auto* weights = door->gameObject()->GetComponent<MorphWeights>();
    ASSERT_NE(weights, nullptr);
    EXPECT_EQ(weights->weights, (std::vector<float>{0.25f, 0.75f}));
    // The controller names two clips, and the one that could not be found is left out.
    ASSERT_EQ(animator->runtimeAnimatorController()->animationClips.size(), 1u);
    EXPECT_FLOAT_EQ(animator->runtimeAnimatorController()->animationClips[0]->length(), 1);

    animator->Play("shut", 0, 0);
    Step(2);
    // Had open kept playing, these two frames would have brought it to 0.75 s and z to -2.5.
    EXPECT_TRUE(Near(door->localPosition(), Vector3(0, 0, -1.5f))) << "the clipless state moves nothing";
}

TEST_F(AnimatorFromContent, AnAnimationOnAnotherRootOfASceneFindsTheScenesClips) {
    // The third argument moves the animated target to node 2, where this node list keeps the door.
    ASSERT_NE(AssetBundle::LoadFromFile(
                  Bundle("scene.bundle", {{"Assets/GameRes/Scenes/Hall.gltf", HallGltf(kSceneNodes, "[0, 1]", 2)}})),
              nullptr);
    // The scene is loaded by its file name without folder or ending.
    ASSERT_TRUE(BundleScenes::LoadScene("Hall"));
    GameObject* hall = GameObject::Find("Hall_nimation");
    ASSERT_NE(hall, nullptr);
    auto* anim = hall->GetComponent<Animation>();
    ASSERT_NE(anim, nullptr);
    // Neither this object nor a parent of it holds the clips, so the lookup has to reach the
    // scene's other roots.
    ASSERT_NE(anim->clip(), nullptr) << "the clips hang on the first root, Floor";
    EXPECT_FLOAT_EQ(anim->GetClipLength("open"), 1);
    ASSERT_TRUE(anim->Play());
    Step(3);
    // The third frame poses 0.5 s, halfway from 1 to 3, mirrored to -2.
    EXPECT_TRUE(Near(hall->transform()->Find("Door")->localPosition(), Vector3(0, 0, -2)));
}

TEST_F(AnimatorFromContent, AControllerPathNoBundleHasLogsOnce) {
    auto* go = GameObject::Create("Lamp");
    auto* animator = go->AddComponent<Animator>();
    animator->Deserialize(nlohmann::json::parse(R"({"controller": "Assets/GameRes/None.controller.json"})"));
    // Several frames run so that a lookup repeated each frame would show up as more than one log
    // line.
    Step(3);
    // Setting a parameter with no controller bound is logged and otherwise ignored, so game code
    // need not check first.
    animator->SetBool("On", true);
    EXPECT_EQ(log.Count("cannot find its controller Assets/GameRes/None.controller.json"), 1);
    EXPECT_TRUE(log.Contains("the animator on 'Lamp' has no controller"));
    EXPECT_EQ(animator->runtimeAnimatorController(), nullptr);
}
