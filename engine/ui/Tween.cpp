/*
 * Eases, the tweener and the list that runs it. GTween::To puts a tweener in the shared list,
 * which owns it while it runs, and GTween::Update steps each one per frame: Step adds up time,
 * Evaluate turns it into an eased value, Apply writes that to the target and calls back, and
 * Complete ends it. Ending only sets killed_; the entry leaves the list in the sweep after the
 * walk. Targets are held weakly, so a tween never keeps its object alive and ends quietly once the
 * object is disposed.
 */
#include "engine/ui/Tween.h"

#include "engine/base/Debug.h"
#include "engine/core/Time.h"

#include <array>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace Engine::UI {

// ---- eases ----

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// Virtual-clock frames add up in binary fractions; an end within this counts as reached.
constexpr double kEpsilon = 1e-6;

float PowIn(float t, float n) { return std::pow(t, n); }
float PowOut(float t, float n) { return 1 - std::pow(1 - t, n); }
// Two mirrored halves that meet at 0.5: with n = 2, t = 0.25 gives 0.125 and t = 0.75 gives 0.875.
float PowInOut(float t, float n) {
    return t < 0.5f ? std::pow(2.0f, n - 1) * std::pow(t, n) : 1 - std::pow(-2 * t + 2, n) / 2;
}

// Four parabolas of the same steepness that join at 1. The second spans 1/2.75 to 2/2.75 and dips
// to 0.75 midway; the later dips reach 0.9375 and 0.984375.
float BounceOut(float t) {
    constexpr float n1 = 7.5625f, d1 = 2.75f;
    if (t < 1 / d1) return n1 * t * t;
    if (t < 2 / d1) return t -= 1.5f / d1, n1 * t * t + 0.75f;
    if (t < 2.5f / d1) return t -= 2.25f / d1, n1 * t * t + 0.9375f;
    return t -= 2.625f / d1, n1 * t * t + 0.984375f;
}

// Sets how far the Back eases overshoot: BackIn falls to about -0.1 near t = 0.42 before it rises.
constexpr float kBack = 1.70158f;

float Elastic(EaseType type, float t) {
    // The ends are pinned because the formulas miss them slightly: ElasticOut would finish near
    // 1.0005.
    if (t <= 0 || t >= 1) return t <= 0 ? 0.0f : 1.0f;
    constexpr float c4 = 2 * kPi / 3, c5 = 2 * kPi / 4.5f;
    switch (type) {
    case EaseType::ElasticIn: return -std::pow(2.0f, 10 * t - 10) * std::sin((t * 10 - 10.75f) * c4);
    case EaseType::ElasticOut: return std::pow(2.0f, -10 * t) * std::sin((t * 10 - 0.75f) * c4) + 1;
    default:
        return t < 0.5f ? -(std::pow(2.0f, 20 * t - 10) * std::sin((20 * t - 11.125f) * c5)) / 2
                        : std::pow(2.0f, -20 * t + 10) * std::sin((20 * t - 11.125f) * c5) / 2 + 1;
    }
}

float Expo(EaseType type, float t) {
    // Pinned as well: ExpoIn would otherwise start at 2^-10, about 0.001, instead of 0.
    if (t <= 0 || t >= 1) return t <= 0 ? 0.0f : 1.0f;
    switch (type) {
    case EaseType::ExpoIn: return std::pow(2.0f, 10 * t - 10);
    case EaseType::ExpoOut: return 1 - std::pow(2.0f, -10 * t);
    default: return t < 0.5f ? std::pow(2.0f, 20 * t - 10) / 2 : (2 - std::pow(2.0f, -20 * t + 10)) / 2;
    }
}

} // namespace

