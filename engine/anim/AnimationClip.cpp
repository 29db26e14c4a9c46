#include "engine/anim/AnimationClip.h"

#include "engine/base/Debug.h"
#include "engine/content/AssetKinds.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace Engine {
namespace Anim {
namespace {

// The key k with times[k] <= time < times[k + 1]; the caller has checked that
// time lies strictly inside the keys.
unsigned FindKey(const std::vector<float>& times, float time, unsigned& hint) {
    const size_t n = times.size();
    for (unsigned k = hint; k < hint + 2 && size_t(k) + 1 < n; ++k)
        if (times[k] <= time && time < times[k + 1]) return hint = k;
    auto it = std::upper_bound(times.begin(), times.end(), time);
    hint = unsigned(it - times.begin()) - 1;
    return hint;
}

void Slerp(const float* a, const float* b, float s, float* out) {
    Quaternion qa(a[3], a[0], a[1], a[2]), qb(b[3], b[0], b[1], b[2]);
    Quaternion q = glm::slerp(qa, qb, s); // takes the shorter way round
    out[0] = q.x, out[1] = q.y, out[2] = q.z, out[3] = q.w;
}

// Hermite spline through keys k and k + 1 (in-tangent, value, out-tangent per key).
void Cubic(const Curve& c, unsigned k, float s, float td, float* out) {
    const size_t w = size_t(c.width), stride = 3 * w;
    const float* v0 = &c.values[k * stride + w];
    const float* b0 = &c.values[k * stride + 2 * w];
    const float* v1 = &c.values[(k + 1) * stride + w];
    const float* a1 = &c.values[(k + 1) * stride];
    const float s2 = s * s, s3 = s2 * s;
    const float h00 = 2 * s3 - 3 * s2 + 1, h10 = td * (s3 - 2 * s2 + s), h01 = -2 * s3 + 3 * s2, h11 = td * (s3 - s2);
    for (size_t i = 0; i < w; ++i) out[i] = h00 * v0[i] + h10 * b0[i] + h01 * v1[i] + h11 * a1[i];
}

void CopyKey(const Curve& c, size_t key, float* out) {
    const size_t w = size_t(c.width);
    const size_t at = c.interpolation == Interpolation::CubicSpline ? key * 3 * w + w : key * w;
    std::copy_n(&c.values[at], w, out);
}

} // namespace

void Evaluate(const Curve& c, float time, float* out, unsigned& hint) {
    const size_t n = c.times.size();
    // Written so a NaN time takes the first key.
    if (n == 1 || !(time > c.times[0])) return CopyKey(c, 0, out);
    if (!(time < c.times[n - 1])) return CopyKey(c, n - 1, out);
    const unsigned k = FindKey(c.times, time, hint);
    const float t0 = c.times[k], td = c.times[k + 1] - t0;
    const float s = td > 0 ? (time - t0) / td : 0;
    const size_t w = size_t(c.width);
    switch (c.interpolation) {
    case Interpolation::Step: return CopyKey(c, k, out);
    case Interpolation::CubicSpline: return Cubic(c, k, s, td, out);
    case Interpolation::Linear:
        if (c.property == Property::Rotation) return Slerp(&c.values[k * 4], &c.values[(k + 1) * 4], s, out);
        for (size_t i = 0; i < w; ++i)
            out[i] = c.values[k * w + i] + s * (c.values[(k + 1) * w + i] - c.values[k * w + i]);
        return;
    }
}

float WrapTime(float time, float length, WrapMode mode) {
    if (!(length > 0) || !std::isfinite(time)) return 0;
    if (mode == WrapMode::Loop) {
        float t = std::fmod(time, length);
        return t < 0 ? t + length : t;
    }
    if (mode == WrapMode::PingPong) {
        float t = std::fmod(time, 2 * length);
        if (t < 0) t += 2 * length;
        return t > length ? 2 * length - t : t;
    }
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
    for (size_t i = 0; i < ch.times.size(); ++i)
        if (!std::isfinite(ch.times[i]) || ch.times[i] < 0 || (i && ch.times[i] < ch.times[i - 1]))
            return "its key times are not ascending";
    for (float v : ch.values)
        if (!std::isfinite(v)) return "it has values that are not numbers";
    const size_t perKey = c.interpolation == Anim::Interpolation::CubicSpline ? 3 : 1;
    const size_t keys = ch.times.size() * perKey;
    size_t width = c.property == Anim::Property::Rotation  ? 4
                   : c.property == Anim::Property::Weights ? ch.values.size() / keys
                                                           : 3;
    if (width == 0 || ch.values.size() != keys * width) return "its value count does not fit its keys";
    c.width = int(width);
    return {};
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
        data->length = std::max(data->length, c.times.back());
        data->curves.push_back(std::move(c));
    }
    return data;
}

// Keyframes checked once per loaded animation, shared while any clip uses them.
std::shared_ptr<const Anim::ClipData> SharedData(const ModelAnimation& animation) {
    static std::map<int, std::weak_ptr<const Anim::ClipData>> cache;
    auto& slot = cache[animation.GetInstanceID()];
    if (auto live = slot.lock()) return live;
    std::erase_if(cache, [](const auto& entry) { return entry.second.expired(); });
    auto data = MakeData(animation);
    cache[animation.GetInstanceID()] = data;
    return data;
}

} // namespace

AnimationClip::AnimationClip(std::string name, std::shared_ptr<const Anim::ClipData> data)
    : Object(std::move(name)), data_(data ? std::move(data) : std::make_shared<const Anim::ClipData>()) {}

std::unique_ptr<AnimationClip> AnimationClip::FromModel(const ModelAnimation& animation) {
    return std::make_unique<AnimationClip>(animation.name(), SharedData(animation));
}

} // namespace Engine
