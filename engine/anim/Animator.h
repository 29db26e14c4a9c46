#pragma once
// The state-machine animator: plays the states of a controller
// (`.controller.json`, engine/content/AnimatorControllerFile.h) on its model.
//
// Node extras attach one with its controller's asset path,
//   {"Animator": {"controller": "Assets/GameRes/Scenes/Hall.controller.json"}}
// looked up among the loaded bundles the first time it is needed; a script
// may set one instead. The states' clips are the glTF animations of the model
// the animator belongs to (found as for Animation), by clip name; a state
// whose clip is missing logs an error naming the controller and the clip,
// and plays nothing (its time runs as if it lasted one second).
//
// Every layer starts in its default state. Each frame's animation step moves
// the states on (clip time x state speed x animator speed), fires at most one
// transition per layer (any-state transitions first; none during a
// cross-fade; triggers a transition uses are consumed) and poses the model:
// layer 0 fully, later layers blended over it by their weight, a cross-fade
// blending from the old state to the new over its duration.
#include "engine/anim/Anim.h"
#include "engine/anim/AnimationClip.h"
#include "engine/anim/detail/Binding.h"
#include "engine/content/AssetKinds.h"

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

struct AnimatorStateInfo {
    int fullPathHash = 0;     // of "Layer.State"
    int shortNameHash = 0;    // of "State"
    float normalizedTime = 0; // whole loops in the integer part
    float length = 0;         // seconds of one pass at the state's speed (a state without a clip: 1)
    float speed = 1;
    bool loop = false;
    // True for the state's name or its "Layer.State" path.
    bool IsName(std::string_view name) const;
};

class Animator final : public Anim::Animated {
public:
    Animator() = default;
    // Copies the controller and settings; the copy starts its states afresh.
    Animator(const Animator& other);
    std::unique_ptr<Component> Clone() const override { return std::make_unique<Animator>(*this); }
    void Deserialize(const nlohmann::json& fields) override;

    static int StringToHash(std::string_view name);

    // This animator's bound copy of its controller (its animationClips are the
    // clips found on the model); null when it has none.
    RuntimeAnimatorController* runtimeAnimatorController();
    // Plays `controller` from its default states; null removes the controller.
    void SetRuntimeAnimatorController(const RuntimeAnimatorController* controller);
    // The asset path node extras named (empty when set directly).
    const std::string& controllerPath() const { return controllerPath_; }

    int layerCount();
    std::string GetLayerName(int layer);
    int GetLayerIndex(std::string_view name); // -1 when none
    float GetLayerWeight(int layer);
    void SetLayerWeight(int layer, float weight);

    // Parameters. An unknown name or a type that does not fit logs a warning
    // (once per name) and changes nothing; getters then give 0 or false.
    void SetBool(std::string_view name, bool value);
    bool GetBool(std::string_view name);
    void SetInteger(std::string_view name, int value);
    int GetInteger(std::string_view name);
    void SetFloat(std::string_view name, float value);
    float GetFloat(std::string_view name);
    void SetTrigger(std::string_view name);
    void ResetTrigger(std::string_view name);
    std::vector<AnimatorControllerParameter> parameters();

    // Plays `state` on `layer` (-1: the first layer that has it) from
    // `normalizedTime`; the pose is written in this frame's animation step.
    // An unknown state logs a warning and changes nothing.
    void Play(std::string_view state, int layer = -1, float normalizedTime = 0);
    // The same, cross-fading over `duration` seconds.
    void CrossFade(std::string_view state, float duration, int layer = -1, float normalizedTime = 0);

    // A layer out of range logs an error and gives an empty info.
    AnimatorStateInfo GetCurrentAnimatorStateInfo(int layer);
    AnimatorStateInfo GetNextAnimatorStateInfo(int layer); // empty when not in a cross-fade
    bool IsInTransition(int layer);

    float speed = 1;

    void Advance(float deltaTime) override;

private:
    struct Value {
        float f = 0;
        int i = 0;
        bool b = false;
    };
    struct Run {
        int state = -1;
        float time = 0;                // seconds into the state, speed applied
        float lastNorm = -1;           // normalised time at the last check; -1 on entry
        float eventFrom = 0;           // where the clip's events were last looked for
        bool eventFromIncluded = true; // on entry: an event at the entry time fires
    };
    struct LayerRun {
        Run current, next;
        bool fading = false;
        float fadeElapsed = 0, fadeDuration = 0;
        bool fresh = true; // entered this frame: sample without advancing
        float weight = 1;
    };
    bool EnsureBound();
    bool LoadControllerAsset();
    void Bind();
    void BindClips(const ModelAnimations* model);
    const AnimatorControllerData* Data() const;
    int Parameter(std::string_view name, AnimatorControllerParameterType type, const char* call);
    bool LayerOk(int layer, const char* call);
    bool FindState(std::string_view state, int& layer, int& index, const char* call);
    void Enter(LayerRun& run, Run& slot, int state, float normalizedTime);
    float StateLength(int layer, int state) const;
    float TimingLength(int layer, int state) const;
    float Norm(int layer, const Run& r) const;
    void StepLayer(int layer, float deltaTime, std::vector<AnimationEvent>& due);
    void CollectEvents(int layer, Run& r, std::vector<AnimationEvent>& due);
    bool TryTransitions(int layer);
    bool Fires(int layer, const AnimatorTransitionData& t) const;
    void Take(int layer, const AnimatorTransitionData& t);
    void Pose(int layer, const Run& r, float weight);
    AnimatorStateInfo Info(int layer, const Run& r) const;
    std::string Who() const;

    std::string controllerPath_;
    std::string sourceName_; // the controller to bind, once known
    std::shared_ptr<const AnimatorControllerData> source_;
    bool assetMissingLogged_ = false;
    std::unique_ptr<RuntimeAnimatorController> bound_;
    std::vector<std::unique_ptr<AnimationClip>> clips_;
    std::vector<Anim::Binding> bindings_;      // one per clip
    std::vector<std::vector<int>> stateClips_; // clip index by layer, by state; -1 plays nothing
    std::vector<Value> values_;
    std::vector<LayerRun> layers_;
    std::set<std::string, std::less<>> warned_;
};

} // namespace Engine
