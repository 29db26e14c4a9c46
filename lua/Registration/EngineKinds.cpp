// Engine kinds story scripts call beside the scene: animation curves and
// keyframes, animation events and their receiver, colour utilities, 2D
// physics, sorting layers with the renderers' sorting members, and texture
// formats.
#include "engine/anim/AnimationCurve.h"
#include "engine/anim/AnimationEvent.h"
#include "engine/base/Debug.h"
#include "engine/content/AssetKinds.h"
#include "engine/core/ColorUtility.h"
#include "engine/core/Physics2D.h"
#include "engine/render/SortingLayer.h"
#include "framework/core/Logger.h"
#include "lua/Registration/Registration.h"

#include <optional>

namespace VFramework::Lua::Registration {

using namespace Engine::Lua;
using Core::Color;
using Engine::AnimationClip;
using Engine::AnimationCurve;
using Engine::AnimationEvent;
using Engine::AnimationEventReceiver;
using Engine::Keyframe;
using Engine::Vector4;

namespace {

// Engine.Keyframe(), (time, value) or (time, value, inTangent, outTangent).
int KeyframeCall(lua_State* L) {
    // The callable classes here are called through their own table, so slot 1 holds the class and
    // the script's arguments start at slot 2.
    return Guard(L, "Engine.Keyframe", 1, [](lua_State* L) {
        Keyframe k;
        const int n = lua_gettop(L) - 1;
        // The count leaves out the class in slot 1. Keyframe(1, 5) has a stack top of 3, so n is
        // 2. One or three numbers are refused, because a time without a value or a single tangent
        // would leave half a pair set.
        if (n != 0 && n != 2 && n != 4) throw std::invalid_argument("Engine.Keyframe takes 0, 2 or 4 numbers");
        if (n >= 2) k.time = Stack<float>::Get(L, 2), k.value = Stack<float>::Get(L, 3);
        // With two numbers the tangents keep whatever a default Keyframe holds.
        if (n == 4) k.inTangent = Stack<float>::Get(L, 4), k.outTangent = Stack<float>::Get(L, 5);
        Stack<Keyframe>::Push(L, k);
        return 1;
    });
}

// Engine.AnimationCurve() or AnimationCurve({key, key, ...}).
int CurveCall(lua_State* L) {
    return Guard(L, "Engine.AnimationCurve", 1, [](lua_State* L) {
        std::optional<AnimationCurve> curve;
        // A missing argument and an explicit nil both give the default curve. A table, even an
        // empty one, is read as a list of keyframes.
        curve.emplace(lua_isnoneornil(L, 2) ? AnimationCurve()
                                            : AnimationCurve(Stack<std::vector<Keyframe>>::Get(L, 2)));
        Stack<AnimationCurve>::Push(L, *curve);
        return 1;
    });
}

void RegisterCurves(LuaEnv& env) {
    auto key = Class<Keyframe>(env, "Engine.Keyframe")
                   .Field("time", &Keyframe::time)
                   .Field("value", &Keyframe::value)
                   .Field("inTangent", &Keyframe::inTangent)
                   .Field("outTangent", &Keyframe::outTangent);
    // This is what lets scripts write Engine.Keyframe(...). SetCallable changes the class record
    // that the builder exposes as const, hence the cast.
    detail::SetCallable(env, const_cast<ClassInfo*>(&key.info()), &KeyframeCall);
    // AddKey is registered twice, once for (time, value) and once for a keyframe, and pick names
    // the C++ overload by its signature. Assigning keys sends the whole list through SetKeys, so a
    // script that edits the list it read must assign it back for the curve to take it.
    auto curve = Class<AnimationCurve>(env, "Engine.AnimationCurve")
                     .Static("Linear", &AnimationCurve::Linear)
                     .Static("EaseInOut", &AnimationCurve::EaseInOut)
                     .Static("Constant", &AnimationCurve::Constant)
                     .Method("Evaluate", &AnimationCurve::Evaluate)
                     .Method("AddKey", pick<int (AnimationCurve::*)(float, float)>(&AnimationCurve::AddKey))
                     .Method("AddKey", pick<int (AnimationCurve::*)(const Keyframe&)>(&AnimationCurve::AddKey))
                     .Method("MoveKey", &AnimationCurve::MoveKey)
                     .Method("RemoveKey", &AnimationCurve::RemoveKey)
                     .Property(
                         "keys", +[](AnimationCurve* c) { return c->keys(); },
                         +[](AnimationCurve* c, std::vector<Keyframe> keys) { c->SetKeys(std::move(keys)); })
                     .Property("length", &AnimationCurve::length)
                     .Field("preWrapMode", &AnimationCurve::preWrapMode)
                     .Field("postWrapMode", &AnimationCurve::postWrapMode);
    detail::SetCallable(env, const_cast<ClassInfo*>(&curve.info()), &CurveCall);
}

// Calls the target table's method named by the event, as `target:Name(event)`;
// a target without that method is skipped. Once the scripts that set it are
// gone it does nothing.
struct ScriptReceiver {
    LuaTable target;
    void operator()(const AnimationEvent& e) const {
        // An unset target or one whose Lua state has gone ends the call here. This has to come
        // before GetFunction, which needs a live state to look in.
        if (target.empty() || !target.state()) return;
        // The method is looked up again for each event, so a script may add or replace it after
        // the target was set.
        LuaFunction fn = target.GetFunction(e.functionName);
        if (!fn.empty()) fn.Call<void>(target, e);
    }
};

// Reads the script table back out of the C++ callback, so the receiver needs no second field that
// could disagree with onEvent.
std::optional<LuaTable> GetTarget(AnimationEventReceiver* r) {
    // std::function::target gives a pointer only when the stored callable is exactly a
    // ScriptReceiver. With no callback, or one set from C++, it is null and the script sees nil.
    // Wrapping the receiver in a lambda inside SetTarget would make every read return nil.
    const auto* s = r->onEvent.target<ScriptReceiver>();
    if (!s || s->target.empty()) return std::nullopt;
    return s->target;
}
// Replaces whatever callback was there, including one set from C++. Nil and an empty table
// reference both clear it.
void SetTarget(AnimationEventReceiver* r, std::optional<LuaTable> t) {
    if (!t || t->empty())
        r->onEvent = nullptr;
    else
        r->onEvent = ScriptReceiver{*t};
}

// Engine.AnimationEvent() makes an empty one to fill in.
int EventCall(lua_State* L) {
    // Arguments are ignored; the script sets the fields afterwards and then hands the event to a
    // clip's AddEvent.
    return Guard(L, "Engine.AnimationEvent", 1, [](lua_State* L) {
        Stack<AnimationEvent>::Push(L, AnimationEvent{});
        return 1;
    });
}

void RegisterEvents(LuaEnv& env) {
    // functionName is the key ScriptReceiver looks up in the target table. The string, float and
    // int parameters travel on the event itself, which the method receives as its argument.
    auto ev = Class<AnimationEvent>(env, "Engine.AnimationEvent")
                  .Field("time", &AnimationEvent::time)
                  .Field("functionName", &AnimationEvent::functionName)
                  .Field("stringParameter", &AnimationEvent::stringParameter)
                  .Field("floatParameter", &AnimationEvent::floatParameter)
                  .Field("intParameter", &AnimationEvent::intParameter);
    detail::SetCallable(env, const_cast<ClassInfo*>(&ev.info()), &EventCall);
    // events has no setter, so through these members a script adds events with AddEvent only.
    Class<AnimationClip>(env, "Engine.AnimationClip")
        .Method("AddEvent", &AnimationClip::AddEvent)
        .Property(
            "events", +[](AnimationClip* c) { return c->events(); });
    // Scripts see target as a plain table, while C++ keeps it inside the onEvent callback;
    // GetTarget and SetTarget translate between the two.
    Class<AnimationEventReceiver>(env, "Engine.AnimationEventReceiver")
        .Base<Engine::Behaviour>()
        .Property("target", &GetTarget, &SetTarget);
}

// Scripts hold Core::Color, but ColorUtility works on Vector4. These two helpers must stay exact
// inverses: r, g, b, a map to x, y, z, w.
Vector4 ToVec(const Color& c) { return {c.r, c.g, c.b, c.a}; }
Color ToColor(const Vector4& v) { return {v.x, v.y, v.z, v.w}; }

// ColorUtility.TryParseHtmlString(text): true and the colour, or false.
int TryParseHtmlString(lua_State* L) {
    // Static functions have no class in slot 1, so their arguments start there.
    return Guard(L, "ColorUtility.TryParseHtmlString", 0, [](lua_State* L) {
        std::optional<Vector4> c = Engine::ColorUtility::ParseHtmlString(Stack<std::string_view>::Get(L, 1));
        // The flag goes first, so on failure it is the only result and a second variable on the
        // script's side becomes nil.
        lua_pushboolean(L, c.has_value());
        if (!c) return 1;
        Stack<Color>::Push(L, ToColor(*c));
        return 2;
    });
}

// Color.RGBToHSV(colour): h, s, v.
int RGBToHSV(lua_State* L) {
    return Guard(L, "Color.RGBToHSV", 0, [](lua_State* L) {
        Engine::Vector3 hsv = Engine::ColorUtility::RGBToHSV(ToVec(Stack<Color>::Get(L, 1)));
        // Pushed as three separate numbers, in the order the script receives them: local h, s, v =
        // Color.RGBToHSV(c). Alpha is not returned.
        for (int i = 0; i < 3; ++i) lua_pushnumber(L, hsv[i]);
        return 3;
    });
}

// An empty tag. Class needs a C++ type to register under, and ColorUtility is a namespace. Classes
// are looked up by type, so each such table has a tag of its own.
struct ColorUtilityStatics {};

// LerpUnclamped blends alpha too and does not limit t: from 0 to 1 with t at 1.5 a channel becomes
// 1.5. The linear and gamma properties are named after the space of the result, so linear calls
// GammaToLinear and gamma calls LinearToGamma.
void RegisterColours(LuaEnv& env) {
    namespace CU = Engine::ColorUtility;
    // TryParseHtmlString is registered raw because it returns one or two values depending on the
    // outcome.
    Class<ColorUtilityStatics>(env, "Engine.ColorUtility")
        .RawStatic("TryParseHtmlString", &TryParseHtmlString)
        .Static(
            "ToHtmlStringRGB", +[](Color c) { return CU::ToHtmlStringRGB(ToVec(c)); })
        .Static(
            "ToHtmlStringRGBA", +[](Color c) { return CU::ToHtmlStringRGBA(ToVec(c)); });
    // Members the colour type lacked (its other members are in EngineMath.cpp).
    Class<Color>(env, "Engine.Color")
        .Static(
            "LerpUnclamped", +[](Color a, Color b, float t) { return ToColor(ToVec(a) + (ToVec(b) - ToVec(a)) * t); })
        .Static(
            "HSVToRGB", +[](float h, float s, float v) { return ToColor(CU::HSVToRGB(h, s, v)); })
        .RawStatic("RGBToHSV", &RGBToHSV)
        .Property(
            "grayscale", +[](Color* c) { return CU::Grayscale(ToVec(*c)); })
        .Property(
            "linear", +[](Color* c) { return ToColor(CU::GammaToLinear(ToVec(*c))); })
        .Property(
            "gamma", +[](Color* c) { return ToColor(CU::LinearToGamma(ToVec(*c))); })
        .Property(
            "maxColorComponent", +[](Color* c) {
                // Alpha is left out: (0.2, 0.7, 0.4, 1) gives 0.7.
                return std::max({c->r, c->g, c->b});
            });
}

// Physics2D.Raycast(origin, direction [, distance [, layerMask]]): the hit,
// whose collider is nil when nothing was hit.
int Raycast2D(lua_State* L) {
    return Guard(L, "Physics2D.Raycast", 0, [](lua_State* L) {
        const auto origin = Stack<Engine::Vector2>::Get(L, 1), direction = Stack<Engine::Vector2>::Get(L, 2);
        // Nil counts as left out, so a script can skip the distance and still give a mask:
        // Raycast(origin, direction, nil, mask) searches without a length limit.
        const float distance = lua_isnoneornil(L, 3) ? INFINITY : Stack<float>::Get(L, 3);
        const int mask = lua_isnoneornil(L, 4) ? Engine::Physics2D::DefaultRaycastLayers : Stack<int>::Get(L, 4);
        // A hit object is pushed on a miss as well, and any object is true in Lua, so scripts must
        // test hit.collider and not the hit itself.
        Stack<Engine::RaycastHit2D>::Push(L, Engine::Physics2D::Raycast(origin, direction, distance, mask));
        return 1;
    });
}

struct Physics2DStatics {};

void RegisterPhysics2D(LuaEnv& env) {
    using namespace Engine;
    Physics2D::RegisterTypes();
    // Collider2D comes before the box and circle, because a derived class copies its base's
    // members when it is registered. A member added to Collider2D after them would be missing from
    // both.
    Class<Collider2D>(env, "Engine.Collider2D")
        .Base<Behaviour>()
        .Field("offset", &Collider2D::offset)
        .Method("OverlapPoint", &Collider2D::OverlapPoint);
    Class<BoxCollider2D>(env, "Engine.BoxCollider2D").Base<Collider2D>().Field("size", &BoxCollider2D::size);
    Class<CircleCollider2D>(env, "Engine.CircleCollider2D")
        .Base<Collider2D>()
        .Field("radius", &CircleCollider2D::radius);
    // The collider is resolved from its handle at each read. Nothing on a hit can be assigned from
    // a script.
    Class<RaycastHit2D>(env, "Engine.RaycastHit2D")
        .Property(
            "collider", +[](RaycastHit2D* h) { return h->collider.Get(); })
        .ReadOnly("point", &RaycastHit2D::point)
        .ReadOnly("normal", &RaycastHit2D::normal)
        .ReadOnly("distance", &RaycastHit2D::distance)
        .ReadOnly("fraction", &RaycastHit2D::fraction)
        .Property("transform", &RaycastHit2D::transform);
    // OverlapPoint takes a point with a mask, or a point alone; the second form goes through a
    // lambda that leaves the mask to C++. Raycast is raw because it reads its optional arguments
    // itself.
    Class<Physics2DStatics>(env, "Engine.Physics2D")
        .RawStatic("Raycast", &Raycast2D)
        .Static("OverlapPoint", pick<Collider2D* (*)(const Vector2&, int)>(&Physics2D::OverlapPoint))
        .Static("OverlapPoint", pick<Collider2D* (*)(Vector2)>(+[](Vector2 p) { return Physics2D::OverlapPoint(p); }))
        .StaticProperty(
            "DefaultRaycastLayers", +[] { return Physics2D::DefaultRaycastLayers; });
}

// An unknown layer is the story's slip, not a reason to stop it: Default, and a warning.
int CheckedLayer(int id, const std::string& asked) {
    if (Engine::SortingLayer::IsValid(id)) return id;
    // asked only serves this message: the ID setter passes the number as text, the name setter the
    // name in quotes.
    Engine::Debug::LogWarning("Renderer: there is no sorting layer " + asked +
                              "; it draws on Default (add layers with SortingLayer.Add first).");
    // The setters store this result, so a renderer that was on another layer moves to Default and
    // does not keep its old one.
    return 0;
}

// Adds the sorting members to a renderer class that is already registered; name must be the one it
// was registered under. The accessors take R*, so each class gets its own set.
template <class R>
void AddSorting(LuaEnv& env, const char* name) {
    using Engine::SortingLayer;
    // Only the ID is stored, and the name is derived from it at each read. Both setters go through
    // CheckedLayer, so a script cannot store an ID that IsValid refuses.
    Class<R>(env, name)
        .Property(
            "sortingLayerID", +[](R* r) { return r->sortingLayerID; },
            +[](R* r, int id) { r->sortingLayerID = CheckedLayer(id, std::to_string(id)); })
        .Property(
            "sortingLayerName", +[](R* r) { return SortingLayer::IDToName(r->sortingLayerID); },
            +[](R* r, std::string n) {
                const int id = SortingLayer::NameToID(n); // 0 for unknown names too
                // Converting the ID back to a name tells a real Default from a failed lookup. An
                // unknown 'Fog' gives 0, whose name is 'Default' and not 'Fog', so -1 is passed
                // and CheckedLayer warns. 'Default' itself matches and passes quietly. This relies
                // on -1 never being a valid ID.
                r->sortingLayerID = CheckedLayer(SortingLayer::IDToName(id) == n ? id : -1, "'" + n + "'");
            })
        .Property(
            "sortingOrder", +[](R* r) { return r->sortingOrder; }, +[](R* r, int order) { r->sortingOrder = order; });
}

struct SortingLayerStatics {};

void RegisterSorting(LuaEnv& env) {
    using Engine::SortingLayer;
    using Engine::SortingLayerInfo;
    Class<SortingLayerInfo>(env, "Engine.SortingLayerInfo")
        .ReadOnly("id", &SortingLayerInfo::id)
        .ReadOnly("name", &SortingLayerInfo::name)
        .ReadOnly("value", &SortingLayerInfo::value);
    // A script has to call Add before it puts a renderer on a new layer, or CheckedLayer falls
    // back to Default.
    Class<SortingLayerStatics>(env, "Engine.SortingLayer")
        .StaticProperty("layers", &SortingLayer::layers)
        .Static("NameToID", &SortingLayer::NameToID)
        .Static("IDToName", &SortingLayer::IDToName)
        .Static("IsValid", &SortingLayer::IsValid)
        .Static("GetLayerValueFromID", &SortingLayer::GetLayerValueFromID)
        .Static("GetLayerValueFromName", &SortingLayer::GetLayerValueFromName)
        .Static("Add", &SortingLayer::Add);
    // The renderer classes copied their base's members when registered: each gets them.
    AddSorting<Engine::Renderer>(env, "Engine.Renderer");
    // Any renderer kind registered before this point needs a call of its own here, or scripts will
    // not find the sorting members on it.
    AddSorting<Engine::MeshRenderer>(env, "Engine.MeshRenderer");
    AddSorting<Engine::SkinnedMeshRenderer>(env, "Engine.SkinnedMeshRenderer");
}

// Engine.Texture2D(width, height [, format [, mipChain]]): a black texture.
int Texture2DCall(lua_State* L) {
    return Guard(L, "Engine.Texture2D", 1, [](lua_State* L) {
        using Engine::TextureFormat;
        const int n = lua_gettop(L) - 1;
        if (n < 2 || n > 4)
            throw std::invalid_argument("Engine.Texture2D takes (width, height [, format [, mipChain]])");
        const int w = Stack<int>::Get(L, 2), h = Stack<int>::Get(L, 3);
        // The choice goes by argument count, not by nil as in Raycast2D: a nil in the format's
        // place counts as given and is read as an int. To set mipChain a script must therefore
        // name a format.
        const int format = n >= 3 ? Stack<int>::Get(L, 4) : int(TextureFormat::RGBA32);
        const bool mipChain = n >= 4 ? Stack<bool>::Get(L, 5) : true;
        constexpr int kMaxSide = 16384; // what GL devices commonly take; beyond it nothing could draw it
        // Checked before the pixel buffer is sized. At the limit the buffer is 16384 * 16384 * 4
        // bytes, or 1 GiB, and a negative side turned into size_t would ask for an enormous one.
        if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide)
            throw std::invalid_argument("Engine.Texture2D: width and height must be 1 to " + std::to_string(kMaxSide));
        // The format is a plain int from the script, so it must be known to have a name before it
        // is cast to TextureFormat below.
        if (!Engine::TextureFormatName(format))
            throw std::invalid_argument("Engine.Texture2D: format " + std::to_string(format) +
                                        " is not one this device can make; use TextureFormat.RGBA32, RGB24, Alpha8, "
                                        "R8, RGBAHalf or RGBAFloat");
        // The vector starts as zeros, alpha included, at 4 bytes a pixel whatever the format: 64
        // by 32 gives 8192 bytes. Adopt takes over the unique_ptr, so the object table owns the
        // texture and Lua receives a pointer to it.
        auto* t = Engine::ObjectTable::Adopt(std::make_unique<Engine::Texture2D>(
            "Texture2D", w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 4), TextureFormat(format), mipChain));
        Stack<Engine::Texture2D*>::Push(L, t);
        return 1;
    });
}

