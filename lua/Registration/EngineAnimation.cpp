// Animation clips, the clip-animation component, the animator, its controller
// and state information.
#include "engine/anim/Animation.h"
#include "engine/anim/Animator.h"
#include "lua/Registration/Registration.h"

namespace VFramework::Lua::Registration {

using namespace Engine::Lua;
using Engine::Animation;
using Engine::AnimationClip;
using Engine::Animator;
using Engine::AnimatorStateInfo;
using Engine::RuntimeAnimatorController;
using Engine::WrapMode;

namespace {

// Gives scripts both animation systems: clips played by name on the Animation component, and the
// Animator with its controller, layers, parameters and state information. RegisterEngineAnimation
// installs the engine's animation support, then registers the clip side and the animator side. The
// one-line functions split each overloaded Play, Stop and CrossFade into one function per argument
// count, from which ByCount builds a single Lua method. Apart from that installation, the code
// only fills the environment it is given.
bool PlayDefault(Animation* a) { return a->Play(); }
bool PlayNamed(Animation* a, std::string_view name) { return a->Play(name); }
// Stop() without a name and Stop(name) are separate engine overloads; leaving out the name selects
// this one.
void StopAll(Animation* a) { a->Stop(); }
void StopNamed(Animation* a, std::string_view name) { a->Stop(name); }

void RegisterClips(LuaEnv& env) {
    // Clamp and Once map to the same value, so they compare equal in Lua, and a mode read back
    // cannot tell which of the two names a script used.
    Enum<WrapMode>(env, "Engine.WrapMode",
                   {{"Default", WrapMode::Default},
                    {"Once", WrapMode::Once},
                    {"Clamp", WrapMode::Once},
                    {"Loop", WrapMode::Loop},
                    {"PingPong", WrapMode::PingPong},
                    {"ClampForever", WrapMode::ClampForever}});
    Class<AnimationClip>(env, "Engine.AnimationClip")
        .Base<Engine::Object>()
        .Property("length", &AnimationClip::length)
        .Property("frameRate", &AnimationClip::frameRate)
        .Property("empty", &AnimationClip::empty)
        .Field("wrapMode", &AnimationClip::wrapMode);
    // isPlaying is a property and IsPlaying a method, differing only in case. In Lua, "if
    // a.IsPlaying then" without a call tests the function itself, which is always true.
    Class<Animation>(env, "Engine.Animation")
        .Base<Engine::Behaviour>()
        .Property(
            "clip", +[](Animation* a) { return a->clip(); })
        .Property("isPlaying", &Animation::isPlaying)
        .Field("playAutomatically", &Animation::playAutomatically)
        .Field("wrapMode", &Animation::wrapMode)
        .Field("speed", &Animation::speed)
        .RawMethod("Play", &ByCount<&PlayDefault, &PlayNamed>)
        .RawMethod("Stop", &ByCount<&StopAll, &StopNamed>)
        .Method("IsPlaying", &Animation::IsPlaying)
        .Method("GetClip", &Animation::GetClip)
        .Method("GetClipCount", &Animation::GetClipCount)
        .Method("GetClipLength", &Animation::GetClipLength)
        .Method("AddClip", &Animation::AddClip)
        .Method("RemoveClip", &Animation::RemoveClip);
}

// Builds a new list on every read of animationClips, so a script that loops over it should keep it
// in a local first.
std::vector<AnimationClip*> ClipsOf(RuntimeAnimatorController* c) {
    std::vector<AnimationClip*> out;
    // Empty handles are skipped, which closes the gaps: four slots with the second one empty give
    // three clips, and the clip from slot three becomes the second. Positions in the list are
    // therefore not slot numbers.
    for (auto& clip : c->animationClips)
        if (clip) out.push_back(clip.Get());
    return out;
}

// Each form passes on just what the script gave and leaves the rest to the engine. Arguments are
// dropped from the end only, so a start time can be given only together with a layer.
void Play1(Animator* a, std::string_view s) { a->Play(s); }
void Play2(Animator* a, std::string_view s, int layer) { a->Play(s, layer); }
void Play3(Animator* a, std::string_view s, int layer, float t) { a->Play(s, layer, t); }
// The numbering counts the script's arguments. The fade duration is required, so CrossFade starts
// at two and has no form that takes the state alone.
void Fade2(Animator* a, std::string_view s, float d) { a->CrossFade(s, d); }
void Fade3(Animator* a, std::string_view s, float d, int layer) { a->CrossFade(s, d, layer); }
void Fade4(Animator* a, std::string_view s, float d, int layer, float t) { a->CrossFade(s, d, layer, t); }

void RegisterAnimator(LuaEnv& env) {
    Class<RuntimeAnimatorController>(env, "Engine.RuntimeAnimatorController")
        .Base<Engine::Object>()
        .Property("animationClips", &ClipsOf);
    // The fields are read-only: a script can inspect a state through this type but not steer the
    // animator with it.
    Class<AnimatorStateInfo>(env, "Engine.AnimatorStateInfo")
        .ReadOnly("fullPathHash", &AnimatorStateInfo::fullPathHash)
        .ReadOnly("shortNameHash", &AnimatorStateInfo::shortNameHash)
        .ReadOnly("normalizedTime", &AnimatorStateInfo::normalizedTime)
        .ReadOnly("length", &AnimatorStateInfo::length)
        .ReadOnly("speed", &AnimatorStateInfo::speed)
        .ReadOnly("loop", &AnimatorStateInfo::loop)
        .Method("IsName", &AnimatorStateInfo::IsName);
    // StringToHash belongs to the class and needs no animator. parameterCount gives only the size
    // of the parameter list, narrowed to int; the list itself is not exposed.
    Class<Animator>(env, "Engine.Animator")
        .Base<Engine::Behaviour>()
        .Static("StringToHash", &Animator::StringToHash)
        .Property(
            "runtimeAnimatorController", +[](Animator* a) { return a->runtimeAnimatorController(); },
            +[](Animator* a, RuntimeAnimatorController* c) { a->SetRuntimeAnimatorController(c); })
        .Property(
            "layerCount", +[](Animator* a) { return a->layerCount(); })
        .Property(
            "parameterCount", +[](Animator* a) { return int(a->parameters().size()); })
        .Field("speed", &Animator::speed)
        .Method("SetBool", &Animator::SetBool)
        .Method("GetBool", &Animator::GetBool)
        .Method("SetInteger", &Animator::SetInteger)
        .Method("GetInteger", &Animator::GetInteger)
        .Method("SetFloat", &Animator::SetFloat)
        .Method("GetFloat", &Animator::GetFloat)
        .Method("SetTrigger", &Animator::SetTrigger)
        .Method("ResetTrigger", &Animator::ResetTrigger)
        .RawMethod("Play", &ByCount<&Play1, &Play2, &Play3>)
        .RawMethod("CrossFade", &ByCount<&Fade2, &Fade3, &Fade4>)
        .Method("GetCurrentAnimatorStateInfo", &Animator::GetCurrentAnimatorStateInfo)
        .Method("GetNextAnimatorStateInfo", &Animator::GetNextAnimatorStateInfo)
        .Method("IsInTransition", &Animator::IsInTransition)
        .Method("GetLayerName", &Animator::GetLayerName)
        .Method("GetLayerIndex", &Animator::GetLayerIndex)
        .Method("GetLayerWeight", &Animator::GetLayerWeight)
        .Method("SetLayerWeight", &Animator::SetLayerWeight);
}

} // namespace

void RegisterEngineAnimation(LuaEnv& env) {
    // Runs on every call of this function, so preparing a second environment runs it again.
    Engine::Anim::Install(); // scripts name the component types and expect them to move
    RegisterClips(env);
    RegisterAnimator(env);
}

} // namespace VFramework::Lua::Registration
