#include "engine/ui/UI.h"

#include "engine/base/FrameHooks.h"
#include "engine/ui/Stage.h"
#include "engine/ui/Timers.h"
#include "engine/ui/UIConfig.h"
#include "engine/ui/UIObjectFactory.h"
#include "engine/ui/UIPackage.h"

namespace Engine::UI {
namespace {
int& HookId() {
    static int id = 0;
    return id;
}
} // namespace

void Install() {
    // Hook ids are never reused, so removing one the engine already dropped is harmless.
    Uninstall();
    HookId() = FrameHooks::Add(FramePhase::Timers, [] { Timers::Update(); });
}

void Uninstall() {
    if (HookId() != 0) FrameHooks::Remove(HookId());
    HookId() = 0;
}

bool IsInstalled() { return HookId() != 0; }

void Reset() {
    Timers::Clear();
    Stage::Reset();
    UIPackage::RemoveAllPackages();
    UIObjectFactory::Clear();
    UIConfig::Reset();
}

} // namespace Engine::UI
