#pragma once
// Tweens: values that run from a start to an end over a duration, driven by
// the UI frame (the timer step) in game time: the engine's time scale slows
// or stops them unless a tween ignores it.
//
//   auto t = GTween::To(0, 1, 0.5f);
//   t->SetEase(EaseType::QuadOut).SetDelay(0.2f).OnUpdate([](GTweener& t) { Use(t.value().x); });
//   TweenFade(*obj, 0, 0.3f); // the object shortcuts write the object each frame
//
// A tweener lives until it completes or is killed; code may hold it longer
// (it then reads as killed and does nothing). A tween with a target ends,
// without a callback and without touching it, once the target is disposed.
// Callbacks run guarded: an exception is logged, an OnUpdate that throws
// leaves the tween running, an OnComplete that throws leaves it ended.
#include "engine/ui/UIObjects.h"

#include <any>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

namespace Engine::UI {

enum class EaseType {
    Linear,
    SineIn,
    SineOut,
    SineInOut,
    QuadIn,
    QuadOut,
    QuadInOut,
    CubicIn,
    CubicOut,
    CubicInOut,
    QuartIn,
    QuartOut,
    QuartInOut,
    QuintIn,
    QuintOut,
    QuintInOut,
    ExpoIn,
    ExpoOut,
    ExpoInOut,
    CircIn,
    CircOut,
    CircInOut,
    ElasticIn,
    ElasticOut,
    ElasticInOut,
    BackIn,
    BackOut,
    BackInOut,
    BounceIn,
    BounceOut,
    BounceInOut,
};

// The eased share of the way at time share t (clamped to 0..1); 0 gives 0 and
// 1 gives 1 for every ease (Back and Elastic overshoot in between).
float Ease(EaseType type, float t);
// "QuadOut", ... as the enumeration names them; false when unknown.
bool ParseEase(std::string_view name, EaseType& out);
// Every ease type with the name packages and scripts use for it.
std::span<const std::pair<const char*, EaseType>> EaseNames();

// Up to four channels: a number uses x, a 2D vector x and y, a colour all four (r, g, b, a).
struct TweenValue {
    float x = 0, y = 0, z = 0, w = 0;
};

class GTweener : public std::enable_shared_from_this<GTweener> {
public:
    using Callback = std::function<void(GTweener&)>;

    GTweener& SetDelay(float seconds);
    GTweener& SetDuration(float seconds);
    GTweener& SetEase(EaseType type);
    // Plays `times` more cycles after the first (-1: forever); with yoyo every
    // other cycle runs back from the end to the start.
    GTweener& SetRepeat(int times, bool yoyo = false);
    // Its own speed on top of the engine's (negative counts as 0).
    GTweener& SetTimeScale(float scale);
    // Real time instead of game time: runs while the game is slowed or stopped.
    GTweener& SetIgnoreEngineTimeScale(bool ignore);
    GTweener& SetPaused(bool paused);
    // Ties the tween to an object: GTween::Kill/IsTweening/GetTween find it by
    // the object, and it ends once the object is disposed.
    GTweener& SetTarget(UIObject* target);
    GTweener& SetUserData(std::any data);
    GTweener& OnStart(Callback fn);
    GTweener& OnUpdate(Callback fn);
    GTweener& OnComplete(Callback fn);
    // What the object shortcuts write into their target each frame (before OnUpdate).
    GTweener& SetApply(std::function<void(UIObject&, const TweenValue&)> apply);

    const TweenValue& value() const { return value_; }
    const TweenValue& startValue() const { return start_; }
    const TweenValue& endValue() const { return end_; }
    // The change in value since the previous frame.
    const TweenValue& deltaValue() const { return delta_; }
    float delay() const { return delay_; }
    float duration() const { return duration_; }
    int repeat() const { return repeat_; }
    // Seconds since the delay ended (every cycle together).
    float elapsedTime() const { return float(std::max(0.0, elapsed_ - delay_)); }
    // The share of the current cycle before easing (0..1).
    float normalizedTime() const { return ratio_; }
    bool paused() const { return paused_; }
    bool completed() const { return completed_; }
    // Ended: completed or killed.
    bool killed() const { return killed_; }
    UIObject* target() const;
    const std::any& userData() const { return userData_; }

    // Ends it; with `complete` it first takes its end value and calls OnComplete.
    void Kill(bool complete = false);

private:
    friend class GTween;
    void Step(float realDt, float gameDt);
    void Evaluate(double t);
    void Apply();
    void Call(const Callback& fn);
    void Complete();
    void ReleaseCallbacks();

    TweenValue start_, end_, value_, delta_;
    float delay_ = 0, duration_ = 0, timeScale_ = 1, ratio_ = 0;
    int repeat_ = 0;
    bool yoyo_ = false, ignoreTimeScale_ = false, paused_ = false;
    bool started_ = false, completed_ = false, killed_ = false;
    EaseType ease_ = EaseType::QuadOut;
    double elapsed_ = 0;
    bool hasTarget_ = false;
    std::weak_ptr<UIObject> target_;
    std::any userData_;
    Callback onStart_, onUpdate_, onComplete_;
    std::function<void(UIObject&, const TweenValue&)> apply_;
};

class GTween {
public:
    // A new running tween (the default ease is QuadOut).
    static std::shared_ptr<GTweener> To(float start, float end, float duration);
    static std::shared_ptr<GTweener> To(float sx, float sy, float ex, float ey, float duration);
    static std::shared_ptr<GTweener> To(const TweenValue& start, const TweenValue& end, float duration);
    // Calls OnComplete after `delay` seconds.
    static std::shared_ptr<GTweener> DelayedCall(float delay);

    static bool IsTweening(const UIObject* target);
    // The first running tween of a target, or null.
    static std::shared_ptr<GTweener> GetTween(const UIObject* target);
    // Ends every tween of a target (completing them when asked).
    static void Kill(const UIObject* target, bool complete = false);

    // The per-frame step (Engine::UI::Install hooks it after the timers).
    // Tweens made meanwhile start at the next step.
    static void Update();
    static int runningCount();
    static void Clear();
};

// Object shortcuts: from where the object is now to the end, over `duration`
// seconds, with the object as target. Rotation is in degrees.
std::shared_ptr<GTweener> TweenMove(UIObject& o, float x, float y, float duration);
std::shared_ptr<GTweener> TweenMoveX(UIObject& o, float x, float duration);
std::shared_ptr<GTweener> TweenMoveY(UIObject& o, float y, float duration);
std::shared_ptr<GTweener> TweenScale(UIObject& o, float sx, float sy, float duration);
std::shared_ptr<GTweener> TweenScaleX(UIObject& o, float sx, float duration);
std::shared_ptr<GTweener> TweenScaleY(UIObject& o, float sy, float duration);
std::shared_ptr<GTweener> TweenResize(UIObject& o, float w, float h, float duration);
std::shared_ptr<GTweener> TweenFade(UIObject& o, float alpha, float duration);
std::shared_ptr<GTweener> TweenRotate(UIObject& o, float rotation, float duration);

} // namespace Engine::UI
