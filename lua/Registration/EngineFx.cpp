// Particle systems, their modules and value types, the particle renderer and
// the trail renderer under the `Engine` table.
//
// The modules (`ps.main`, `ps.emission`, ...) are small values that reach
// back into their system, so `ps.main.startSpeed = 3` changes the system and
// a module kept after its system was destroyed raises instead of dangling.
// Curves take a number where they are set (`main.startLifetime = 2`), colours
// a colour (`main.startColor = Engine.Color(1, 0, 0, 1)`) or a gradient.
#include "engine/core/GameObject.h"
#include "engine/fx/Fx.h"
#include "engine/fx/ParticleSystem.h"
#include "engine/fx/TrailRenderer.h"
#include "framework/core/Logger.h"
#include "lua/Registration/Registration.h"

#include <stdexcept>

namespace VFramework::Lua::Registration::ScriptFx {

using Engine::Fx::Gradient;
using Engine::Fx::MinMaxCurve;
using Engine::Fx::MinMaxGradient;
using Engine::Fx::ParticleSystem;

// What the scripts see of a gradient key: colours as Engine.Color.
struct GradientColorKey {
    // Gradient's own keys hold this as a vector; MakeGradient converts it on the way in and
    // ColorKeys on the way out.
    Core::Color color;
    float time = 0;
};
struct GradientAlphaKey {
    // Keys made without values are fully opaque at time 0.
    float alpha = 1;
    float time = 0;
};

// A module of a particle system, reached through a weak handle.
template <class M, M ParticleSystem::*Part>
struct ModuleRef {
    using Module = M;
    // This does not keep the system alive: a script may hold the module longer than the system
    // exists, so go through Get and don't store what it returns.
    Engine::Ref<ParticleSystem> system;
    // Looks the system up again on each access and throws std::runtime_error when it is gone. The
    // reference points into the system itself, so use it at once and let it go, as Fwd and BurstAt
    // do.
    M& Get() const {
        ParticleSystem* ps = system.Get();
        if (!ps) throw std::runtime_error("the particle system of this module was destroyed");
        // Part is fixed at compile time, so each alias below is a distinct type and can be
        // registered as its own Lua class.
        return ps->*Part;
    }
};
using MainModule = ModuleRef<ParticleSystem::MainModule, &ParticleSystem::main>;
using EmissionModule = ModuleRef<ParticleSystem::EmissionModule, &ParticleSystem::emission>;
using ShapeModule = ModuleRef<ParticleSystem::ShapeModule, &ParticleSystem::shape>;
using ColorModule = ModuleRef<ParticleSystem::ColorOverLifetimeModule, &ParticleSystem::colorOverLifetime>;
using SizeModule = ModuleRef<ParticleSystem::SizeOverLifetimeModule, &ParticleSystem::sizeOverLifetime>;

} // namespace VFramework::Lua::Registration::ScriptFx

