/*
 * Keeps a list of clips for one object, plays one at a time and sends the events it passes. The
 * list is filled on first need: lookups go through Gather, which puts the model's clips ahead of
 * added ones. Play records the chosen entry's index, resets the time and sets the playing and
 * fresh flags; Advance reads these in the animation step to move the time, write the pose and
 * collect events. Because current_ is an index into entries_, code that removes or inserts entries
 * has to keep the two in step.
 */
#include "engine/anim/Animation.h"

#include "engine/anim/AnimationEvent.h"

#include "engine/base/Debug.h"
#include "engine/content/AssetKinds.h"
#include "engine/core/GameObject.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace Engine {

// The match is exact and case-sensitive, and Clamp is a second name for Once. An unknown name
// leaves out untouched.
bool ParseWrapMode(std::string_view name, WrapMode& out) {
    static const std::pair<const char*, WrapMode> modes[] = {
        {"Default", WrapMode::Default}, {"Once", WrapMode::Once},         {"Clamp", WrapMode::Once},
        {"Loop", WrapMode::Loop},       {"PingPong", WrapMode::PingPong}, {"ClampForever", WrapMode::ClampForever}};
    for (auto& [text, mode] : modes)
        if (name == text) {
            out = mode;
            return true;
        }
    return false;
}

Animation::Animation(const Animation& other)
    : Animated(other), playAutomatically(other.playAutomatically), wrapMode(other.wrapMode), speed(other.speed),
      defaultClip_(other.defaultClip_) {
    for (const Entry& e : other.entries_) {
        if (e.fromModel) continue; // the copy finds its own model's clips
        Entry copy;
        copy.name = e.name;
        copy.clip = std::make_unique<AnimationClip>(*e.clip);
        entries_.push_back(std::move(copy));
    }
}

// Absent fields keep their present values. A clip or playAutomatically of the wrong type is passed
// over silently, but a bad wrapMode raises.
void Animation::Deserialize(const nlohmann::json& fields) {
    if (auto it = fields.find("clip"); it != fields.end() && it->is_string()) defaultClip_ = it->get<std::string>();
    if (auto it = fields.find("playAutomatically"); it != fields.end() && it->is_boolean())
        playAutomatically = it->get<bool>();
    if (auto it = fields.find("wrapMode"); it != fields.end()) {
        if (!it->is_string() || !ParseWrapMode(it->get<std::string>(), wrapMode))
            throw std::invalid_argument("wrapMode must be Once, Loop, PingPong, ClampForever or Default");
    }
}

void Animation::Gather() {
    if (gathered_) return;
    // Set before the search, so an object without a model is not searched again on later calls.
    gathered_ = true;
    const ModelAnimations* model = gameObject() ? Anim::FindModelAnimations(gameObject()) : nullptr;
    if (!model) return;
    size_t at = 0; // the model's clips come first, in file order
    for (const auto& ref : model->clips)
        if (const ModelAnimation* a = ref.Get()) {
            Entry e{a->name(), AnimationClip::FromModel(*a), model->transform(), true, {}};
            // The running position keeps file order and pushes back clips already present: model
            // clips A and B with an added X end as A, B, X. No index goes stale, as Play gathers
            // before it sets current_.
            entries_.insert(entries_.begin() + long(at++), std::move(e));
        }
}

Animation::Entry* Animation::Find(std::string_view name) {
    Gather();
    for (Entry& e : entries_)
        if (e.name == name) return &e;
    return nullptr;
}

AnimationClip* Animation::clip() {
    Gather();
    if (!defaultClip_.empty()) {
        // A default that is named but not found gives null, with no fallback to the first clip.
        Entry* e = Find(defaultClip_);
        return e ? e->clip.get() : nullptr;
    }
    return entries_.empty() ? nullptr : entries_.front().clip.get();
}

AnimationClip* Animation::GetClip(std::string_view name) {
    Entry* e = Find(name);
    return e ? e->clip.get() : nullptr;
}

int Animation::GetClipCount() {
    Gather();
    return int(entries_.size());
}

