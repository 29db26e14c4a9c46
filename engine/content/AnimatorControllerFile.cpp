/*
 * Turns the JSON text of an animator controller into an AnimatorControllerData, checking it on the
 * way. DecodeController reads the parameters first and then the layers, because each condition is
 * resolved to a parameter's index and checked against its type as it is read. Layers read their
 * states, and states their transitions, so that names used as references in the JSON end up as
 * indices. A problem at any depth is thrown as a Bad; the enclosing readers add the name of their
 * item and rethrow, and DecodeController turns the result into an error text.
 */
#include "engine/content/AnimatorControllerFile.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace Engine {

// Gives the first match, or -1 when there is none. DecodeController's test for duplicate names
// relies on getting the first.
int AnimatorControllerData::FindParameter(const std::string& name) const {
    for (size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i].name == name) return int(i);
    return -1;
}

namespace Content {
namespace {

using json = nlohmann::json;
using Type = AnimatorControllerParameterType;
using Mode = AnimatorConditionMode;

// Every failure is a Bad with the place it was found, caught once in DecodeController.
struct Bad : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The array under `key`; a missing one reads as empty.
const json& Section(const json& obj, const char* key) {
    // Static because the function returns a reference: a local array would be gone before the
    // caller's loop used it.
    static const json empty = json::array();
    auto it = obj.find(key);
    if (it == obj.end()) return empty;
    if (!it->is_array()) throw Bad(std::string("\"") + key + "\" must be an array");
    return *it;
}

// Only an absent key gives the fallback. A key present with null is of the wrong type and throws,
// as in the other readers here.
std::string String(const json& obj, const char* key, const std::string& fallback = {}) {
    auto it = obj.find(key);
    if (it == obj.end()) return fallback;
    if (!it->is_string()) throw Bad(std::string("\"") + key + "\" must be a string");
    return it->get<std::string>();
}

float Number(const json& obj, const char* key, float fallback) {
    auto it = obj.find(key);
    if (it == obj.end()) return fallback;
    if (!it->is_number()) throw Bad(std::string("\"") + key + "\" must be a number");
    double v = it->get<double>();
    // Tested after narrowing to float: 1e39 is finite as a double but infinite as a float, so it
    // is refused here.
    if (!std::isfinite(float(v))) throw Bad(std::string("\"") + key + "\" is out of range");
    return float(v);
}

float NonNegative(const json& obj, const char* key, float fallback) {
    float v = Number(obj, key, fallback);
    if (v < 0) throw Bad(std::string("\"") + key + "\" must not be negative");
    return v;
}

bool Flag(const json& obj, const char* key, bool fallback) {
    auto it = obj.find(key);
    if (it == obj.end()) return fallback;
    if (!it->is_boolean()) throw Bad(std::string("\"") + key + "\" must be true or false");
    return it->get<bool>();
}

void RequireObject(const json& v, const std::string& what) {
    if (!v.is_object()) throw Bad(what + " must be a JSON object");
}

Type ParameterType(const std::string& name) {
    if (name == "Float") return Type::Float;
    if (name == "Int") return Type::Int;
    if (name == "Bool") return Type::Bool;
    if (name == "Trigger") return Type::Trigger;
    throw Bad("unknown parameter type '" + name + "' (Bool, Int, Float or Trigger)");
}

AnimatorControllerParameter ReadParameter(const json& p) {
    RequireObject(p, "a parameter");
    AnimatorControllerParameter out;
    out.name = String(p, "name");
    if (out.name.empty()) throw Bad("a parameter has no name");
    try {
        out.type = ParameterType(String(p, "type"));
        if (out.type == Type::Float) out.defaultFloat = Number(p, "default", 0);
        // Halves round away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
        if (out.type == Type::Int) out.defaultInt = int(std::lround(Number(p, "default", 0)));
        if (out.type == Type::Bool) out.defaultBool = Flag(p, "default", false);
    } catch (const Bad& e) {
        throw Bad("parameter '" + out.name + "': " + e.what());
    }
    return out;
}

Mode ConditionMode(const std::string& name, Type type) {
    static const std::pair<const char*, Mode> modes[] = {{"If", Mode::If},           {"IfNot", Mode::IfNot},
                                                         {"Greater", Mode::Greater}, {"Less", Mode::Less},
                                                         {"Equals", Mode::Equals},   {"NotEqual", Mode::NotEqual}};
    for (auto& [text, mode] : modes) {
        if (name != text) continue;
        bool onOff = mode == Mode::If || mode == Mode::IfNot;
        // Bool and Trigger take If and IfNot, Float takes Greater and Less, and Int takes
        // everything except If and IfNot. Equals on a Float is therefore refused.
        bool fits = (type == Type::Bool || type == Type::Trigger) ? onOff
                    : type == Type::Float                         ? (mode == Mode::Greater || mode == Mode::Less)
                                                                  : !onOff;
        if (!fits) throw Bad("the mode " + name + " does not fit the parameter's type");
        return mode;
    }
    throw Bad("unknown condition mode '" + name + "'");
}

AnimatorCondition ReadCondition(const json& c, const AnimatorControllerData& controller) {
    RequireObject(c, "a condition");
    std::string name = String(c, "parameter");
    AnimatorCondition out;
    out.parameter = controller.FindParameter(name);
    if (out.parameter < 0) throw Bad("a condition names the parameter '" + name + "', which is not declared");
    // A missing mode reads as If, which only fits Bool and Trigger; a condition on an Int or Float
    // has to name its mode.
    out.mode = ConditionMode(String(c, "mode", "If"), controller.parameters[size_t(out.parameter)].type);
    out.threshold = Number(c, "threshold", 0);
    return out;
}

// Searches the raw JSON rather than the states decoded so far, so a transition can lead to a state
// further down the list. The index also holds for the decoded states, since ReadLayer appends one
// per entry in the same order and fails on an entry it can't read.
int StateIndex(const json& states, const std::string& name) {
    for (size_t i = 0; i < states.size(); ++i)
        if (states[i].is_object() && String(states[i], "name") == name) return int(i);
    return -1;
}

AnimatorTransitionData ReadTransition(const json& t, const json& states, const AnimatorControllerData& controller) {
    RequireObject(t, "a transition");
    AnimatorTransitionData out;
    std::string to = String(t, "to");
    out.destination = StateIndex(states, to);
    if (out.destination < 0) throw Bad("a transition goes to '" + to + "', which is not a state of the layer");
    try {
        for (const auto& c : Section(t, "conditions")) out.conditions.push_back(ReadCondition(c, controller));
        // Presence is what counts, not the value: "exitTime": 0 is an exit time, while leaving the
        // key out means there is none.
        out.hasExitTime = t.contains("exitTime");
        out.exitTime = NonNegative(t, "exitTime", 0);
        out.duration = NonNegative(t, "duration", 0);
        out.offset = NonNegative(t, "offset", 0);
        // Without either it could never fire, or would fire every frame.
        if (out.conditions.empty() && !out.hasExitTime) throw Bad("it needs conditions or an exit time");
    } catch (const Bad& e) {
        // Prefixes pile up as the error travels outwards, giving for example "layer 'Base Layer':
        // state 'Run': transition to 'Idle': it needs conditions or an exit time".
        throw Bad("transition to '" + to + "': " + e.what());
    }
    return out;
}

AnimatorStateData ReadState(const json& s, const json& states, const AnimatorControllerData& controller) {
    RequireObject(s, "a state");
    AnimatorStateData out;
    out.name = String(s, "name");
    if (out.name.empty()) throw Bad("a state has no name");
    try {
        out.clip = String(s, "clip");
        // Read with Number rather than NonNegative, so a negative speed is accepted.
        out.speed = Number(s, "speed", 1);
        out.loop = Flag(s, "loop", false);
        for (const auto& t : Section(s, "transitions"))
            out.transitions.push_back(ReadTransition(t, states, controller));
    } catch (const Bad& e) {
        throw Bad("state '" + out.name + "': " + e.what());
    }
    return out;
}

AnimatorLayerData ReadLayer(const json& l, size_t index, const AnimatorControllerData& controller) {
    RequireObject(l, "a layer");
    AnimatorLayerData out;
    // Unnamed layers are named by position: index 0 gives "Base Layer", index 2 gives "Layer 2".
    out.name = String(l, "name", index == 0 ? "Base Layer" : "Layer " + std::to_string(index));
    try {
        // A weight above 1 is lowered to 1, but a negative one is an error.
        out.weight = std::min(NonNegative(l, "weight", 1), 1.0f);
        const json& states = Section(l, "states");
        for (const auto& s : states) {
            out.states.push_back(ReadState(s, states, controller));
            // Compares the new state with those before it, stopping short of itself. Names must be
            // unique because StateIndex stops at the first match, so a second state of the same
            // name could never be a destination.
            for (size_t i = 0; i + 1 < out.states.size(); ++i)
                if (out.states[i].name == out.states.back().name)
                    throw Bad("two states are named '" + out.states.back().name + "'");
        }
        for (const auto& t : Section(l, "anyState")) out.anyState.push_back(ReadTransition(t, states, controller));
        std::string first = out.states.empty() ? std::string() : out.states.front().name;
        std::string start = String(l, "defaultState", first);
        // Without a "defaultState" the first state is used. A layer with no states gets -1, and a
        // default named there is not looked up.
        out.defaultState = out.states.empty() ? -1 : StateIndex(states, start);
        if (!out.states.empty() && out.defaultState < 0)
            throw Bad("the default state '" + start + "' is not a state of the layer");
    } catch (const Bad& e) {
        throw Bad("layer '" + out.name + "': " + e.what());
    }
    return out;
}

} // namespace

// Appends to `out` without clearing it, so pass a fresh one. After false it may hold the
// parameters and layers read before the failure; `error` is written only in that case.
bool DecodeController(const std::string& bytes, AnimatorControllerData& out, std::string& error) {
    try {
        json doc = json::parse(bytes);
        RequireObject(doc, "the controller");
        for (const auto& p : Section(doc, "parameters")) {
            out.parameters.push_back(ReadParameter(p));
            // The parameter just added must be the first of its name. If "Speed" is at index 0 and
            // is added again at index 2, the search gives 0 instead of 2 and the file is refused.
            if (out.FindParameter(out.parameters.back().name) != int(out.parameters.size()) - 1)
                throw Bad("two parameters are named '" + out.parameters.back().name + "'");
        }
        const json& layers = Section(doc, "layers");
        // `out` is passed along while its layers are still growing; the readers use only its
        // parameters, which are complete by now.
        for (size_t i = 0; i < layers.size(); ++i) out.layers.push_back(ReadLayer(layers[i], i, out));
        return true;
    } catch (const std::exception& e) {
        // Catches std::exception rather than Bad, so that syntax errors thrown by json::parse are
        // reported the same way.
        error = std::string("the animator controller is malformed: ") + e.what();
        return false;
    }
}

} // namespace Content
} // namespace Engine