std::span<const std::pair<const char*, EaseType>> EaseNames() {
    // Static, so the returned span stays valid. The count must match the list: a larger one would
    // leave null names for ParseEase to compare against.
    static const std::array<std::pair<const char*, EaseType>, 31> names = {{
        {"Linear", EaseType::Linear},
        {"SineIn", EaseType::SineIn},
        {"SineOut", EaseType::SineOut},
        {"SineInOut", EaseType::SineInOut},
        {"QuadIn", EaseType::QuadIn},
        {"QuadOut", EaseType::QuadOut},
        {"QuadInOut", EaseType::QuadInOut},
        {"CubicIn", EaseType::CubicIn},
        {"CubicOut", EaseType::CubicOut},
        {"CubicInOut", EaseType::CubicInOut},
        {"QuartIn", EaseType::QuartIn},
        {"QuartOut", EaseType::QuartOut},
        {"QuartInOut", EaseType::QuartInOut},
        {"QuintIn", EaseType::QuintIn},
        {"QuintOut", EaseType::QuintOut},
        {"QuintInOut", EaseType::QuintInOut},
        {"ExpoIn", EaseType::ExpoIn},
        {"ExpoOut", EaseType::ExpoOut},
        {"ExpoInOut", EaseType::ExpoInOut},
        {"CircIn", EaseType::CircIn},
        {"CircOut", EaseType::CircOut},
        {"CircInOut", EaseType::CircInOut},
        {"ElasticIn", EaseType::ElasticIn},
        {"ElasticOut", EaseType::ElasticOut},
        {"ElasticInOut", EaseType::ElasticInOut},
        {"BackIn", EaseType::BackIn},
        {"BackOut", EaseType::BackOut},
        {"BackInOut", EaseType::BackInOut},
        {"BounceIn", EaseType::BounceIn},
        {"BounceOut", EaseType::BounceOut},
        {"BounceInOut", EaseType::BounceInOut},
    }};
    return names;
}

// Input is held to 0..1, which also keeps the square roots of the Circ eases real. NaN is caught
// separately since clamp passes it through. Back and Elastic results may leave 0..1, so callers
// must accept values beyond their end points.
float Ease(EaseType type, float t) {
    t = std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
    constexpr float c2 = kBack * 1.525f, c3 = kBack + 1;
    switch (type) {
    case EaseType::Linear: return t;
    case EaseType::SineIn: return 1 - std::cos(t * kPi / 2);
    case EaseType::SineOut: return std::sin(t * kPi / 2);
    case EaseType::SineInOut: return -(std::cos(kPi * t) - 1) / 2;
    case EaseType::QuadIn: return PowIn(t, 2);
    case EaseType::QuadOut: return PowOut(t, 2);
    case EaseType::QuadInOut: return PowInOut(t, 2);
    case EaseType::CubicIn: return PowIn(t, 3);
    case EaseType::CubicOut: return PowOut(t, 3);
    case EaseType::CubicInOut: return PowInOut(t, 3);
    case EaseType::QuartIn: return PowIn(t, 4);
    case EaseType::QuartOut: return PowOut(t, 4);
    case EaseType::QuartInOut: return PowInOut(t, 4);
    case EaseType::QuintIn: return PowIn(t, 5);
    case EaseType::QuintOut: return PowOut(t, 5);
    case EaseType::QuintInOut: return PowInOut(t, 5);
    case EaseType::ExpoIn:
    case EaseType::ExpoOut:
    case EaseType::ExpoInOut: return Expo(type, t);
    case EaseType::CircIn: return 1 - std::sqrt(1 - t * t);
    case EaseType::CircOut: return std::sqrt(1 - (t - 1) * (t - 1));
    case EaseType::CircInOut:
        return t < 0.5f ? (1 - std::sqrt(1 - 4 * t * t)) / 2 : (std::sqrt(1 - std::pow(-2 * t + 2, 2.0f)) + 1) / 2;
    case EaseType::ElasticIn:
    case EaseType::ElasticOut:
    case EaseType::ElasticInOut: return Elastic(type, t);
    case EaseType::BackIn: return c3 * t * t * t - kBack * t * t;
    case EaseType::BackOut: return 1 + c3 * std::pow(t - 1, 3.0f) + kBack * std::pow(t - 1, 2.0f);
    case EaseType::BackInOut:
        return t < 0.5f ? (std::pow(2 * t, 2.0f) * ((c2 + 1) * 2 * t - c2)) / 2
                        : (std::pow(2 * t - 2, 2.0f) * ((c2 + 1) * (t * 2 - 2) + c2) + 2) / 2;
    case EaseType::BounceIn: return 1 - BounceOut(1 - t);
    case EaseType::BounceOut: return BounceOut(t);
    // Each half runs a full bounce at double speed: t = 0.25 reads BounceOut(0.5) = 0.765625 and
    // gives about 0.117.
    case EaseType::BounceInOut: return t < 0.5f ? (1 - BounceOut(1 - 2 * t)) / 2 : (1 + BounceOut(2 * t - 1)) / 2;
    }
    return t;
}

// Names match exactly, case included; on failure `out` keeps its value.
bool ParseEase(std::string_view name, EaseType& out) {
    for (auto& [n, type] : EaseNames())
        if (name == n) return out = type, true;
    return false;
}

// ---- tweener ----

namespace {

float Finite(float v, float fallback = 0) { return std::isfinite(v) ? v : fallback; }

} // namespace

