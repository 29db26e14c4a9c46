/*
 * Runs a controller's state machine and poses a model from it, with one running state per layer
 * and a second one during a cross-fade. Binding is lazy: EnsureBound builds this animator's own
 * controller, resolves the states' clips and enters the default states, which sizes the tables
 * that layer, state and parameter indices point into. Advance then steps each layer in turn and
 * poses it straight after, collecting passed events on the way and sending them once all layers
 * are done. Play and CrossFade only change the run state; the pose follows in the next Advance.
 */
#include "engine/anim/Animator.h"

#include "engine/anim/AnimationEvent.h"

#include "engine/base/Debug.h"
#include "engine/content/AssetBundle.h"
#include "engine/core/GameObject.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace Engine {

using Type = AnimatorControllerParameterType;
using Mode = AnimatorConditionMode;

bool AnimatorStateInfo::IsName(std::string_view name) const {
    const int h = Animator::StringToHash(name);
    return h == shortNameHash || h == fullPathHash;
}

int Animator::StringToHash(std::string_view name) {
    uint32_t h = 2166136261u; // FNV-1a: stable across runs and platforms
    // Going through unsigned char keeps bytes above 127 from being sign-extended, which would
    // change the hash where char is signed.
    for (unsigned char c : name) h = (h ^ c) * 16777619u;
    return int(h);
}

// Only the source and settings are copied. Clips, bindings, parameter values and layer runs belong
// to the original's model, so the copy builds its own when it first binds.
Animator::Animator(const Animator& other)
    : Animated(other), speed(other.speed), controllerPath_(other.controllerPath_), sourceName_(other.sourceName_),
      source_(other.source_) {}

void Animator::Deserialize(const nlohmann::json& fields) {
    if (auto it = fields.find("controller"); it != fields.end()) {
        if (!it->is_string()) throw std::invalid_argument("controller must be an asset path");
        controllerPath_ = it->get<std::string>();
    }
    // A speed that is missing or not a number keeps the current value, unlike a controller of the
    // wrong type, which throws.
    if (auto it = fields.find("speed"); it != fields.end() && it->is_number()) speed = it->get<float>();
}

std::string Animator::Who() const { return gameObject() ? "'" + gameObject()->name() + "'" : "an animator"; }

// ---- binding ------------------------------------------------------------------

bool Animator::LoadControllerAsset() {
    // The first bundle that both lists the path and loads it as a controller wins.
    for (AssetBundle* b : AssetBundle::GetAllLoadedAssetBundles())
        if (b->Contains(controllerPath_))
            if (auto* c = b->LoadAsset<RuntimeAnimatorController>(controllerPath_)) {
                sourceName_ = c->name();
                source_ = c->sharedData();
                return true;
            }
    // EnsureBound tries again on every call until the asset turns up, so without this flag the
    // error would repeat every frame.
    if (!assetMissingLogged_) {
        assetMissingLogged_ = true;
        Debug::LogError("The Animator on " + Who() + " cannot find its controller " + controllerPath_ +
                        " in the loaded bundles.");
    }
    return false;
}

// Binds the controller on first need: its asset may load after the object is made.
bool Animator::EnsureBound() {
    if (bound_) return true;
    // A source that is already known, set by script or copied from another animator, skips the
    // lookup by path.
    if (!source_ && (controllerPath_.empty() || !LoadControllerAsset())) return false;
    Bind();
    return true;
}