void RegisterTextureFormats(LuaEnv& env) {
    using Engine::TextureFormat;
    // The error text in Texture2DCall lists these same six names; a format added here belongs
    // there too.
    Enum<TextureFormat>(env, "Engine.TextureFormat",
                        {{"Alpha8", TextureFormat::Alpha8},
                         {"RGB24", TextureFormat::RGB24},
                         {"RGBA32", TextureFormat::RGBA32},
                         {"RGBAHalf", TextureFormat::RGBAHalf},
                         {"RGBAFloat", TextureFormat::RGBAFloat},
                         {"R8", TextureFormat::R8}});
    auto tex = Class<Engine::Texture2D>(env, "Engine.Texture2D")
                   .Property("format", &Engine::Texture2D::format)
                   .Property("mipmapCount", &Engine::Texture2D::mipmapCount);
    detail::SetCallable(env, const_cast<ClassInfo*>(&tex.info()), &Texture2DCall);
}

} // namespace

// Must run after the math, scene, animation and render registrations, since it adds members to
// Color, AnimationClip, Texture2D and the renderers and derives classes from Behaviour.
void RegisterEngineKinds(LuaEnv& env) {
    RegisterCurves(env);
    RegisterEvents(env);
    RegisterColours(env);
    RegisterPhysics2D(env);
    RegisterSorting(env);
    RegisterTextureFormats(env);
}

} // namespace VFramework::Lua::Registration
