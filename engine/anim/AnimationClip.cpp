/*
 * Turns a loaded model animation into checked keyframes and wraps them in clip objects. FromModel
 * asks SharedData for the keyframes; on a miss, MakeData runs each channel through CheckChannel,
 * copies those that pass and normalises rotation keys. Clips made from one animation share that
 * data, while events and wrap mode belong to the single clip object. For playback, WrapTime maps
 * running time into the clip and Evaluate reads a curve at a given time.
 */
#include "engine/anim/AnimationClip.h"

#include "engine/anim/detail/Evaluate.h"

#include "engine/base/Debug.h"
#include "engine/content/AssetKinds.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

namespace Engine {
namespace Anim {

void Evaluate(const Curve& c, float time, float* out, unsigned& hint) { detail::Evaluate(c, time, out, hint); }

float WrapTime(float time, float length, WrapMode mode) {
    // The negated test also catches a NaN length, along with zero and negative ones, before fmod
    // divides by it.
    if (!(length > 0) || !std::isfinite(time)) return 0;
    if (mode == WrapMode::Loop) {
        // fmod keeps the sign of the time, so negative results are shifted up: with length 2, 5
        // gives 1 and -0.5 gives 1.5. The end itself maps back to 0.
        float t = std::fmod(time, length);
        return t < 0 ? t + length : t;
    }
    if (mode == WrapMode::PingPong) {
        // A round trip is two lengths, and its second half is mirrored: with length 2, 3 gives 1,
        // while -0.5 becomes 3.5 and then 0.5.
        float t = std::fmod(time, 2 * length);
        if (t < 0) t += 2 * length;
        return t > length ? 2 * length - t : t;
    }
    // Once, ClampForever and Default all hold the nearest end.
    return std::clamp(time, 0.0f, length);
}

} // namespace Anim

namespace {

using Anim::Curve;

bool ParseProperty(const std::string& name, Anim::Property& out) {
    if (name == "translation")
        out = Anim::Property::Translation;
    else if (name == "rotation")
        out = Anim::Property::Rotation;
    else if (name == "scale")
        out = Anim::Property::Scale;
    else if (name == "weights")
        out = Anim::Property::Weights;
    else
        return false;
    return true;
}

bool ParseInterpolation(const std::string& name, Anim::Interpolation& out) {
    if (name == "LINEAR" || name.empty())
        out = Anim::Interpolation::Linear; // glTF's default
    else if (name == "STEP")
        out = Anim::Interpolation::Step;
    else if (name == "CUBICSPLINE")
        out = Anim::Interpolation::CubicSpline;
    else
        return false;
    return true;
}

// Empty when the channel can be played, else why not.
std::string CheckChannel(const ModelAnimation::Channel& ch, Curve& c) {
    if (!ParseProperty(ch.property, c.property)) return "its property '" + ch.property + "' is not animatable";
    if (!ParseInterpolation(ch.interpolation, c.interpolation))
        return "its interpolation '" + ch.interpolation + "' is unknown";
    if (ch.times.empty()) return "it has no keys";
    // Equal neighbouring times pass; a step backwards, a negative time or a non-finite one is
    // refused.
    for (size_t i = 0; i < ch.times.size(); ++i)
        if (!std::isfinite(ch.times[i]) || ch.times[i] < 0 || (i && ch.times[i] < ch.times[i - 1]))
            return "its key times are not ascending";
    for (float v : ch.values)
        if (!std::isfinite(v)) return "it has values that are not numbers";
    const size_t perKey = c.interpolation == Anim::Interpolation::CubicSpline ? 3 : 1;
    const size_t keys = ch.times.size() * perKey;
    // Weights have no fixed width, so it is derived: 10 linear keys with 30 values give 3. With 31
    // values the division still gives 3, and the product check below refuses the channel. keys
    // cannot be zero here, as empty times returned earlier.
    size_t width = c.property == Anim::Property::Rotation  ? 4
                   : c.property == Anim::Property::Weights ? ch.values.size() / keys
                                                           : 3;
    if (width == 0 || ch.values.size() != keys * width) return "its value count does not fit its keys";
    c.width = int(width);
    return {};
}

// Rotation keys on the unit sphere, so sampling need not normalise what
// slerp gives. Spline tangents are left as they are.
void NormaliseKeys(Curve& c) {
    const bool spline = c.interpolation == Anim::Interpolation::CubicSpline;
    // A spline rotation key takes 12 floats, with its value in floats 4 to 7; other keys are just
    // the 4 floats of the value.
    const size_t stride = spline ? 12 : 4, at = spline ? 4 : 0;
    for (size_t k = at; k + 4 <= c.values.size(); k += stride) {
        float* q = &c.values[k];
        float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        // A zero quaternion has no direction, and dividing by its length would give NaN.
        if (len > 0) {
            for (int i = 0; i < 4; ++i) q[i] /= len;
        } else {
            q[0] = q[1] = q[2] = 0, q[3] = 1; // no rotation at all: the identity
        }
    }
}

std::shared_ptr<const Anim::ClipData> MakeData(const ModelAnimation& animation) {
    auto data = std::make_shared<Anim::ClipData>();
    data->name = animation.name();
    for (const auto& ch : animation.channels) {
        Curve c;
        if (std::string why = CheckChannel(ch, c); !why.empty()) {
            Debug::LogWarning("The animation '" + animation.name() + "' leaves out its " + ch.property +
                              " channel of '" + ch.targetPath + "': " + why + ".");
            continue;
        }
        c.path = ch.targetPath;
        c.times = ch.times;
        c.values = ch.values;
        if (c.property == Anim::Property::Rotation) NormaliseKeys(c);
        // Curves ending at 1 and 1.5 seconds give a clip of 1.5. back() is valid because
        // CheckChannel refuses a channel without keys.
        data->length = std::max(data->length, c.times.back());
        data->curves.push_back(std::move(c));
    }
    return data;
}

// Keyframes checked once per loaded animation, shared while any clip uses them.
std::shared_ptr<const Anim::ClipData> SharedData(const ModelAnimation& animation) {
    // Weak pointers, so the cache does not keep keyframes alive: once the last clip using them is
    // gone, the next request builds them again.
    static std::map<int, std::weak_ptr<const Anim::ClipData>> cache;
    auto& slot = cache[animation.GetInstanceID()];
    if (auto live = slot.lock()) return live;
    std::erase_if(cache, [](const auto& entry) { return entry.second.expired(); });
    auto data = MakeData(animation);
    // Looked up afresh, not through slot: the clean-up above erases this animation's own expired
    // entry too, which leaves slot dangling.
    cache[animation.GetInstanceID()] = data;
    return data;
}

} // namespace

AnimationClip::AnimationClip(std::string name, std::shared_ptr<const Anim::ClipData> data)
    : Object(std::move(name)), data_(data ? std::move(data) : std::make_shared<const Anim::ClipData>()) {}

std::unique_ptr<AnimationClip> AnimationClip::FromModel(const ModelAnimation& animation) {
    return std::make_unique<AnimationClip>(animation.name(), SharedData(animation));
}

void AnimationClip::AddEvent(const AnimationEvent& event) {
    // A NaN time would break the sorted order that the binary search below relies on.
    if (!std::isfinite(event.time)) throw std::invalid_argument("AnimationClip.AddEvent: the time is not a number");
    if (event.functionName.empty()) throw std::invalid_argument("AnimationClip.AddEvent: the function name is empty");
    // Finds the first event that is strictly later: adding 0.5 to events at 0, 0.5 and 1 puts it
    // between 0.5 and 1.
    auto at = std::upper_bound(events_.begin(), events_.end(), event.time,
                               [](float t, const AnimationEvent& e) { return t < e.time; });
    events_.insert(at, event);
}

} // namespace Engine