// The order matters: bound_ comes first because the later steps read its data, and BindClips must
// run before Enter, which needs clip lengths to turn a normalised time into seconds.
void Animator::Bind() {
    bound_ = std::make_unique<RuntimeAnimatorController>(sourceName_, source_);
    clips_.clear();
    bindings_.clear();
    // Names already warned about may warn again, since the new controller can have other
    // parameters.
    warned_.clear();
    BindClips(gameObject() ? Anim::FindModelAnimations(gameObject()) : nullptr);
    const AnimatorControllerData& d = bound_->data();
    values_.assign(d.parameters.size(), {});
    for (size_t i = 0; i < d.parameters.size(); ++i)
        values_[i] = {d.parameters[i].defaultFloat, d.parameters[i].defaultInt, d.parameters[i].defaultBool};
    // Sized in full before the loop, because Enter works out the layer number from the address of
    // the element.
    layers_.assign(d.layers.size(), {});
    for (size_t l = 0; l < d.layers.size(); ++l) {
        layers_[l].weight = l == 0 ? 1 : d.layers[l].weight;
        // A layer without a default state keeps state -1, and Advance skips it until Play or
        // CrossFade gives it one.
        if (d.layers[l].defaultState >= 0) Enter(layers_[l], layers_[l].current, d.layers[l].defaultState, 0);
    }
}

// One clip object per clip name the states use, in the order states name them.
void Animator::BindClips(const ModelAnimations* model) {
    const AnimatorControllerData& d = bound_->data();
    stateClips_.assign(d.layers.size(), {});
    // names, clips_ and bindings_ grow together, so one index serves all three. States using Idle,
    // Run and Idle again get the indices 0, 1 and 0.
    std::vector<std::string> names;
    for (size_t l = 0; l < d.layers.size(); ++l)
        for (const AnimatorStateData& s : d.layers[l].states) {
            int index = -1;
            if (auto it = std::find(names.begin(), names.end(), s.clip); it != names.end()) {
                // A name the model lacks stays in the list with a null clip, so its error is
                // logged once and later states using it also get -1.
                index = clips_[size_t(it - names.begin())] ? int(it - names.begin()) : -1;
            } else if (!s.clip.empty()) {
                const ModelAnimation* a = model ? model->Find(s.clip) : nullptr;
                if (!a)
                    Debug::LogError("The animator controller '" + bound_->name() + "' names the clip '" + s.clip +
                                    "' for its state '" + s.name + "', but the model of " + Who() +
                                    " has no such clip; the state plays nothing.");
                names.push_back(s.clip);
                clips_.push_back(a ? AnimationClip::FromModel(*a) : nullptr);
                bindings_.emplace_back();
                if (a) {
                    bindings_.back().Bind(clips_.back()->data(), model->transform());
                    bound_->animationClips.emplace_back(clips_.back().get());
                    index = int(clips_.size()) - 1;
                }
            }
            // Pushed for every state, with or without a clip, so that the state index fits this
            // table too.
            stateClips_[l].push_back(index);
        }
}

const AnimatorControllerData* Animator::Data() const { return bound_ ? &bound_->data() : nullptr; }

// The pointer is to the animator's own object and lasts until the controller is set again, which
// replaces bound_.
RuntimeAnimatorController* Animator::runtimeAnimatorController() {
    EnsureBound();
    return bound_.get();
}

void Animator::SetRuntimeAnimatorController(const RuntimeAnimatorController* controller) {
    // Without this, removing the controller would not last: the next EnsureBound would load it
    // again by its path.
    controllerPath_.clear();
    sourceName_ = controller ? controller->name() : std::string();
    // Name and data are taken before bound_ is reset, because the argument may be the very object
    // that runtimeAnimatorController returned.
    source_ = controller ? controller->sharedData() : nullptr;
    bound_.reset();
    clips_.clear();
    bindings_.clear();
    layers_.clear();
    values_.clear();
    stateClips_.clear();
    if (source_) Bind();
}

// ---- parameters ---------------------------------------------------------------

int Animator::Parameter(std::string_view name, Type type, const char* call) {
    // A parameter's index here is also its index in values_. Callers treat -1 as nothing to read
    // or write.
    const AnimatorControllerData* d = EnsureBound() ? Data() : nullptr;
    int index = d ? d->FindParameter(std::string(name)) : -1;
    if (index >= 0 && d->parameters[size_t(index)].type == type) return index;
    // The set holds names alone, so a name that has warned once stays silent for other calls and
    // for a wrong type as well.
    if (warned_.insert(std::string(name)).second)
        Debug::LogWarning(std::string("Animator.") + call + ": " +
                          (!d ? "the animator on " + Who() + " has no controller"
                           : index < 0
                               ? "the controller '" + bound_->name() + "' has no parameter '" + std::string(name) + "'"
                               : "the parameter '" + std::string(name) + "' is of another type") +
                          ".");
    return -1;
}

