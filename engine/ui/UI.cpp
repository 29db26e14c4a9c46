#include "engine/ui/UI.h"
#include "engine/ui/UIRenderer.h"

#include "engine/base/FrameHooks.h"
#include "engine/core/EventSystem.h"
#include "engine/ui/Stage.h"
#include "engine/ui/Timers.h"
#include "engine/ui/Tween.h"
#include "engine/ui/UIConfig.h"
#include "engine/ui/UIObjectFactory.h"
#include "engine/ui/UIPackage.h"
#include "engine/ui/UIRoot.h"

namespace Engine::UI {
namespace {
int& HookId() {
    static int id = 0;
    return id;
}
int& TweenHookId() {
    static int id = 0;
    return id;
}
int& InputHookId() {
    static int id = 0;
    return id;
}
} // namespace

void Install() {
    // Hook ids are never reused, so removing one the engine already dropped is harmless.
    Uninstall();
    HookId() = FrameHooks::Add(FramePhase::Timers, [] { Timers::Update(); });
    TweenHookId() = FrameHooks::Add(FramePhase::Timers, [] { GTween::Update(); });
    // Before the event system's 3D click (same step), so both see one pointer.
    InputHookId() = FrameHooks::Add(FramePhase::Events, [] { UIRoot::inst()->ProcessInput(); });
    InstallRenderer(); // draws only while a GL device is open
    EventSystem::SetUiHitTest([](Vector2 p) {
        bool over = UIRoot::inst()->HitTestScreen(p.x, p.y) != nullptr;
        if (over) Stage::SetTouchOnUI(true);
        return over;
    });
}

void Uninstall() {
    if (HookId() != 0) FrameHooks::Remove(HookId());
    if (InputHookId() != 0) FrameHooks::Remove(InputHookId());
    if (TweenHookId() != 0) FrameHooks::Remove(TweenHookId());
    if (HookId() != 0) EventSystem::SetUiHitTest({});
    HookId() = InputHookId() = TweenHookId() = 0;
}

bool IsInstalled() { return HookId() != 0; }

void Reset() {
    Timers::Clear();
    GTween::Clear();
    Stage::Reset();
    UIPackage::RemoveAllPackages();
    UIRoot::ResetRoot();
    UIObjectFactory::Clear();
    UIConfig::Reset();
}

} // namespace Engine::UI
