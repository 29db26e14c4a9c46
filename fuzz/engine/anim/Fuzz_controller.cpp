// Animator controllers (`.controller.json`) from outside. Whatever the text,
// the reader either refuses it or gives indices the animator can follow
// without checking them again.
#include "engine/content/AnimatorControllerFile.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace {

// Traps instead of using assert, so the checks also hold in builds that define NDEBUG.
void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// The destination is an index into the states of the transition's own layer, while condition
// parameters index the list shared by the whole controller.
void CheckTransition(const Engine::AnimatorTransitionData& t, size_t states, size_t parameters) {
    Check(t.destination >= 0 && size_t(t.destination) < states);
    Check(t.hasExitTime || !t.conditions.empty());
    // Comparisons with NaN are false, so the >= 0 tests refuse NaN too.
    Check(t.duration >= 0 && std::isfinite(t.duration) && t.exitTime >= 0 && t.offset >= 0);
    for (const auto& c : t.conditions) Check(c.parameter >= 0 && size_t(c.parameter) < parameters);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Engine::AnimatorControllerData controller;
    std::string error;
    if (!Engine::Content::DecodeController(std::string(reinterpret_cast<const char*>(data), size), controller, error)) {
        // A refusal must give its reason.
        Check(!error.empty());
        return 0;
    }
    const size_t parameters = controller.parameters.size();
    for (const auto& layer : controller.layers) {
        const size_t states = layer.states.size();
        // A layer without states must have -1 as its default; one with three states must have 0, 1
        // or 2.
        Check(states == 0 ? layer.defaultState == -1 : layer.defaultState >= 0 && size_t(layer.defaultState) < states);
        Check(layer.weight >= 0 && layer.weight <= 1);
        // In a layer without states no destination can pass, so its anyState list must be empty.
        for (const auto& t : layer.anyState) CheckTransition(t, states, parameters);
        for (const auto& s : layer.states) {
            Check(std::isfinite(s.speed));
            for (const auto& t : s.transitions) CheckTransition(t, states, parameters);
        }
    }
    return 0;
}