namespace Engine::Lua {

// A number where a curve is taken: the constant curve.
template <>
struct Stack<Engine::Fx::MinMaxCurve> {
    using T = Engine::Fx::MinMaxCurve;
    using Value = Stack<T, int>; // the by-value form of registered classes
    static constexpr bool kPrimary = true;
    // What goes back to Lua is a curve object, even where the script set a number: after
    // `main.startLifetime = 2`, reading startLifetime gives a MinMaxCurve, not 2.
    static void Push(lua_State* L, const T& v) { Value::Push(L, v); }
    // Tests lua_type and not lua_isnumber, which would also accept a string such as "2". Anything
    // that is not a number goes to Value; calling Stack<T>::Get here instead would come back to
    // this same function and recurse.
    static T Get(lua_State* L, int i) {
        if (lua_type(L, i) == LUA_TNUMBER) return T(float(lua_tonumber(L, i)));
        return Value::Get(L, i);
    }
    // Must accept the same kinds as Get, a number or a registered curve. Widen one and the other
    // has to follow.
    static bool Check(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER || Value::Check(L, i); }
};

// A colour or a gradient where a colour pick is taken.
template <>
struct Stack<Engine::Fx::MinMaxGradient> {
    using T = Engine::Fx::MinMaxGradient;
    using Value = Stack<T, int>;
    static constexpr bool kPrimary = true;
    // As with curves, the script reads back a MinMaxGradient, whichever of the three accepted
    // kinds it assigned.
    static void Push(lua_State* L, const T& v) { Value::Push(L, v); }
    // Tries a colour, then a gradient, then a ready-made pick. The first two are converted through
    // MinMaxGradient's constructors, and a colour keeps its alpha.
    static T Get(lua_State* L, int i) {
        if (Stack<VFramework::Core::Color>::Check(L, i)) {
            auto c = Stack<VFramework::Core::Color>::Get(L, i);
            return T(Engine::Vector4(c.r, c.g, c.b, c.a));
        }
        if (Stack<Engine::Fx::Gradient>::Check(L, i)) return T(Stack<Engine::Fx::Gradient>::Get(L, i));
        // Checked here so that the error names all three accepted kinds and not just the last one
        // tried.
        if (!Value::Check(L, i))
            detail::ThrowType(L, i, "Engine.Color, Engine.Gradient or Engine.ParticleSystem.MinMaxGradient");
        return Value::Get(L, i);
    }
    // Covers the same three kinds as Get. The order differs, which does not matter for a yes or no
    // answer.
    static bool Check(lua_State* L, int i) {
        return Value::Check(L, i) || Stack<VFramework::Core::Color>::Check(L, i) ||
               Stack<Engine::Fx::Gradient>::Check(L, i);
    }
};

} // namespace Engine::Lua

