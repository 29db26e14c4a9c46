#pragma once
// The clip-animation component: plays one clip at a time on its object tree.
//
// Its clips are the glTF animations of the model it belongs to (found on its
// own object, its nearest ancestor, or a root of its scene), by name, plus
// clips added with AddClip. The default clip is the one node extras name,
//   {"Animation": {"clip": "enter", "playAutomatically": false, "wrapMode": "Loop"}}
// or else the first clip. Play starts a clip from its beginning; the pose is
// written in the frame's animation step (Anim.h), the frame Play is called
// at time 0. A clip that ends (wrap mode Once) stops and keeps its last pose.
#include "engine/anim/Anim.h"
#include "engine/anim/AnimationClip.h"
#include "engine/anim/detail/Binding.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

class Animation final : public Anim::Animated {
public:
    Animation() = default;
    // Copies the authored settings and added clips; the copy finds its own model's clips.
    Animation(const Animation& other);
    std::unique_ptr<Component> Clone() const override { return std::make_unique<Animation>(*this); }
    void Deserialize(const nlohmann::json& fields) override;

    // The default clip; null when there are no clips.
    AnimationClip* clip();
    AnimationClip* GetClip(std::string_view name);
    int GetClipCount();
    // Length in seconds of the named clip; 0 when there is none.
    float GetClipLength(std::string_view name);
    // Adds a copy of `clip` (its keys shared) under `name`, bound to this object.
    void AddClip(const AnimationClip* clip, std::string name);
    void RemoveClip(std::string_view name);

    // Play the default clip, or the named one, from its start. False (and a
    // warning) when there is no such clip.
    bool Play();
    bool Play(std::string_view name);
    void Stop();
    void Stop(std::string_view name);
    bool isPlaying() const { return playing_; }
    bool IsPlaying(std::string_view name) const;
    // Seconds into the playing (or last played) clip.
    float time() const { return time_; }

    bool playAutomatically = false; // play the default clip when the object starts
    WrapMode wrapMode = WrapMode::Default;
    float speed = 1;

    void Start() override;
    void Advance(float deltaTime) override;

private:
    struct Entry {
        std::string name;
        std::unique_ptr<AnimationClip> clip;
        Ref<Transform> root;
        bool fromModel = false;
        Anim::Binding binding;
    };
    void Gather();
    Entry* Find(std::string_view name);
    WrapMode EffectiveWrap(const Entry& e) const;

    std::string defaultClip_; // from extras; empty: the first
    std::vector<Entry> entries_;
    bool gathered_ = false;
    int current_ = -1;
    float time_ = 0;
    bool playing_ = false;
    bool fresh_ = false; // started this frame: sample without advancing
};

bool ParseWrapMode(std::string_view name, WrapMode& out);

} // namespace Engine