void Animator::SetBool(std::string_view name, bool value) {
    if (int i = Parameter(name, Type::Bool, "SetBool"); i >= 0) values_[size_t(i)].b = value;
}
bool Animator::GetBool(std::string_view name) {
    int i = Parameter(name, Type::Bool, "GetBool");
    return i >= 0 && values_[size_t(i)].b;
}
void Animator::SetInteger(std::string_view name, int value) {
    if (int i = Parameter(name, Type::Int, "SetInteger"); i >= 0) values_[size_t(i)].i = value;
}
int Animator::GetInteger(std::string_view name) {
    int i = Parameter(name, Type::Int, "GetInteger");
    return i >= 0 ? values_[size_t(i)].i : 0;
}
void Animator::SetFloat(std::string_view name, float value) {
    if (int i = Parameter(name, Type::Float, "SetFloat"); i >= 0) values_[size_t(i)].f = value;
}
float Animator::GetFloat(std::string_view name) {
    int i = Parameter(name, Type::Float, "GetFloat");
    return i >= 0 ? values_[size_t(i)].f : 0.0f;
}
void Animator::SetTrigger(std::string_view name) {
    // Triggers share the bool member. One stays set across frames until a transition that names it
    // is taken or ResetTrigger clears it.
    if (int i = Parameter(name, Type::Trigger, "SetTrigger"); i >= 0) values_[size_t(i)].b = true;
}
void Animator::ResetTrigger(std::string_view name) {
    if (int i = Parameter(name, Type::Trigger, "ResetTrigger"); i >= 0) values_[size_t(i)].b = false;
}

std::vector<AnimatorControllerParameter> Animator::parameters() {
    return EnsureBound() ? Data()->parameters : std::vector<AnimatorControllerParameter>{};
}

// ---- layers and states --------------------------------------------------------

int Animator::layerCount() { return EnsureBound() ? int(layers_.size()) : 0; }

bool Animator::LayerOk(int layer, const char* call) {
    // EnsureBound must run first, as layers_ is empty until then and any layer would seem out of
    // range.
    if (EnsureBound() && layer >= 0 && size_t(layer) < layers_.size()) return true;
    Debug::LogError(std::string("Animator.") + call + ": layer " + std::to_string(layer) + " is out of range; " +
                    Who() + " has " + std::to_string(layers_.size()) + " layers.");
    return false;
}

std::string Animator::GetLayerName(int layer) {
    return LayerOk(layer, "GetLayerName") ? Data()->layers[size_t(layer)].name : std::string();
}

int Animator::GetLayerIndex(std::string_view name) {
    if (!EnsureBound()) return -1;
    for (size_t l = 0; l < layers_.size(); ++l)
        if (Data()->layers[l].name == name) return int(l);
    return -1;
}

float Animator::GetLayerWeight(int layer) {
    return LayerOk(layer, "GetLayerWeight") ? layers_[size_t(layer)].weight : 0.0f;
}

void Animator::SetLayerWeight(int layer, float weight) {
    // Advance poses layer 0 at full weight whatever is stored here, so the value matters for later
    // layers only.
    if (LayerOk(layer, "SetLayerWeight")) layers_[size_t(layer)].weight = std::clamp(weight, 0.0f, 1.0f);
}