// Infinity and NaN become 0 here and in SetDuration; max alone would let infinity through and the
// tween would never end.
GTweener& GTweener::SetDelay(float seconds) { return delay_ = std::max(0.0f, Finite(seconds)), *this; }
GTweener& GTweener::SetDuration(float seconds) { return duration_ = std::max(0.0f, Finite(seconds)), *this; }
GTweener& GTweener::SetEase(EaseType type) { return ease_ = type, *this; }
// Counts the extra cycles, so 2 plays three times. Any negative count means forever.
GTweener& GTweener::SetRepeat(int times, bool yoyo) { return repeat_ = std::max(-1, times), yoyo_ = yoyo, *this; }
// 0 holds the tween still without pausing it; a scale that is not finite becomes 1.
GTweener& GTweener::SetTimeScale(float scale) { return timeScale_ = std::max(0.0f, Finite(scale, 1)), *this; }
GTweener& GTweener::SetIgnoreEngineTimeScale(bool ignore) { return ignoreTimeScale_ = ignore, *this; }
GTweener& GTweener::SetPaused(bool paused) { return paused_ = paused, *this; }
GTweener& GTweener::SetUserData(std::any data) { return userData_ = std::move(data), *this; }
GTweener& GTweener::OnStart(Callback fn) { return onStart_ = std::move(fn), *this; }
GTweener& GTweener::OnUpdate(Callback fn) { return onUpdate_ = std::move(fn), *this; }
GTweener& GTweener::OnComplete(Callback fn) { return onComplete_ = std::move(fn), *this; }
GTweener& GTweener::SetApply(std::function<void(UIObject&, const TweenValue&)> apply) {
    return apply_ = std::move(apply), *this;
}

GTweener& GTweener::SetTarget(UIObject* target) {
    // Remembered apart from the weak pointer, so a target that went can be told from a tween that
    // never had one.
    hasTarget_ = target != nullptr;
    target_ = target ? target->weak_from_this() : std::weak_ptr<UIObject>();
    return *this;
}

// A disposed object counts as gone even while something still owns it. The raw pointer does not
// keep the object alive; Step holds its own reference for that.
UIObject* GTweener::target() const {
    auto t = target_.lock();
    return t && !t->isDisposed() ? t.get() : nullptr;
}

void GTweener::Call(const Callback& member) {
    if (!member) return;
    auto self = shared_from_this(); // the callback may drop the last other reference
    Callback fn = member;           // and may replace or release the member it runs from
    CallLogged([&] { fn(*this); });
}

void GTweener::ReleaseCallbacks() {
    // A script's callback often holds the tweener itself; letting go breaks the cycle.
    onStart_ = onUpdate_ = onComplete_ = nullptr;
    apply_ = nullptr;
}

// Sets the ratio, value and delta for `t` seconds after the delay, without calling anything. With
// duration 2, one repeat and yoyo, t = 2.5 is in cycle 1 at ratio 0.25 and runs backwards, so the
// ease is read at 0.75.
void GTweener::Evaluate(double t) {
    TweenValue before = value_;
    bool reversed = false;
    // Handled apart to avoid dividing by zero; the time does not matter and the tween is at its
    // end at once.
    if (duration_ <= 0) {
        ratio_ = 1;
        reversed = yoyo_ && repeat_ > 0 && repeat_ % 2 == 1;
    } else {
        double total = repeat_ < 0 ? -1 : double(duration_) * (repeat_ + 1);
        // Without this branch the exact end would count as the start of another cycle: duration 1
        // at t = 1 would give ratio 0.
        if (total >= 0 && t + kEpsilon >= total) {
            // The last cycle's end: the end value, or the start after an odd yoyo.
            ratio_ = 1;
            reversed = yoyo_ && repeat_ % 2 == 1;
        } else {
            double cycles = std::floor((t + kEpsilon) / duration_);
            // The tolerance can round up into a cycle that is not quite reached, leaving a
            // slightly negative remainder; the clamp makes it 0.
            ratio_ = float(std::clamp((t - cycles * duration_) / duration_, 0.0, 1.0));
            reversed = yoyo_ && int64_t(cycles) % 2 == 1;
        }
    }
    // Time is reversed before easing, so the way back retraces the same curve.
    float e = Ease(ease_, reversed ? 1 - ratio_ : ratio_);
    value_ = {start_.x + (end_.x - start_.x) * e, start_.y + (end_.y - start_.y) * e,
              start_.z + (end_.z - start_.z) * e, start_.w + (end_.w - start_.w) * e};
    delta_ = {value_.x - before.x, value_.y - before.y, value_.z - before.z, value_.w - before.w};
}