namespace VFramework::Lua::Registration {

using namespace Engine::Lua;
using namespace ScriptFx;
using Core::Color;
using Engine::Vector4;
using Engine::Fx::Burst;
using Engine::Fx::ParticleSystemRenderer;
using Engine::Fx::StopBehavior;
using Engine::Fx::TrailRenderer;

namespace {

// V4 and C are inverses that pair r, g, b, a with x, y, z, w. Values pass through without
// clamping, so a channel of 2 stays 2.
Vector4 V4(const Color& c) { return {c.r, c.g, c.b, c.a}; }
Color C(const Vector4& v) { return {v.x, v.y, v.z, v.w}; }

// A field of a module, read and written through its system.
template <class>
struct MemberOf;
// Takes a member pointer type apart to find the field's type: for `float M::*`, Value is float.
template <class C, class V>
struct MemberOf<V C::*> {
    using Value = V;
};
// Static accessors for one field of one module. Ptr is a template argument, so Get and Set are
// plain functions whose addresses can be handed to Property with no state attached.
template <class Proxy, auto Ptr>
struct Fwd {
    using V = typename MemberOf<decltype(Ptr)>::Value;
    // Returns a copy. Changing a curve fetched this way, as in `ps.main.startLifetime.constantMax
    // = 5`, leaves the system as it was; the script has to assign the whole curve back.
    static V Get(Proxy* p) { return p->Get().*Ptr; }
    // Throws through Get if the system is gone, before anything is written.
    static void Set(Proxy* p, V v) { p->Get().*Ptr = std::move(v); }
};
// The name serves both as the Lua property and as the C++ member, so renaming a member in the
// engine renames it for the scripts. There is no leading dot, which is why each use writes one:
// `.PARLOR_FX_FIELD(MainModule, loop)` becomes `.Property("loop", ...)`.
#define PARLOR_FX_FIELD(Proxy, name)                                                                                   \
    Property(#name, &Fwd<Proxy, &Proxy::Module::name>::Get, &Fwd<Proxy, &Proxy::Module::name>::Set)

// ---- value types -----------------------------------------------------------------

Gradient MakeGradient(const std::vector<GradientColorKey>& colors, const std::vector<GradientAlphaKey>& alphas) {
    // Colour and alpha keys stay in separate lists, each with its own times, and may differ in
    // number. They go to Gradient::SetKeys in the order the script gave them; nothing is sorted
    // here.
    std::vector<Gradient::ColorKey> c;
    std::vector<Gradient::AlphaKey> a;
    for (auto& k : colors) c.push_back({V4(k.color), k.time});
    for (auto& k : alphas) a.push_back({k.alpha, k.time});
    Gradient g;
    g.SetKeys(std::move(c), std::move(a));
    return g;
}
// Builds a complete new gradient and assigns it over the old one, so no earlier key survives and
// anything else the gradient held is replaced too.
void SetKeys(Gradient* g, std::vector<GradientColorKey> colors, std::vector<GradientAlphaKey> alphas) {
    *g = MakeGradient(colors, alphas);
}
// Builds a fresh list on each read. Editing that list in Lua does not touch the gradient; SetKeys
// has to be called with the result.
std::vector<GradientColorKey> ColorKeys(Gradient* g) {
    std::vector<GradientColorKey> out;
    for (auto& k : g->colorKeys) out.push_back({C(k.color), k.time});
    return out;
}
std::vector<GradientAlphaKey> AlphaKeys(Gradient* g) {
    std::vector<GradientAlphaKey> out;
    for (auto& k : g->alphaKeys) out.push_back({k.alpha, k.time});
    return out;
}
Color EvaluateGradient(Gradient* g, float t) { return C(g->Evaluate(t)); }

// Makes a curve in Curve mode directly from its members, for the static MinMaxCurve.FromKeys. The
// multiplier is stored beside the keys, not applied to them here.
MinMaxCurve CurveFromKeys(float multiplier, std::vector<Engine::Vector2> keys) {
    // Scripts may pass keys in any order; they are sorted by x. The sort is stable, so keys that
    // share an x keep the script's order: (1, 0), (0, 5), (1, 2) becomes (0, 5), (1, 0), (1, 2).
    std::stable_sort(keys.begin(), keys.end(), [](auto& a, auto& b) { return a.x < b.x; });
    MinMaxCurve c;
    c.mode = MinMaxCurve::Mode::Curve;
    c.multiplier = multiplier;
    c.keys = std::move(keys);
    return c;
}
// The second argument is the one Evaluate2 calls random. It is fixed at 1 here, so no random draw
// is made for the script.
Color EvaluatePick(MinMaxGradient* g, float t) { return C(g->Evaluate(t, 1)); }
// The form without a random value: `curve:Evaluate(t)` gives the same as `curve:Evaluate(t, 1)`.
float Evaluate1(MinMaxCurve* c, float t) { return c->Evaluate(t, 1); }
float Evaluate2(MinMaxCurve* c, float t, float random) { return c->Evaluate(t, random); }

// MinMaxGradient(), (color), (colorMin, colorMax), (gradient).
int NewMinMaxGradient(lua_State* L) {
    // Runs when a script calls the class table itself, as RegisterNestedValues sets up with
    // SetCallable. The optional lets each branch choose a different constructor before the single
    // push at the end.
    return Guard(L, "Engine.ParticleSystem.MinMaxGradient", 1, [](lua_State* L) {
        std::optional<MinMaxGradient> made;
        int n = lua_gettop(L) - 1; // index 1 is the class table
        // A single argument goes through Stack<MinMaxGradient>, so it may be a colour, a gradient
        // or another pick, which is copied. With two or more, the first two must be colours and
        // the rest are ignored.
        if (n == 0)
            made.emplace();
        else if (n == 1)
            made.emplace(Stack<MinMaxGradient>::Get(L, 2));
        else
            made.emplace(V4(Stack<Color>::Get(L, 2)), V4(Stack<Color>::Get(L, 3)));
        return detail::PushResult(L, *made);
    });
}

// MinMaxCurve(constant) or (min, max).
int NewMinMaxCurve(lua_State* L) {
    return Guard(L, "Engine.ParticleSystem.MinMaxCurve", 1, [](lua_State* L) {
        std::optional<MinMaxCurve> made;
        // The class table at index 1 is not counted: MinMaxCurve(1, 3) has a top of 3, so n is 2
        // and the numbers sit at indexes 2 and 3.
        int n = lua_gettop(L) - 1;
        // No argument gives the default curve, one a constant, two or more the first two as min
        // and max. The arguments are read as plain floats, so the number-or-curve rule of
        // Stack<MinMaxCurve> does not apply here.
        if (n == 0)
            made.emplace();
        else if (n == 1)
            made.emplace(Stack<float>::Get(L, 2));
        else
            made.emplace(Stack<float>::Get(L, 2), Stack<float>::Get(L, 3));
        return detail::PushResult(L, *made);
    });
}

// Burst(time, count) or (time, count, cycleCount, repeatInterval).
int NewBurst(lua_State* L) {
    return Guard(L, "Engine.ParticleSystem.Burst", 1, [](lua_State* L) {
        // Starts from Burst's own defaults, which cycleCount and repeatInterval keep unless the
        // script passes them.
        Burst b;
        b.time = Stack<float>::Get(L, 2);
        b.count = Stack<int>::Get(L, 3);
        // The top includes the class table, so the third argument sits at index 4: Burst(0.5, 30,
        // 3) has a top of 4 and sets cycleCount to 3, while repeatInterval needs a top of 5.
        if (lua_gettop(L) >= 4) b.cycleCount = Stack<int>::Get(L, 4);
        if (lua_gettop(L) >= 5) b.repeatInterval = Stack<float>::Get(L, 5);
        return detail::PushResult(L, b);
    });
}

// Registers the key and gradient types and the enums, whose names sit directly under Engine and so
// do not depend on the ParticleSystem table.
void RegisterValues(LuaEnv& env) {
    Class<GradientColorKey>(env, "Engine.GradientColorKey")
        .Constructor<Color, float>()
        .Field("color", &GradientColorKey::color)
        .Field("time", &GradientColorKey::time);
    Class<GradientAlphaKey>(env, "Engine.GradientAlphaKey")
        .Constructor<float, float>()
        .Field("alpha", &GradientAlphaKey::alpha)
        .Field("time", &GradientAlphaKey::time);
    // The two key lists are registered without setters, so `gradient.colorKeys = ...` is not a way
    // to change them. SetKeys replaces both together.
    Class<Gradient>(env, "Engine.Gradient")
        .Constructor<>()
        .RawMethod("SetKeys", &Free<&SetKeys>::Call)
        .Property("colorKeys", &ColorKeys)
        .Property("alphaKeys", &AlphaKeys)
        .RawMethod("Evaluate", &Free<&EvaluateGradient>::Call);
    Enum<MinMaxCurve::Mode>(env, "Engine.ParticleSystemCurveMode",
                            {{"Constant", MinMaxCurve::Mode::Constant},
                             {"TwoConstants", MinMaxCurve::Mode::TwoConstants},
                             {"Curve", MinMaxCurve::Mode::Curve}});
    Enum<MinMaxGradient::Mode>(env, "Engine.ParticleSystemGradientMode",
                               {{"Color", MinMaxGradient::Mode::Color},
                                {"TwoColors", MinMaxGradient::Mode::TwoColors},
                                {"Gradient", MinMaxGradient::Mode::Gradient}});
    Enum<Engine::Fx::SimulationSpace>(
        env, "Engine.ParticleSystemSimulationSpace",
        {{"Local", Engine::Fx::SimulationSpace::Local}, {"World", Engine::Fx::SimulationSpace::World}});
    Enum<Engine::Fx::ShapeType>(env, "Engine.ParticleSystemShapeType",
                                {{"Sphere", Engine::Fx::ShapeType::Sphere},
                                 {"Hemisphere", Engine::Fx::ShapeType::Hemisphere},
                                 {"Cone", Engine::Fx::ShapeType::Cone},
                                 {"Box", Engine::Fx::ShapeType::Box}});
    Enum<StopBehavior>(
        env, "Engine.ParticleSystemStopBehavior",
        {{"StopEmittingAndClear", StopBehavior::StopEmittingAndClear}, {"StopEmitting", StopBehavior::StopEmitting}});
    Enum<Engine::Fx::ParticleBlendMode>(
        env, "Engine.ParticleBlendMode",
        {{"Alpha", Engine::Fx::ParticleBlendMode::Alpha}, {"Additive", Engine::Fx::ParticleBlendMode::Additive}});
}

// Nested under the system's class table, as the scripts name them.
void RegisterNestedValues(LuaEnv& env) {
    Class<MinMaxCurve> curve(env, "Engine.ParticleSystem.MinMaxCurve");
    // Makes the table callable with a hand-written constructor that picks by argument count. The
    // cast is needed because info() gives const access while SetCallable takes a mutable
    // ClassInfo.
    detail::SetCallable(env, const_cast<ClassInfo*>(&curve.info()), &NewMinMaxCurve);
    // `constant` and `constantMax` are two names for one member, so writing either changes both.
    // These are plain fields and leave `mode` alone: a script that sets constantMin on a constant
    // curve must also set mode to TwoConstants.
    curve.Static("FromKeys", &CurveFromKeys)
        .Field("mode", &MinMaxCurve::mode)
        .Field("constantMin", &MinMaxCurve::constantMin)
        .Field("constantMax", &MinMaxCurve::constantMax)
        .Field("constant", &MinMaxCurve::constantMax)
        .Field("curveMultiplier", &MinMaxCurve::multiplier)
        .RawMethod("Evaluate", &ByCount<&Evaluate1, &Evaluate2>);
    Class<MinMaxGradient> gradient(env, "Engine.ParticleSystem.MinMaxGradient");
    detail::SetCallable(env, const_cast<ClassInfo*>(&gradient.info()), &NewMinMaxGradient);
    // `color` and `colorMax` likewise share one member. None of the colour setters, nor the
    // gradient field, changes `mode`, so a script that switches kind sets it as well or builds a
    // new pick.
    gradient.Field("mode", &MinMaxGradient::mode)
        .Property(
            "color", +[](MinMaxGradient* g) { return C(g->colorMax); },
            +[](MinMaxGradient* g, Color c) { g->colorMax = V4(c); })
        .Property(
            "colorMin", +[](MinMaxGradient* g) { return C(g->colorMin); },
            +[](MinMaxGradient* g, Color c) { g->colorMin = V4(c); })
        .Property(
            "colorMax", +[](MinMaxGradient* g) { return C(g->colorMax); },
            +[](MinMaxGradient* g, Color c) { g->colorMax = V4(c); })
        .Field("gradient", &MinMaxGradient::gradient)
        .RawMethod("Evaluate", &Free<&EvaluatePick>::Call);
    Class<Burst> burst(env, "Engine.ParticleSystem.Burst");
    detail::SetCallable(env, const_cast<ClassInfo*>(&burst.info()), &NewBurst);
    burst.Field("time", &Burst::time)
        .Field("count", &Burst::count)
        .Field("cycleCount", &Burst::cycleCount)
        .Field("repeatInterval", &Burst::repeatInterval);
}

// ---- modules -----------------------------------------------------------------------

void SetBursts(EmissionModule* m, std::vector<Burst> b) { m->Get().bursts = std::move(b); }
// Hands out a copy of the list. To change bursts, a script passes an edited list to SetBursts or a
// single entry to SetBurst.
std::vector<Burst> GetBursts(EmissionModule* m) { return m->Get().bursts; }
// Shared bounds check for GetBurst and SetBurst. The reference points into the emission's vector,
// so it must be used before anything resizes that list; both callers do so at once.
Burst& BurstAt(EmissionModule* m, int i) {
    auto& b = m->Get().bursts;
    // Indexes start at 0: with two bursts, 0 and 1 are valid, while 2 and -1 throw. An empty list
    // rejects every index.
    if (i < 0 || size_t(i) >= b.size())
        throw std::out_of_range("the emission has " + std::to_string(b.size()) + " bursts; there is no burst " +
                                std::to_string(i));
    return b[size_t(i)];
}
Burst GetBurst(EmissionModule* m, int i) { return BurstAt(m, i); }
// Overwrites an existing entry and cannot add one; growing the list takes SetBursts.
void SetBurst(EmissionModule* m, int i, Burst burst) { BurstAt(m, i) = burst; }

void RegisterModules(LuaEnv& env) {
    Class<MainModule>(env, "Engine.ParticleSystem.MainModule")
        .PARLOR_FX_FIELD(MainModule, duration)
        .PARLOR_FX_FIELD(MainModule, loop)
        .PARLOR_FX_FIELD(MainModule, startDelay)
        .PARLOR_FX_FIELD(MainModule, startLifetime)
        .PARLOR_FX_FIELD(MainModule, startSpeed)
        .PARLOR_FX_FIELD(MainModule, startSize)
        .PARLOR_FX_FIELD(MainModule, startRotation)
        .PARLOR_FX_FIELD(MainModule, startColor)
        .PARLOR_FX_FIELD(MainModule, gravityModifier)
        .PARLOR_FX_FIELD(MainModule, maxParticles)
        .PARLOR_FX_FIELD(MainModule, simulationSpace)
        .PARLOR_FX_FIELD(MainModule, playOnAwake)
        .PARLOR_FX_FIELD(MainModule, simulationSpeed);
    // burstCount has no setter because it is the size of the list, read afresh each time.
    Class<EmissionModule>(env, "Engine.ParticleSystem.EmissionModule")
        .PARLOR_FX_FIELD(EmissionModule, enabled)
        .PARLOR_FX_FIELD(EmissionModule, rateOverTime)
        .Property(
            "burstCount", +[](EmissionModule* m) { return int(m->Get().bursts.size()); })
        .RawMethod("SetBursts", &Free<&SetBursts>::Call)
        .RawMethod("GetBursts", &Free<&GetBursts>::Call)
        .RawMethod("GetBurst", &Free<&GetBurst>::Call)
        .RawMethod("SetBurst", &Free<&SetBurst>::Call);
    Class<ShapeModule>(env, "Engine.ParticleSystem.ShapeModule")
        .PARLOR_FX_FIELD(ShapeModule, enabled)
        .PARLOR_FX_FIELD(ShapeModule, shapeType)
        .PARLOR_FX_FIELD(ShapeModule, angle)
        .PARLOR_FX_FIELD(ShapeModule, radius)
        .PARLOR_FX_FIELD(ShapeModule, scale);
    Class<ColorModule>(env, "Engine.ParticleSystem.ColorOverLifetimeModule")
        .PARLOR_FX_FIELD(ColorModule, enabled)
        .PARLOR_FX_FIELD(ColorModule, color);
    Class<SizeModule>(env, "Engine.ParticleSystem.SizeOverLifetimeModule")
        .PARLOR_FX_FIELD(SizeModule, enabled)
        .PARLOR_FX_FIELD(SizeModule, size);
}

// ---- the system --------------------------------------------------------------------

template <class F>
void Each(ParticleSystem* ps, bool withChildren, F f) {
    // Handles: a system's call must not leave the walk holding a freed one.
    std::vector<Engine::Ref<ParticleSystem>> all;
    // The full list is taken before the first call, so systems added or removed by `f` do not
    // disturb the loop.
    for (auto* s : ps->WithChildren(withChildren)) all.emplace_back(s);
    // A system destroyed by an earlier call gives null here and is skipped; the rest are still
    // visited.
    for (auto& r : all)
        if (ParticleSystem* s = r.Get()) f(s);
}

// In this family the digit is the number of arguments after the system, and ByCount picks the
// function by it. Without the flag, children are included: `ps:Play()` acts like `ps:Play(true)`,
// and `ps:Play(false)` leaves the children out.
void Play0(ParticleSystem* ps) {
    Each(ps, true, [](ParticleSystem* s) { s->Play(); });
}
void Play1(ParticleSystem* ps, bool children) {
    Each(ps, children, [](ParticleSystem* s) { s->Play(); });
}
// Passes no StopBehavior, so the engine's default for Stop applies here and in Stop1. Stop2 is the
// form that lets the script choose.
void Stop0(ParticleSystem* ps) {
    Each(ps, true, [](ParticleSystem* s) { s->Stop(); });
}
void Stop1(ParticleSystem* ps, bool children) {
    Each(ps, children, [](ParticleSystem* s) { s->Stop(); });
}
void Stop2(ParticleSystem* ps, bool children, StopBehavior how) {
    Each(ps, children, [how](ParticleSystem* s) { s->Stop(how); });
}
void Pause0(ParticleSystem* ps) {
    Each(ps, true, [](ParticleSystem* s) { s->Pause(); });
}
void Pause1(ParticleSystem* ps, bool children) {
    Each(ps, children, [](ParticleSystem* s) { s->Pause(); });
}
void Clear0(ParticleSystem* ps) {
    Each(ps, true, [](ParticleSystem* s) { s->Clear(); });
}
void Clear1(ParticleSystem* ps, bool children) {
    Each(ps, children, [](ParticleSystem* s) { s->Clear(); });
}
void Simulate1(ParticleSystem* ps, float t) {
    Each(ps, true, [t](ParticleSystem* s) { s->Simulate(t); });
}
void Simulate2(ParticleSystem* ps, float t, bool children) {
    Each(ps, children, [t](ParticleSystem* s) { s->Simulate(t); });
}
// Each system in the walk gets the same t and restart. The shorter forms leave restart to the
// engine's default.
void Simulate3(ParticleSystem* ps, float t, bool children, bool restart) {
    Each(ps, children, [t, restart](ParticleSystem* s) { s->Simulate(t, restart); });
}
bool IsAlive0(ParticleSystem* ps) {
    bool alive = false;
    // One live system is enough. Once alive is true, the `||` skips IsAlive for the remaining
    // systems although the walk goes on. If the parent is finished and one child is not, the
    // result is true.
    Each(ps, true, [&](ParticleSystem* s) { alive = alive || s->IsAlive(); });
    return alive;
}
bool IsAlive1(ParticleSystem* ps, bool children) {
    bool alive = false;
    Each(ps, children, [&](ParticleSystem* s) { alive = alive || s->IsAlive(); });
    return alive;
}
// Unlike the calls above, this does not go through Each: the particles are requested from this one
// system and not from its children.
void Emit(ParticleSystem* ps, int count) { ps->Emit(count); }

void RegisterSystem(LuaEnv& env) {
    // Each module property builds a small ModuleRef on every read and has no setter, so scripts
    // assign the fields inside a module, not the module itself. The state properties, from
    // isPlaying to time, are read-only as well.
    Class<ParticleSystem>(env, "Engine.ParticleSystem")
        .Base<Engine::Behaviour>()
        .Property(
            "main", +[](ParticleSystem* ps) { return MainModule{ps}; })
        .Property(
            "emission", +[](ParticleSystem* ps) { return EmissionModule{ps}; })
        .Property(
            "shape", +[](ParticleSystem* ps) { return ShapeModule{ps}; })
        .Property(
            "colorOverLifetime", +[](ParticleSystem* ps) { return ColorModule{ps}; })
        .Property(
            "sizeOverLifetime", +[](ParticleSystem* ps) { return SizeModule{ps}; })
        .Property("isPlaying", &ParticleSystem::isPlaying)
        .Property("isPaused", &ParticleSystem::isPaused)
        .Property("isStopped", &ParticleSystem::isStopped)
        .Property("isEmitting", &ParticleSystem::isEmitting)
        .Property("particleCount", &ParticleSystem::particleCount)
        .Property("time", &ParticleSystem::time)
        .Field("randomSeed", &ParticleSystem::randomSeed)
        .Field("useAutoRandomSeed", &ParticleSystem::useAutoRandomSeed)
        .RawMethod("Play", &ByCount<&Play0, &Play1>)
        .RawMethod("Stop", &ByCount<&Stop0, &Stop1, &Stop2>)
        .RawMethod("Pause", &ByCount<&Pause0, &Pause1>)
        .RawMethod("Clear", &ByCount<&Clear0, &Clear1>)
        .RawMethod("Simulate", &ByCount<&Simulate1, &Simulate2, &Simulate3>)
        .RawMethod("IsAlive", &ByCount<&IsAlive0, &IsAlive1>)
        .RawMethod("Emit", &Free<&Emit>::Call);
}

void RegisterRenderers(LuaEnv& env) {
    Class<ParticleSystemRenderer>(env, "Engine.ParticleSystemRenderer")
        .Base<Engine::Renderer>()
        .Property("blendMode", &ParticleSystemRenderer::blendMode, &ParticleSystemRenderer::SetBlendMode);
    // Some setters also choose which data the trail uses. Assigning widthCurve turns useWidthCurve
    // on, while startWidth and endWidth are plain fields and leave that flag alone. For colours
    // the last write wins: colorGradient turns useColorGradient on, and startColor or endColor
    // turns it off again.
    Class<TrailRenderer>(env, "Engine.TrailRenderer")
        .Base<Engine::Renderer>()
        .Field("time", &TrailRenderer::time)
        .Field("minVertexDistance", &TrailRenderer::minVertexDistance)
        .Field("startWidth", &TrailRenderer::startWidth)
        .Field("endWidth", &TrailRenderer::endWidth)
        .Field("widthMultiplier", &TrailRenderer::widthMultiplier)
        .Field("emitting", &TrailRenderer::emitting)
        .Property(
            "widthCurve", +[](TrailRenderer* t) { return t->widthCurve; },
            +[](TrailRenderer* t, MinMaxCurve c) { t->widthCurve = c, t->useWidthCurve = true; })
        .Property(
            "startColor", +[](TrailRenderer* t) { return C(t->startColor); },
            +[](TrailRenderer* t, Color c) { t->startColor = V4(c), t->useColorGradient = false; })
        .Property(
            "endColor", +[](TrailRenderer* t) { return C(t->endColor); },
            +[](TrailRenderer* t, Color c) { t->endColor = V4(c), t->useColorGradient = false; })
        .Property(
            "colorGradient", +[](TrailRenderer* t) { return t->colorGradient; },
            +[](TrailRenderer* t, Gradient g) { t->colorGradient = g, t->useColorGradient = true; })
        .Property("positionCount", &TrailRenderer::positionCount)
        .Method("Clear", &TrailRenderer::Clear)
        .Method("GetPosition", &TrailRenderer::GetPosition);
}

} // namespace

void RegisterEngineFx(LuaEnv& env) {
    Engine::Fx::Install(); // scripts name the component types and expect them to move
    RegisterValues(env);
    // Must come before the next two calls, which register names such as
    // Engine.ParticleSystem.MinMaxCurve inside the table this one creates.
    RegisterSystem(env);
    RegisterNestedValues(env);
    RegisterModules(env);
    RegisterRenderers(env);
}

} // namespace VFramework::Lua::Registration
