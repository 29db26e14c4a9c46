#pragma once
// A transition: a named, timed set of changes to a component and its
// children, from the package (a component's "transitions"; the format is in
// the README). Each item starts at its time and tweens one property of its
// target over its duration with its ease, or at its time shows or hides the
// target or selects a controller's page.
//
//   comp->GetTransition("show")->Play(1, 0, [] { Shown(); });
//
// Items without a start value take the property as it is when they start.
// Playing again while playing stops the earlier play where it is. Once the
// component is disposed a play ends without calling back.
#include "engine/ui/Tween.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Engine::UI {

enum class TransitionAction { XY, Size, Scale, Alpha, Rotation, Visible, Controller };

struct TransitionItem {
    float time = 0, duration = 0;
    EaseType ease = EaseType::QuadOut;
    TransitionAction action = TransitionAction::XY;
    std::string target; // child path from the component; empty: the component itself
    bool hasFrom = false;
    TweenValue from, to;
    bool visible = true;          // Visible
    std::string controller, page; // Controller
};

class Transition {
public:
    std::string name;
    std::vector<TransitionItem> items;

    // Plays `times` times (-1: until stopped) after `delay` seconds; onComplete
    // runs once the last play ended.
    void Play(int times = 1, float delay = 0, std::function<void()> onComplete = {});
    // Ends a play; with setToComplete every item takes its end state, with
    // processCallback the completion callback runs.
    void Stop(bool setToComplete = true, bool processCallback = false);
    bool playing() const { return playing_; }
    // When its last item ends.
    float totalDuration() const;
    // Real time instead of game time.
    bool ignoreEngineTimeScale = false;
    float timeScale = 1;
    UIComponent* owner() const { return owner_; }

private:
    friend class UIComponent;
    struct Run {
        UIRef<UIObject> target;
        int state = 0; // 0 waiting, 1 running, 2 done
        TweenValue from;
    };
    void StartCycle(float delay);
    void Advance(float t);
    void ApplyItem(const TransitionItem& item, Run& run, float t);
    void CycleEnded();

    UIComponent* owner_ = nullptr;
    bool playing_ = false;
    int remaining_ = 0; // plays left after this one; -1: forever
    int playId_ = 0;    // changes with every cycle and stop: a callback's change is noticed
    std::vector<Run> runs_;
    std::shared_ptr<GTweener> driver_;
    std::function<void()> onComplete_;
};

} // namespace Engine::UI