// A negative layer searches them all in order, and the first match is written back to both
// references. On failure both stay as they were, so the warning can still name the layer asked
// for.
bool Animator::FindState(std::string_view state, int& layer, int& index, const char* call) {
    if (EnsureBound()) {
        const auto& layers = Data()->layers;
        for (size_t l = 0; l < layers.size(); ++l) {
            if (layer >= 0 && int(l) != layer) continue;
            for (size_t s = 0; s < layers[l].states.size(); ++s)
                if (layers[l].states[s].name == state) {
                    layer = int(l);
                    index = int(s);
                    return true;
                }
        }
    }
    Debug::LogWarning(std::string("Animator.") + call + ": " + Who() + " has no state '" + std::string(state) + "'" +
                      (layer >= 0 ? " on layer " + std::to_string(layer) : std::string()) + ".");
    return false;
}

float Animator::StateLength(int layer, int state) const {
    int clip = stateClips_[size_t(layer)][size_t(state)];
    return clip >= 0 ? clips_[size_t(clip)]->length() : 0.0f;
}

// A state without a clip (or with a clip of one key) still keeps time, as if
// one second long, so its exit times come.
float Animator::TimingLength(int layer, int state) const {
    float length = StateLength(layer, state);
    return length > 0 ? length : 1.0f;
}

// Three seconds into a two-second clip give 1.5: one whole loop and half of the next. The value
// keeps growing past 1 even for a state that does not loop.
float Animator::Norm(int layer, const Run& r) const { return r.time / TimingLength(layer, r.state); }

void Animator::Enter(LayerRun& run, Run& slot, int state, float normalizedTime) {
    slot.state = state;
    // Lies before any exit time from 0 up, so an exit time at or before the entry point still
    // counts as crossed at the first check.
    slot.lastNorm = -1;
    // The layer number comes from pointer arithmetic, so run must be an element of layers_, never
    // a copy.
    const int layer = int(&run - layers_.data());
    // An entry at 0.5 of a two-second clip starts at 1 second; a time that is not finite starts at
    // 0.
    slot.time = (std::isfinite(normalizedTime) ? normalizedTime : 0) * TimingLength(layer, state);
    slot.eventFrom = slot.time; // a jump fires nothing between
    slot.eventFromIncluded = true;
    run.fresh = true;
}

void Animator::Play(std::string_view state, int layer, float normalizedTime) {
    int index = -1;
    if (!FindState(state, layer, index, "Play")) return;
    LayerRun& run = layers_[size_t(layer)];
    // Drops any cross-fade under way, so the layer jumps straight to the new state.
    run.fading = false;
    Enter(run, run.current, index, normalizedTime);
}

void Animator::CrossFade(std::string_view state, float duration, int layer, float normalizedTime) {
    int index = -1;
    if (!FindState(state, layer, index, "CrossFade")) return;
    LayerRun& run = layers_[size_t(layer)];
    // With no time to fade over, or no state to fade from, this is a plain jump. Fading is thus
    // only ever on with a positive duration, which Advance divides by.
    if (!(duration > 0) || run.current.state < 0) {
        run.fading = false;
        return Enter(run, run.current, index, normalizedTime);
    }
    run.fading = true;
    run.fadeElapsed = 0;
    run.fadeDuration = duration;
    // During a fade this replaces the incoming state, while the outgoing one carries on.
    Enter(run, run.next, index, normalizedTime);
    run.fresh = false; // the state being left keeps moving
}

AnimatorStateInfo Animator::Info(int layer, const Run& r) const {
    AnimatorStateInfo info;
    if (r.state < 0) return info;
    const auto& l = Data()->layers[size_t(layer)];
    const auto& s = l.states[size_t(r.state)];
    info.shortNameHash = StringToHash(s.name);
    info.fullPathHash = StringToHash(l.name + "." + s.name);
    info.normalizedTime = Norm(layer, r);
    info.speed = s.speed;
    info.loop = s.loop;
    float length = TimingLength(layer, r.state);
    // A two-second clip at speed -0.5 takes 4 seconds. The animator's own speed is not included,
    // and a speed of 0 gives the unscaled length instead of dividing by zero.
    info.length = s.speed != 0 ? length / std::fabs(s.speed) : length;
    return info;
}

AnimatorStateInfo Animator::GetCurrentAnimatorStateInfo(int layer) {
    return LayerOk(layer, "GetCurrentAnimatorStateInfo") ? Info(layer, layers_[size_t(layer)].current)
                                                         : AnimatorStateInfo{};
}