float Animation::GetClipLength(std::string_view name) {
    AnimationClip* c = GetClip(name);
    return c ? c->length() : 0.0f;
}

void Animation::AddClip(const AnimationClip* clip, std::string name) {
    if (!clip) throw std::invalid_argument("Animation.AddClip: the clip is null");
    RemoveClip(name);
    auto copy = std::make_unique<AnimationClip>(*clip);
    copy->SetName(name);
    entries_.push_back({std::move(name), std::move(copy), transform(), false, {}});
}

void Animation::RemoveClip(std::string_view name) {
    Gather();
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].name != name) continue;
        if (current_ == int(i)) Stop();
        // Later entries move down one: if 3 is playing and 1 is removed, the playing clip is now
        // at 2. If the playing entry itself goes, Stop has cleared playing_, so the old index is
        // not followed.
        if (current_ > int(i)) --current_;
        entries_.erase(entries_.begin() + long(i));
        return;
    }
}

bool Animation::Play() {
    AnimationClip* c = clip();
    if (!c) {
        Debug::LogWarning("Animation.Play: '" + (gameObject() ? gameObject()->name() : std::string()) +
                          "' has no default clip to play.");
        return false;
    }
    return Play(c->name());
}

bool Animation::Play(std::string_view name) {
    Entry* e = Find(name);
    if (!e) {
        Debug::LogWarning("Animation.Play: '" + (gameObject() ? gameObject()->name() : std::string()) +
                          "' has no clip named '" + std::string(name) + "'.");
        return false;
    }
    if (!e->binding.bound()) e->binding.Bind(e->clip->data(), e->root.Get());
    // An index rather than a pointer, since adding clips can reallocate entries_.
    current_ = int(e - entries_.data());
    time_ = 0;
    playing_ = true;
    fresh_ = true;
    return true;
}

void Animation::Stop() {
    // Writes no pose, so the objects stay as the last step left them.
    playing_ = false;
    time_ = 0;
}

void Animation::Stop(std::string_view name) {
    if (IsPlaying(name)) Stop();
}

bool Animation::IsPlaying(std::string_view name) const {
    return playing_ && current_ >= 0 && entries_[size_t(current_)].name == name;
}

void Animation::Start() {
    // A clip that was already started before Start is left running, not restarted.
    if (playAutomatically && !playing_) Play();
}

WrapMode Animation::EffectiveWrap(const Entry& e) const {
    // The clip's own mode wins, then the component's, then Once: a Default clip on a Loop
    // component loops, a Once clip on it does not.
    if (e.clip->wrapMode != WrapMode::Default) return e.clip->wrapMode;
    return wrapMode != WrapMode::Default ? wrapMode : WrapMode::Once;
}

void Animation::Advance(float deltaTime) {
    if (!playing_ || current_ < 0) return;
    Entry& e = entries_[size_t(current_)];
    const float from = time_;
    const bool fresh = fresh_;
    // The first step after Play samples the start: at speed 1 with steps of 0.1 s, the times are
    // 0, 0.1, 0.2.
    if (fresh_)
        fresh_ = false;
    else
        time_ += deltaTime * speed;
    const float length = e.clip->length();
    const WrapMode mode = EffectiveWrap(e);
    e.binding.Sample(Anim::WrapTime(time_, length, mode), 1);
    // Copies, because a receiver may remove the clip that owns the events while they are being
    // sent.
    std::vector<AnimationEvent> due;
    for (size_t i : Anim::PassedEvents(e.clip->events(), from, time_, fresh, length, mode))
        due.push_back(e.clip->events()[i]);
    // With length 1 and time 1.2 the pose was sampled at 1 and play ends; the test below zero does
    // the same for a negative speed. Cleared before the events go out, so a Play from a receiver
    // is not undone.
    if (mode == WrapMode::Once && (time_ >= length || time_ < 0)) playing_ = false;
    // Last: a receiver may play another clip, or destroy this object.
    Anim::SendEvents(gameObject(), due);
}

} // namespace Engine
