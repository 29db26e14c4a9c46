// UI tweens, transitions and the typing effect for the scripts, under
// Engine.UI: GTween.To(from, to, duration) for a number, an Engine.Vector2 or
// an Engine.Color returns a GTweener whose setters chain; every UI object
// gains TweenMove, TweenMoveX/Y, TweenScale(X/Y), TweenResize, TweenFade and
// TweenRotate, and every component GetTransition(name).
//
// Registration copies a base's members into its derived classes when they
// are registered, so this file, which runs after every UI class, adds its
// members to the bases and then hands them on to the kinds already known.
#include "engine/core/Transform.h"
#include "engine/ui/Transition.h"
#include "engine/ui/Tween.h"
#include "engine/ui/TypingEffect.h"
#include "engine/ui/Window.h"
#include "framework/core/Logger.h"
#include "launcher/ExternalImageLoader.h"
#include "lua/Registration/Registration.h"
#include "lua/UI/LuaUIHelper.h"
#include "lua/UI/LuaWindow.h"

namespace VFramework::Lua::Registration {

using namespace Engine::Lua;
using namespace Engine::UI;
using Core::Color;
using Engine::Vector2;

namespace {

template <class T>
using Sp = std::shared_ptr<T>;
using Tw = Sp<GTweener>;
using ScriptTweenCallback = std::function<void(Tw)>;

// Returns a handle on the tweener's existing reference count, so it must already be owned by a
// shared_ptr. The setters below end with this, which lets scripts chain them.
Tw Self(GTweener* t) { return t->shared_from_this(); }

GTweener::Callback Wrap(ScriptTweenCallback fn) {
    // An empty script function becomes an empty engine callback. Without this the lambda would
    // count as a set callback and throw std::bad_function_call when invoked.
    if (!fn) return nullptr;
    // The engine passes the tweener by reference. The script receives a handle instead, so it may
    // keep the tweener after the callback returns.
    return [fn = std::move(fn)](GTweener& t) { fn(t.shared_from_this()); };
}

// The comma operator runs the engine setter, discards its result and returns the script handle. A
// script can so write t:SetDelay(0.5):SetRepeat(2, true) and keep working on the same tweener.
Tw SetDelay(GTweener* t, float s) { return t->SetDelay(s), Self(t); }
Tw SetDuration(GTweener* t, float s) { return t->SetDuration(s), Self(t); }
Tw SetEase(GTweener* t, EaseType e) { return t->SetEase(e), Self(t); }
// Function pointers carry no default arguments, so the one-argument form is a function of its own
// that leaves yoyo to the engine's default. ByCount picks between this and SetRepeat2 by the
// number of arguments the script gives.
Tw SetRepeat1(GTweener* t, int times) { return t->SetRepeat(times), Self(t); }
Tw SetRepeat2(GTweener* t, int times, bool yoyo) { return t->SetRepeat(times, yoyo), Self(t); }
Tw SetTimeScale(GTweener* t, float s) { return t->SetTimeScale(s), Self(t); }
Tw SetIgnoreTimeScale(GTweener* t, bool b) { return t->SetIgnoreEngineTimeScale(b), Self(t); }
Tw SetPaused(GTweener* t, bool b) { return t->SetPaused(b), Self(t); }
Tw SetTarget(GTweener* t, Sp<UIObject> o) { return t->SetTarget(o.get()), Self(t); }
// The Lua value is stored as a LuaRef, the exact type UserData looks for when reading it back.
Tw SetUserData(GTweener* t, LuaRef v) { return t->SetUserData(std::move(v)), Self(t); }
LuaRef UserData(GTweener* t) {
    // The pointer form of any_cast yields null instead of throwing when the slot is empty or holds
    // another type, for instance data set from C++. The script then gets an empty reference.
    auto* v = std::any_cast<LuaRef>(&t->userData());
    return v ? *v : LuaRef();
}
Tw OnStart(GTweener* t, ScriptTweenCallback fn) { return t->OnStart(Wrap(std::move(fn))), Self(t); }
Tw OnUpdate(GTweener* t, ScriptTweenCallback fn) { return t->OnUpdate(Wrap(std::move(fn))), Self(t); }
// Like OnStart and OnUpdate, this goes through Wrap, so passing no function hands the engine an
// empty callback.
Tw OnComplete(GTweener* t, ScriptTweenCallback fn) { return t->OnComplete(Wrap(std::move(fn))), Self(t); }
// Killing without an argument means no completion; a script that wants it passes true and reaches
// Kill1.
void Kill0(GTweener* t) { t->Kill(false); }
void Kill1(GTweener* t, bool complete) { t->Kill(complete); }
// A tweener without a target gives an empty handle; the test is needed because shared_from_this
// can't be called on null.
Sp<UIObject> TargetOf(GTweener* t) { return t->target() ? t->target()->shared_from_this() : nullptr; }

// Channels map in order, r to x, g to y, b to z and a to w, so a color of (1, 0.5, 0, 1) tweens as
// x 1, y 0.5, z 0, w 1. The "color" property of TweenValue must keep the reverse order.
TweenValue FromColor(const Color& c) { return {c.r, c.g, c.b, c.a}; }

void RegisterTweener(LuaEnv& env) {
    Enum<EaseType>(env, "Engine.UI.EaseType", EaseNames());
    // One value type serves numbers, vectors and colors. "vec2" reads just x and y, while "color"
    // uses the four fields, so the script picks the view that matches the arguments it gave to
    // GTween.To.
    Class<TweenValue>(env, "Engine.UI.TweenValue")
        .Field("x", &TweenValue::x)
        .Field("y", &TweenValue::y)
        .Field("z", &TweenValue::z)
        .Field("w", &TweenValue::w)
        .Property(
            "vec2", +[](TweenValue* v) { return Vector2(v->x, v->y); })
        .Property(
            "color", +[](TweenValue* v) {
                return Color{v->x, v->y, v->z, v->w};
            });
    // The value getters are lambdas with deduced return types, so they return copies. A TweenValue
    // a script has stored keeps its numbers while the tweener moves on.
    Class<GTweener>(env, "Engine.UI.GTweener")
        .RawMethod("SetDelay", &Free<&SetDelay>::Call)
        .RawMethod("SetDuration", &Free<&SetDuration>::Call)
        .RawMethod("SetEase", &Free<&SetEase>::Call)
        .RawMethod("SetRepeat", &ByCount<&SetRepeat1, &SetRepeat2>)
        .RawMethod("SetTimeScale", &Free<&SetTimeScale>::Call)
        .RawMethod("SetIgnoreEngineTimeScale", &Free<&SetIgnoreTimeScale>::Call)
        .RawMethod("SetPaused", &Free<&SetPaused>::Call)
        .RawMethod("SetTarget", &Free<&SetTarget>::Call)
        .RawMethod("SetUserData", &Free<&SetUserData>::Call)
        .RawMethod("OnStart", &Free<&OnStart>::Call)
        .RawMethod("OnUpdate", &Free<&OnUpdate>::Call)
        .RawMethod("OnComplete", &Free<&OnComplete>::Call)
        .RawMethod("Kill", &ByCount<&Kill0, &Kill1>)
        .Property(
            "value", +[](GTweener* t) { return t->value(); })
        .Property(
            "startValue", +[](GTweener* t) { return t->startValue(); })
        .Property(
            "endValue", +[](GTweener* t) { return t->endValue(); })
        .Property(
            "deltaValue", +[](GTweener* t) { return t->deltaValue(); })
        .Property("userData", &UserData)
        .Property("target", &TargetOf)
        .Property("delay", &GTweener::delay)
        .Property("duration", &GTweener::duration)
        .Property("repeat", &GTweener::repeat)
        .Property("elapsedTime", &GTweener::elapsedTime)
        .Property("normalizedTime", &GTweener::normalizedTime)
        .Property("paused", &GTweener::paused)
        .Property("completed", &GTweener::completed)
        .Property("killed", &GTweener::killed);
    // The three forms of To take three arguments apiece, so they are told apart by type, not by
    // count. Vectors are unpacked into four floats and colors go through FromColor. Kill does
    // differ by count, and its short form doesn't complete the tween.
    Class<GTween>(env, "Engine.UI.GTween")
        .Static(
            "To", +[](float a, float b, float d) { return GTween::To(a, b, d); })
        .Static(
            "To", +[](Vector2 a, Vector2 b, float d) { return GTween::To(a.x, a.y, b.x, b.y, d); })
        .Static(
            "To", +[](Color a, Color b, float d) { return GTween::To(FromColor(a), FromColor(b), d); })
        .Static("DelayedCall", &GTween::DelayedCall)
        .Static(
            "IsTweening", +[](Sp<UIObject> o) { return GTween::IsTweening(o.get()); })
        .Static(
            "GetTween", +[](Sp<UIObject> o) { return GTween::GetTween(o.get()); })
        .Static(
            "Kill", +[](Sp<UIObject> o) { GTween::Kill(o.get(), false); })
        .Static(
            "Kill", +[](Sp<UIObject> o, bool complete) { GTween::Kill(o.get(), complete); })
        .StaticProperty("runningCount", &GTween::runningCount);
}

// These wrappers fit the engine's tween functions to script methods: they take the object as a
// pointer and unpack a Vector2 target. Moving to (200, 80) in 0.3 calls TweenMove(*o, 200, 80,
// 0.3).
Tw Move(UIObject* o, Vector2 to, float d) { return TweenMove(*o, to.x, to.y, d); }
Tw MoveX(UIObject* o, float x, float d) { return TweenMoveX(*o, x, d); }
Tw MoveY(UIObject* o, float y, float d) { return TweenMoveY(*o, y, d); }
Tw Scale(UIObject* o, Vector2 to, float d) { return TweenScale(*o, to.x, to.y, d); }
Tw ScaleX(UIObject* o, float x, float d) { return TweenScaleX(*o, x, d); }
Tw ScaleY(UIObject* o, float y, float d) { return TweenScaleY(*o, y, d); }
Tw Resize(UIObject* o, Vector2 to, float d) { return TweenResize(*o, to.x, to.y, d); }
Tw Fade(UIObject* o, float a, float d) { return TweenFade(*o, a, d); }
Tw Rotate(UIObject* o, float r, float d) { return TweenRotate(*o, r, d); }

void Play0(Transition* t) { t->Play(); }
// A lone argument is the completion function, so the play count and delay are filled in as one run
// with no delay. To choose those, a script must use the form with three arguments, as there is
// none with two.
void Play1(Transition* t, std::function<void()> done) { t->Play(1, 0, std::move(done)); }
void Play3(Transition* t, int times, float delay, std::function<void()> done) {
    t->Play(times, delay, std::move(done));
}
void Stop0(Transition* t) { t->Stop(); }
void Stop2(Transition* t, bool setToComplete, bool processCallback) { t->Stop(setToComplete, processCallback); }

// A transition handle keeps its component alive while the script holds it.
Sp<Transition> TransitionOf(UIComponent* c, std::string name) {
    Transition* t = c->GetTransition(name);
    // The handle points at the transition but shares the component's reference count. An unknown
    // name gives an empty handle.
    return t ? Sp<Transition>(c->shared_from_this(), t) : nullptr;
}

void RegisterTransition(LuaEnv& env) {
    // Play accepts zero, one or three arguments and Stop zero or two, chosen by ByCount. Another
    // variant needs a count not yet taken.
    Class<Transition>(env, "Engine.UI.Transition")
        .ReadOnly("name", &Transition::name)
        .Property("playing", &Transition::playing)
        .Property("totalDuration", &Transition::totalDuration)
        .Field("timeScale", &Transition::timeScale)
        .Field("ignoreEngineTimeScale", &Transition::ignoreEngineTimeScale)
        .RawMethod("Play", &ByCount<&Play0, &Play1, &Play3>)
        .RawMethod("Stop", &ByCount<&Stop0, &Stop2>);
}

void RegisterTyping(LuaEnv& env) {
    Class<TypingEffect>(env, "Engine.UI.TypingEffect")
        .Static(
            "New", +[](Sp<UILabel> label) { return std::make_shared<TypingEffect>(label.get()); })
        .Method("Start", &TypingEffect::Start)
        .Method("Print", &TypingEffect::Print)
        .Method("PrintAll", &TypingEffect::PrintAll)
        .Method("Cancel", &TypingEffect::Cancel)
        .Property("typing", &TypingEffect::typing)
        .Property("printed", &TypingEffect::printed)
        .Property("total", &TypingEffect::total);
}

// Hands the new base members on to a kind registered before this file ran.
template <class T, class... Bases>
void Inherit(LuaEnv& env) {
    // A kind that hasn't been registered is skipped without an error, so a class registered after
    // this runs won't gain the new members through it.
    if (const ClassInfo* info = detail::FindClass<T>(env.L())) {
        // Reopens the class under the name it already has, then the fold applies the bases from
        // left to right, copying their members again, including the ones just added.
        Class<T> cls(env, info->name);
        (cls.template Base<Bases>(), ...);
    }
}

void RegisterShortcuts(LuaEnv& env) {
    // Registering under the existing name extends UIObject instead of making a second class. This
    // has to precede the UIComponent block and the Inherit calls, which copy what is added here.
    Class<UIObject>(env, "Engine.UI.UIObject")
        .Field("scaleX", &UIObject::scaleX)
        .Field("scaleY", &UIObject::scaleY)
        .Field("rotation", &UIObject::rotation)
        .RawMethod("TweenMove", &Free<&Move>::Call)
        .RawMethod("TweenMoveX", &Free<&MoveX>::Call)
        .RawMethod("TweenMoveY", &Free<&MoveY>::Call)
        .RawMethod("TweenScale", &Free<&Scale>::Call)
        .RawMethod("TweenScaleX", &Free<&ScaleX>::Call)
        .RawMethod("TweenScaleY", &Free<&ScaleY>::Call)
        .RawMethod("TweenResize", &Free<&Resize>::Call)
        .RawMethod("TweenFade", &Free<&Fade>::Call)
        .RawMethod("TweenRotate", &Free<&Rotate>::Call);
    // Base<UIObject>() is repeated so that components receive the tween methods, since the earlier
    // copy was made before those existed.
    Class<UIComponent>(env, "Engine.UI.UIComponent")
        .Base<UIObject>()
        .RawMethod("GetTransition", &Free<&TransitionOf>::Call);
    // Every kind the UI registration and its glue made, with its component base where it has one.
    Inherit<UIGroup, UIComponent, UIObject>(env);
    Inherit<UIImage, UIObject>(env);
    Inherit<UILabel, UIObject>(env);
    // Naming UILabel as a base isn't needed, because this function adds nothing to it; the new
    // members come from UIObject. UISlider leaves out UIProgressBar for the same reason.
    Inherit<UIRichText, UIObject>(env);
    Inherit<UITextInput, UIObject>(env);
    Inherit<Loader, UIObject>(env);
    Inherit<UIButton, UIComponent, UIObject>(env);
    Inherit<UIProgressBar, UIComponent, UIObject>(env);
    Inherit<UISlider, UIComponent, UIObject>(env);
    Inherit<UIList, UIComponent, UIObject>(env);
    Inherit<UIComboBox, UIComponent, UIObject>(env);
    Inherit<Window, UIComponent, UIObject>(env);
    // The script-extended kinds are registered classes of their own and don't pick up additions
    // through the class they extend, so they need their own entries. A new kind registered before
    // this point needs one too.
    Inherit<LuaWindow, UIComponent, UIObject>(env);
    Inherit<GLuaComponent, UIComponent, UIObject>(env);
    Inherit<GLuaLabel, UIObject>(env);
    Inherit<GLuaButton, UIComponent, UIObject>(env);
    Inherit<GLuaProgressBar, UIComponent, UIObject>(env);
    Inherit<GLuaSlider, UIComponent, UIObject>(env);
    Inherit<GLuaComboBox, UIComponent, UIObject>(env);
    Inherit<ExternalImageLoader, UIObject>(env);
}

} // namespace

// Must run after RegisterUI and after the code that registers the script-extended kinds, since
// RegisterShortcuts reopens those classes and passes over the ones it can't find.
void RegisterUITween(LuaEnv& env) {
    RegisterTweener(env);
    RegisterTransition(env);
    RegisterTyping(env);
    RegisterShortcuts(env);
}

} // namespace VFramework::Lua::Registration
