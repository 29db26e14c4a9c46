#include "engine/anim/Anim.h"

#include "engine/anim/Animation.h"
#include "engine/anim/AnimationEvent.h"
#include "engine/anim/Animator.h"
#include "engine/base/Debug.h"
#include "engine/base/FrameHooks.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"
#include "engine/core/TypeRegistry.h"

#include <vector>

namespace Engine::Anim {
namespace {

struct Layer {
    std::vector<Ref<Animated>> live; // creation order; dead handles are dropped after each step
    int hook = 0;
    bool shutdownHooked = false;
};

Layer& L() {
    static Layer layer;
    return layer;
}

// The engine forgets its frame hooks when it stops; so do we.
void EnsureHook() {
    if (L().hook != 0) return;
    L().hook = FrameHooks::Add(FramePhase::Animation, [] { Step(Time::deltaTime()); });
    if (L().shutdownHooked) return;
    L().shutdownHooked = true;
    Runtime::AddShutdownHook([] {
        L().hook = 0;
        L().shutdownHooked = false;
        L().live.clear();
    });
}

TypeDesc Desc(const char* name) {
    return {.module = "Engine",
            .name = name,
            .fullName = std::string("Engine.") + name,
            .bases = {"Engine.Behaviour", "Engine.Component", "Engine.Object"}};
}

} // namespace

void Install() {
    TypeRegistry::Register<Animation>(Desc("Animation"));
    TypeRegistry::Register<Animator>(Desc("Animator"));
    TypeRegistry::Register<AnimationEventReceiver>(Desc("AnimationEventReceiver"));
    // Replace rather than trust the id: the frame hooks may have been cleared since.
    if (L().hook != 0) FrameHooks::Remove(L().hook);
    L().hook = 0;
    EnsureHook();
}

void Step(float deltaTime) {
    auto& live = L().live;
    // By index: an animation may be made while another advances (never by
    // our own code, but the walk stays safe whatever the pose touches).
    for (size_t i = 0; i < live.size(); ++i) {
        Animated* a = live[i].Get();
        if (!a || a->IsDestroyPending() || !a->isActiveAndEnabled()) continue;
        try {
            a->Advance(deltaTime);
        } catch (const std::exception& e) { // the frame loop's rule: log and go on
            Debug::LogException(e);
        }
    }
    std::erase_if(live, [](const Ref<Animated>& r) { return !r; });
}

Animated::Animated() {
    EnsureHook();
    L().live.emplace_back(this);
}

Animated::Animated(const Animated& other) : Behaviour(other) {
    EnsureHook();
    L().live.emplace_back(this);
}

} // namespace Engine::Anim