AnimatorStateInfo Animator::GetNextAnimatorStateInfo(int layer) {
    // After a fade the next slot still holds its old run, so the flag decides whether it means
    // anything.
    if (!LayerOk(layer, "GetNextAnimatorStateInfo") || !layers_[size_t(layer)].fading) return {};
    return Info(layer, layers_[size_t(layer)].next);
}

bool Animator::IsInTransition(int layer) { return LayerOk(layer, "IsInTransition") && layers_[size_t(layer)].fading; }

// ---- the frame step -------------------------------------------------------------

namespace {

// Whether the normalised time passed `exit` between two checks: once for an
// exit time of 1 or more, on every loop for one below 1.
bool Crossed(float prev, float now, float exit) {
    if (exit >= 1) return prev < exit && exit <= now;
    // k is the first loop whose exit point lies after prev. For an exit of 0.75, going from 0.5 to
    // 0.8 gives k = 0 and fires; from 0.8 to 1.2 gives k = 1, which waits for 1.75. The floor of 0
    // serves a fresh entry, where prev is -1.
    float k = std::max(0.0f, std::floor(prev - exit) + 1);
    return k + exit <= now;
}

} // namespace

// The exit time and every condition must hold together; with neither, the transition fires at the
// first check. Nothing is changed here, so testing a transition does not use up its triggers.
bool Animator::Fires(int layer, const AnimatorTransitionData& t) const {
    const Run& r = layers_[size_t(layer)].current;
    if (t.hasExitTime && !Crossed(r.lastNorm, Norm(layer, r), t.exitTime)) return false;
    for (const AnimatorCondition& c : t.conditions) {
        const Value& v = values_[size_t(c.parameter)];
        const bool isFloat = Data()->parameters[size_t(c.parameter)].type == Type::Float;
        const float n = isFloat ? v.f : float(v.i);
        bool ok = false;
        switch (c.mode) {
        case Mode::If: ok = v.b; break;
        case Mode::IfNot: ok = !v.b; break;
        case Mode::Greater: ok = n > c.threshold; break;
        case Mode::Less: ok = n < c.threshold; break;
        // The threshold is a float, so it is rounded to the nearest integer before the comparison:
        // 2.9999 counts as 3.
        case Mode::Equals: ok = v.i == int(std::lround(c.threshold)); break;
        case Mode::NotEqual: ok = v.i != int(std::lround(c.threshold)); break;
        }
        if (!ok) return false;
    }
    return true;
}

void Animator::Take(int layer, const AnimatorTransitionData& t) {
    // Clears just the triggers this transition names; others stay set for later transitions.
    for (const AnimatorCondition& c : t.conditions)
        if (Data()->parameters[size_t(c.parameter)].type == Type::Trigger) values_[size_t(c.parameter)].b = false;
    LayerRun& run = layers_[size_t(layer)];
    if (t.duration > 0) {
        run.fading = true;
        run.fadeElapsed = 0;
        run.fadeDuration = t.duration;
        run.next = {};
        Enter(run, run.next, t.destination, t.offset);
        // Enter marks the layer as fresh, which would hold back both states in the next step,
        // including the one being left.
        run.fresh = false;
    } else {
        Enter(run, run.current, t.destination, t.offset);
        run.fresh = false; // entered inside the step: posed now, moves on next frame
    }
}

bool Animator::TryTransitions(int layer) {
    const AnimatorLayerData& l = Data()->layers[size_t(layer)];
    const Run& r = layers_[size_t(layer)].current;
    // Lists are tried in order and the first transition that fires wins, so at most one is taken
    // per call.
    for (const auto& t : l.anyState) // never to the state it is in: it would restart every frame
        if (t.destination != r.state && Fires(layer, t)) return Take(layer, t), true;
    // Take changes the state that r refers to, so the loop must end as soon as it has run.
    for (const auto& t : l.states[size_t(r.state)].transitions)
        if (Fires(layer, t)) return Take(layer, t), true;
    return false;
}