// The target is written before onUpdate runs, so the callback sees the object already moved.
void GTweener::Apply() {
    if (apply_)
        if (UIObject* t = target()) {
            // A copy, since applying may replace or release the stored function while it runs.
            auto apply = apply_;
            CallLogged([&] { apply(*t, value_); });
        }
    Call(onUpdate_);
}

void GTweener::Complete() {
    // Both flags are set before the callback, so a Kill from inside it does nothing.
    completed_ = killed_ = true;
    Call(onComplete_);
}

void GTweener::Step(float realDt, float gameDt) {
    if (killed_) return;
    auto hold = target_.lock();    // callbacks may drop the object's last other owner
    if (hasTarget_ && !target()) { // the object went: end without touching it
        killed_ = true;
        return;
    }
    if (paused_) return;
    // The delay counts in scaled time too: a delay of 1 s at time scale 2 passes in half a second.
    elapsed_ += double(ignoreTimeScale_ ? realDt : gameDt) * timeScale_;
    // Nothing is written during the delay, so the object keeps its own value until the tween
    // starts.
    if (elapsed_ + kEpsilon < delay_) return;
    if (!started_) {
        started_ = true;
        Call(onStart_);
        // Killed by its own onStart, the tween ends without having touched the target.
        if (killed_) return;
    }
    double t = std::max(0.0, elapsed_ - delay_);
    Evaluate(t);
    Apply();
    if (killed_) return;
    // Worked out after the callbacks, so a duration or repeat count they changed already counts.
    // Duration 0.5 with 2 repeats ends at 1.5 s.
    bool ended = duration_ <= 0 || (repeat_ >= 0 && t + kEpsilon >= double(duration_) * (repeat_ + 1));
    if (ended) Complete();
}

// Without `complete` the target stays where it is and no callback runs. With it, the final value
// is applied, then onUpdate and onComplete run, even if the delay has not passed.
void GTweener::Kill(bool complete) {
    if (killed_) return;
    if (!complete) {
        killed_ = true;
        return;
    }
    killed_ = true; // set first: callbacks see it ended and cannot kill it twice
    if (hasTarget_ && !target()) return;
    // A tween that repeats forever completes at the end of a cycle.
    double total = double(duration_) * (repeat_ < 0 ? 1 : repeat_ + 1);
    int keep = repeat_;
    // Evaluate must see a finite count to take its end branch; with -1 the end of the cycle would
    // read as the next one's start. Restored before any callback can look at it.
    if (repeat_ < 0) repeat_ = 0;
    Evaluate(total);
    repeat_ = keep;
    Apply();
    Complete();
}

// ---- registry ----

namespace {

std::vector<std::shared_ptr<GTweener>>& Running() {
    static std::vector<std::shared_ptr<GTweener>> list;
    return list;
}

} // namespace

// The list keeps the tween running even if the caller drops the result. The value is preset to the
// start, so reading it before the first step gives a sensible answer.
std::shared_ptr<GTweener> GTween::To(const TweenValue& start, const TweenValue& end, float duration) {
    auto t = std::make_shared<GTweener>();
    t->SetDuration(duration);
    t->start_ = start, t->end_ = end, t->value_ = start;
    Running().push_back(t);
    return t;
}

std::shared_ptr<GTweener> GTween::To(float start, float end, float duration) {
    return To(TweenValue{start, 0, 0, 0}, TweenValue{end, 0, 0, 0}, duration);
}

std::shared_ptr<GTweener> GTween::To(float sx, float sy, float ex, float ey, float duration) {
    return To(TweenValue{sx, sy, 0, 0}, TweenValue{ex, ey, 0, 0}, duration);
}

// An empty tween of zero length: its first step past the delay also completes it, so OnComplete is
// where the delayed work goes. Even a delay of 0 waits for an update.
std::shared_ptr<GTweener> GTween::DelayedCall(float delay) {
    auto t = To(TweenValue{}, TweenValue{}, 0);
    t->SetDelay(delay);
    return t;
}

bool GTween::IsTweening(const UIObject* target) { return GetTween(target) != nullptr; }

// Returns the oldest match. Ended tweens stay listed until the sweep, so they are skipped here.
std::shared_ptr<GTweener> GTween::GetTween(const UIObject* target) {
    if (!target) return nullptr;
    for (auto& t : Running())
        if (!t->killed_ && t->hasTarget_ && t->target() == target) return t;
    return nullptr;
}

