#pragma once
// Animator controllers as authored (`.controller.json`): parameters, layers,
// states with a clip and speed, and transitions between them. The animator
// (engine/anim/Animator.h) plays them; the clips come from the model the
// animator sits on and are named here by clip name.
//
//   {
//     "parameters": [{"name": "Open", "type": "Bool", "default": false},
//                    {"name": "Hit", "type": "Trigger"}],
//     "layers": [{
//       "name": "Base Layer", "weight": 1, "defaultState": "Idle",
//       "states": [
//         {"name": "Idle", "clip": "idle", "speed": 1, "loop": true,
//          "transitions": [{"to": "Open", "duration": 0.25,
//                           "conditions": [{"parameter": "Open", "mode": "If"}]}]},
//         {"name": "Open", "clip": "open",
//          "transitions": [{"to": "Idle", "exitTime": 1}]}],
//       "anyState": [{"to": "Idle", "conditions": [{"parameter": "Hit", "mode": "If"}]}]
//     }]
//   }
//
// Parameter types: Bool, Int, Float, Trigger. Condition modes: If, IfNot (bool,
// trigger), Greater, Less (int, float; "threshold"), Equals, NotEqual (int).
// A transition fires when all its conditions hold and, with "exitTime" (the
// source state's normalised time), once that time is passed; "duration" is
// the cross-fade in seconds, "offset" the destination's normalised start.
#include <string>
#include <vector>

namespace Engine {

enum class AnimatorControllerParameterType { Float = 1, Int = 3, Bool = 4, Trigger = 9 };

struct AnimatorControllerParameter {
    std::string name;
    AnimatorControllerParameterType type = AnimatorControllerParameterType::Float;
    float defaultFloat = 0;
    int defaultInt = 0;
    bool defaultBool = false;
};

enum class AnimatorConditionMode { If = 1, IfNot = 2, Greater = 3, Less = 4, Equals = 6, NotEqual = 7 };

struct AnimatorCondition {
    AnimatorConditionMode mode = AnimatorConditionMode::If;
    int parameter = -1; // index into the controller's parameters
    float threshold = 0;
};

struct AnimatorTransitionData {
    int destination = -1; // state index in the same layer
    std::vector<AnimatorCondition> conditions;
    bool hasExitTime = false;
    float exitTime = 0; // normalised time of the source state
    float duration = 0; // cross-fade, seconds
    float offset = 0;   // normalised start time of the destination
};

struct AnimatorStateData {
    std::string name;
    std::string clip; // empty: the state plays nothing
    float speed = 1;
    bool loop = false;
    std::vector<AnimatorTransitionData> transitions;
};

struct AnimatorLayerData {
    std::string name;
    float weight = 1;
    int defaultState = -1; // -1 only when the layer has no states
    std::vector<AnimatorStateData> states;
    std::vector<AnimatorTransitionData> anyState; // checked before the current state's
};

struct AnimatorControllerData {
    std::vector<AnimatorControllerParameter> parameters;
    std::vector<AnimatorLayerData> layers;
    // Index of the parameter with this name, or -1.
    int FindParameter(const std::string& name) const;
};

namespace Content {
// Reads a `.controller.json` text. On failure `error` says what is wrong and
// where ("layer 'Base Layer', state 'Idle': ..."); `out` is then unspecified.
bool DecodeController(const std::string& bytes, AnimatorControllerData& out, std::string& error);
} // namespace Content

} // namespace Engine