void Animator::CollectEvents(int layer, Run& r, std::vector<AnimationEvent>& due) {
    const int clip = stateClips_[size_t(layer)][size_t(r.state)];
    if (clip >= 0) {
        const AnimationClip& c = *clips_[size_t(clip)];
        const bool loop = Data()->layers[size_t(layer)].states[size_t(r.state)].loop;
        for (size_t i : Anim::PassedEvents(c.events(), r.eventFrom, r.time, r.eventFromIncluded, c.length(),
                                           loop ? WrapMode::Loop : WrapMode::Once))
            due.push_back(c.events()[i]);
    }
    // The window moves on even without a clip, and its start no longer counts. An event at 1.0
    // goes out in the step from 0.9 to 1.0 and not again in the step from 1.0 to 1.1.
    r.eventFrom = r.time;
    r.eventFromIncluded = false;
}

void Animator::StepLayer(int layer, float deltaTime, std::vector<AnimationEvent>& due) {
    LayerRun& run = layers_[size_t(layer)];
    const auto& states = Data()->layers[size_t(layer)].states;
    // A state entered between frames is sampled once at its entry time before it starts to move.
    if (run.fresh) {
        run.fresh = false;
    } else {
        run.current.time += deltaTime * states[size_t(run.current.state)].speed;
        if (run.fading) {
            run.next.time += deltaTime * states[size_t(run.next.state)].speed;
            // Fade time follows the animator's speed, already in deltaTime, but not the speed of
            // either state.
            run.fadeElapsed += deltaTime;
        }
    }
    // Collected before the fade can end below, since the outgoing run is overwritten there and its
    // last events would be lost.
    CollectEvents(layer, run.current, due);
    if (run.fading) CollectEvents(layer, run.next, due);
    if (run.fading && run.fadeElapsed >= run.fadeDuration) {
        // The whole run is copied, so the new state keeps its time and event window and is not
        // entered a second time.
        run.current = run.next;
        run.fading = false;
    }
    // lastNorm stands still during a fade, so an exit time the incoming state passed meanwhile
    // still counts once the fade is over. After a transition it must keep the -1 that Enter set,
    // hence the update only when none was taken.
    if (!run.fading && !TryTransitions(layer)) run.current.lastNorm = Norm(layer, run.current);
}

void Animator::Pose(int layer, const Run& r, float weight) {
    const int clip = stateClips_[size_t(layer)][size_t(r.state)];
    // A state without a clip writes nothing and leaves the pose of the earlier layers as it is.
    if (clip < 0) return;
    const float length = clips_[size_t(clip)]->length();
    const bool loop = Data()->layers[size_t(layer)].states[size_t(r.state)].loop;
    // Run time is never wrapped itself, so it is brought into the clip here.
    bindings_[size_t(clip)].Sample(Anim::WrapTime(r.time, length, loop ? WrapMode::Loop : WrapMode::Once), weight);
}

void Animator::Advance(float deltaTime) {
    if (!EnsureBound()) return;
    deltaTime *= speed;
    std::vector<AnimationEvent> due;
    for (size_t l = 0; l < layers_.size(); ++l) {
        LayerRun& run = layers_[l];
        // StepLayer and Pose use the state as an index, so a layer that has none must not reach
        // them.
        if (run.current.state < 0) continue;
        StepLayer(int(l), deltaTime, due);
        const float weight = l == 0 ? 1 : run.weight;
        Pose(int(l), run.current, weight);
        // Laid over the old state's pose, so the order of the two calls matters. At 0.25 s of a
        // 0.5 s fade on a layer of weight 0.8, the new state is blended in at 0.4.
        if (run.fading) Pose(int(l), run.next, weight * std::min(1.0f, run.fadeElapsed / run.fadeDuration));
    }
    // Last: a receiver may change states, or destroy this object.
    Anim::SendEvents(gameObject(), due);
}

} // namespace Engine