void GTween::Kill(const UIObject* target, bool complete) {
    if (!target) return;
    auto list = Running(); // completing calls back, which may add tweens
    for (auto& t : list)
        if (!t->killed_ && t->hasTarget_ && t->target() == target) t->Kill(complete);
}

void GTween::Update() {
    float real = Time::unscaledDeltaTime(), game = Time::deltaTime();
    auto& list = Running();
    // By index, re-reading the length: callbacks may add tweens (they start
    // next step) or clear the list.
    size_t n = list.size();
    for (size_t i = 0; i < n && i < list.size(); ++i) {
        // A copy of the pointer, because a callback that adds tweens may move the list's storage
        // and one that clears it drops the list's reference.
        auto t = list[i];
        t->Step(real, game);
    }
    // Removed only after the walk, so indexes hold during it. A tween killed by a later one's
    // callback goes in this same sweep.
    std::erase_if(list, [](const std::shared_ptr<GTweener>& t) {
        if (t->killed_) t->ReleaseCallbacks();
        return t->killed_;
    });
}

int GTween::runningCount() {
    int n = 0;
    for (auto& t : Running()) n += t->killed_ ? 0 : 1;
    return n;
}

void GTween::Clear() {
    // The list is emptied before callbacks are released: destroying what they captured may run
    // code that comes back to the list.
    auto gone = std::exchange(Running(), {});
    for (auto& t : gone) t->killed_ = true, t->ReleaseCallbacks();
}

// ---- object shortcuts ----

namespace {

// `from` is read when the shortcut is called, not when a delay ends, so changes to the property
// during the delay are overwritten. The object must be owned by a shared_ptr, otherwise the weak
// target is empty and the tween ends on its first step. The apply functions capture nothing and
// get the live target passed in.
std::shared_ptr<GTweener> On(UIObject& o, TweenValue from, TweenValue to, float duration,
                             void (*apply)(UIObject&, const TweenValue&)) {
    auto t = GTween::To(from, to, duration);
    t->SetTarget(&o).SetApply(apply);
    return t;
}

} // namespace

std::shared_ptr<GTweener> TweenMove(UIObject& o, float x, float y, float duration) {
    return On(o, {o.x, o.y}, {x, y}, duration, [](UIObject& t, const TweenValue& v) { t.SetXY(v.x, v.y); });
}
std::shared_ptr<GTweener> TweenMoveX(UIObject& o, float x, float duration) {
    return On(o, {o.x}, {x}, duration, [](UIObject& t, const TweenValue& v) { t.x = v.x; });
}
// Single values travel in the x component whatever property they drive, so y is written from v.x.
std::shared_ptr<GTweener> TweenMoveY(UIObject& o, float y, float duration) {
    return On(o, {o.y}, {y}, duration, [](UIObject& t, const TweenValue& v) { t.y = v.x; });
}
std::shared_ptr<GTweener> TweenScale(UIObject& o, float sx, float sy, float duration) {
    return On(o, {o.scaleX, o.scaleY}, {sx, sy}, duration,
              [](UIObject& t, const TweenValue& v) { t.scaleX = v.x, t.scaleY = v.y; });
}
std::shared_ptr<GTweener> TweenScaleX(UIObject& o, float sx, float duration) {
    return On(o, {o.scaleX}, {sx}, duration, [](UIObject& t, const TweenValue& v) { t.scaleX = v.x; });
}
std::shared_ptr<GTweener> TweenScaleY(UIObject& o, float sy, float duration) {
    return On(o, {o.scaleY}, {sy}, duration, [](UIObject& t, const TweenValue& v) { t.scaleY = v.x; });
}
// Goes through SetSize, as TweenMove goes through SetXY, while the single-axis and scale shortcuts
// write the fields directly.
std::shared_ptr<GTweener> TweenResize(UIObject& o, float w, float h, float duration) {
    return On(o, {o.width, o.height}, {w, h}, duration, [](UIObject& t, const TweenValue& v) { t.SetSize(v.x, v.y); });
}
std::shared_ptr<GTweener> TweenFade(UIObject& o, float alpha, float duration) {
    return On(o, {o.alpha}, {alpha}, duration, [](UIObject& t, const TweenValue& v) { t.alpha = v.x; });
}
std::shared_ptr<GTweener> TweenRotate(UIObject& o, float rotation, float duration) {
    return On(o, {o.rotation}, {rotation}, duration, [](UIObject& t, const TweenValue& v) { t.rotation = v.x; });
}

} // namespace Engine::UI
