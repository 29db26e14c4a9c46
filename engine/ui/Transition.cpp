/*
 * Plays a component's timed property changes with a single linear tween whose value is the number
 * of seconds into the cycle. Play ends an earlier play, then StartCycle looks up the targets and
 * builds that tween; each update reaches Advance, which hands the items that are due to ApplyItem.
 * When the tween completes, CycleEnded finishes every item and either starts another cycle or
 * calls back. Listeners may stop or replay the transition in the middle of this, so playId_
 * changes with each cycle and stop, and loops compare it before going on.
 */
#include "engine/ui/Transition.h"

#include "engine/base/Debug.h"
#include "engine/ui/Controller.h"

#include <algorithm>
#include <cmath>

namespace Engine::UI {

namespace {

// Pairs with Write: both must map an action to the same fields, since an item without a start
// value begins from what this reads.
TweenValue Current(const UIObject& o, TransitionAction a) {
    switch (a) {
    case TransitionAction::XY: return {o.x, o.y};
    case TransitionAction::Size: return {o.width, o.height};
    case TransitionAction::Scale: return {o.scaleX, o.scaleY};
    case TransitionAction::Alpha: return {o.alpha};
    case TransitionAction::Rotation: return {o.rotation};
    default: return {};
    }
}

void Write(UIObject& o, TransitionAction a, const TweenValue& v) {
    switch (a) {
    case TransitionAction::XY: o.SetXY(v.x, v.y); break;
    case TransitionAction::Size: o.SetSize(v.x, v.y); break;
    case TransitionAction::Scale: o.scaleX = v.x, o.scaleY = v.y; break;
    case TransitionAction::Alpha: o.alpha = v.x; break;
    case TransitionAction::Rotation: o.rotation = v.x; break;
    default: break;
    }
}

} // namespace

float Transition::totalDuration() const {
    float end = 0;
    for (auto& i : items) end = std::max(end, i.time + i.duration);
    return end;
}

void Transition::Play(int times, float delay, std::function<void()> onComplete) {
    if (!owner_ || owner_->isDisposed()) {
        Debug::LogWarning("Transition.Play: '" + name + "' belongs to no component on stage any more");
        return;
    }
    Stop(false, false);
    if (times == 0) times = 1;
    // Counts the cycles after the first, so 3 plays store 2; any negative count becomes -1.
    remaining_ = times < 0 ? -1 : times - 1;
    onComplete_ = std::move(onComplete);
    playing_ = true;
    StartCycle(std::isfinite(delay) ? std::max(0.0f, delay) : 0.0f);
}

void Transition::StartCycle(float delay) {
    ++playId_;
    // Fresh runs put every item back to waiting, so on a repeat an item without a start value
    // reads the property again, as the last cycle left it.
    runs_.assign(items.size(), Run{});
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string& path = items[i].target;
        runs_[i].target = path.empty() ? static_cast<UIObject*>(owner_) : owner_->GetChildByPath(path);
    }
    float total = totalDuration();
    driver_ = GTween::To(0, total, total);
    driver_->SetEase(EaseType::Linear)
        .SetDelay(delay)
        .SetTarget(owner_)
        .SetTimeScale(timeScale)
        .SetIgnoreEngineTimeScale(ignoreEngineTimeScale);
    // The driver's value is the time into the play. The tweener holds these
    // callbacks and the transition holds the tweener; the component's
    // disposal stops it before the transition could go.
    driver_->OnUpdate([this](GTweener& t) { Advance(t.value().x); });
    driver_->OnComplete([this](GTweener&) { CycleEnded(); });
}

void Transition::Advance(float t) {
    const int id = playId_;
    // In list order, so of two items on one property the later one wins.
    for (size_t i = 0; i < items.size() && i < runs_.size(); ++i) {
        Run& run = runs_[i];
        if (run.state == 2 || t + 1e-6f < items[i].time) continue;
        ApplyItem(items[i], run, t);
        if (!playing_ || id != playId_) return; // a page's listener stopped it or played it anew
    }
}

void Transition::ApplyItem(const TransitionItem& item, Run& run, float t) {
    UIObject* o = run.target.Get();
    if (!o) { // the target went: nothing to change
        run.state = 2;
        return;
    }
    if (item.action == TransitionAction::Visible || item.action == TransitionAction::Controller) {
        // Done before the change is made: a page listener may replay the transition and reset the
        // runs, so this one is not touched afterwards.
        run.state = 2;
        if (item.action == TransitionAction::Visible) {
            o->visible = item.visible;
            return;
        }
        auto* comp = dynamic_cast<UIComponent*>(o);
        Controller* c = comp ? comp->GetController(item.controller) : nullptr;
        if (!c) c = owner_->GetController(item.controller);
        if (!c)
            Debug::LogWarning("Transition " + name + ": no controller '" + item.controller + "'");
        else if (!c->SetSelectedPage(item.page))
            Debug::LogWarning("Transition " + name + ": controller '" + item.controller + "' has no page '" +
                              item.page + "'");
        return;
    }
    if (run.state == 0) {
        run.state = 1;
        run.from = item.hasFrom ? item.from : Current(*o, item.action);
    }
    // An item at 0.5 s lasting 2 s has share 0.25 at t = 1, which QuadOut turns into 0.4375.
    // Without a duration it jumps to its end.
    float share = item.duration > 0 ? std::clamp((t - item.time) / item.duration, 0.0f, 1.0f) : 1.0f;
    if (share >= 1 - 1e-6f) share = 1, run.state = 2;
    float e = Ease(item.ease, share);
    const TweenValue& a = run.from;
    const TweenValue& b = item.to;
    Write(*o, item.action, {a.x + (b.x - a.x) * e, a.y + (b.y - a.y) * e});
}

void Transition::CycleEnded() {
    const int id = playId_;
    Advance(totalDuration() + 1); // every item reaches its end, whatever the frame's step
    if (!playing_ || id != playId_) return;
    if (remaining_ != 0) {
        if (remaining_ > 0) --remaining_;
        // The delay applies to the first cycle only.
        StartCycle(0);
        return;
    }
    playing_ = false;
    driver_.reset();
    // Moved out first, because the callback may call Play and store a new one.
    auto done = std::move(onComplete_);
    onComplete_ = nullptr;
    if (done) CallLogged(done);
}

void Transition::Stop(bool setToComplete, bool processCallback) {
    if (!playing_) return;
    if (driver_) driver_->Kill(false);
    driver_.reset();
    const int id = ++playId_;
    // playing_ is still true here, since Advance gives up after one item once it is false.
    if (setToComplete && owner_ && !owner_->isDisposed()) Advance(totalDuration() + 1);
    if (id != playId_) return; // a page's listener stopped it or played it anew meanwhile
    playing_ = false;
    auto done = std::move(onComplete_);
    onComplete_ = nullptr;
    if (processCallback && done) CallLogged(done);
}

} // namespace Engine::UI
