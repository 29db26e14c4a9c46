#pragma once
// Animation clips: keyframed curves of a model's nodes, in engine space.
//
// A curve animates one property of one node, named by its path below the
// clip's root ("" is the root itself, "Body/Head" a descendant): translation,
// rotation (x, y, z, w) or scale (3 or 4 floats per key), or the morph-target
// "weights" of the node's mesh (one float per target). Keys interpolate
// LINEAR (rotations spherically), STEP (hold the key), or CUBICSPLINE, whose
// keys each carry an in-tangent, the value and an out-tangent. Before the
// first key a curve holds the first value, after the last the last value.
#include "engine/core/Object.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

class ModelAnimation;

// A function name and parameters at a time of a clip (AnimationEvent.h).
struct AnimationEvent {
    float time = 0;
    std::string functionName;
    std::string stringParameter;
    float floatParameter = 0;
    int intParameter = 0;
};

// What happens past the end of a clip. Default defers to the clip's mode
// (which, left at Default, is Once).
enum class WrapMode { Default = 0, Once = 1, Loop = 2, PingPong = 4, ClampForever = 8 };

namespace Anim {

enum class Property : unsigned char { Translation, Rotation, Scale, Weights };
enum class Interpolation : unsigned char { Linear, Step, CubicSpline };

struct Curve {
    std::string path;
    Property property = Property::Translation;
    Interpolation interpolation = Interpolation::Linear;
    int width = 3;             // floats per value
    std::vector<float> times;  // ascending, seconds
    std::vector<float> values; // width per key; CUBICSPLINE: 3 x width per key (in, value, out)
};

// Immutable once made; shared by every clip object made from the same source.
struct ClipData {
    std::string name;
    float length = 0; // seconds: the last key of any curve
    std::vector<Curve> curves;
};

// Writes the curve's value at `time` into out[0 .. width). `hint` is the key
// found last time (any value is safe); sequential times then cost no search.
void Evaluate(const Curve& curve, float time, float* out, unsigned& hint);

// The time inside a clip of `length` seconds after playing `time` seconds.
float WrapTime(float time, float length, WrapMode mode);

} // namespace Anim

class AnimationClip final : public Object {
public:
    AnimationClip(std::string name, std::shared_ptr<const Anim::ClipData> data);
    // A clip of a model's glTF animation. Curves that cannot be played (no
    // keys, keys out of order, a value count that does not fit, an unknown
    // property) are left out with one warning each, naming the clip. The
    // checked keyframes are made once per animation and shared.
    static std::unique_ptr<AnimationClip> FromModel(const ModelAnimation& animation);

    float length() const { return data_->length; }
    // Frames per second of the authored keys (glTF has none: 30 by convention).
    float frameRate() const { return 30; }
    bool empty() const { return data_->curves.empty(); }
    WrapMode wrapMode = WrapMode::Default;
    const std::shared_ptr<const Anim::ClipData>& data() const { return data_; }

    // This clip object's events, by time (one added at a time already taken
    // goes after those). A time that is not a number or a function name that
    // is empty raises.
    void AddEvent(const AnimationEvent& event);
    const std::vector<AnimationEvent>& events() const { return events_; }

private:
    std::shared_ptr<const Anim::ClipData> data_;
    std::vector<AnimationEvent> events_;
};

} // namespace Engine
