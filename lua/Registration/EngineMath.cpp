// Vectors, quaternions, colours and the mathematical functions, as Lua-owned values.
#include "engine/core/Transform.h"
#include "framework/core/Logger.h"
#include "lua/Registration/Registration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <glm/gtc/quaternion.hpp>

namespace VFramework::Lua::Registration {

using namespace Engine::Lua;
using Engine::Quaternion;
using Engine::Vector2;
using Engine::Vector3;
using Engine::Vector4;

// Leaves the Lua stack balanced: lua_rawgeti pushes the metatable, lua_setfield pops the function
// and lua_pop removes the metatable. The class must already be registered, because
// cls.metatableRef is the key that finds the table. Setting the same name again replaces the
// earlier entry.
void SetMetamethod(LuaEnv& env, const ClassInfo& cls, const char* name, lua_CFunction f) {
    Protect(env.L(), [&](lua_State* L) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, cls.metatableRef);
        lua_pushcfunction(L, f);
        lua_setfield(L, -2, name);
        lua_pop(L, 1);
        return 0;
    });
}

namespace {

// Serves different measures, so a change reaches them all: a length or distance for vectors, a
// product of two lengths in Vector3.Angle, and the gap between a dot product and 1 in
// QuaternionEq.
constexpr float kEpsilon = 1e-5f;

// Arithmetic metamethods of a glm vector type: a + b, a - b, -a, a * n, n * a, a / n, a == b.
template <class V>
struct VectorOps {
    static int Add(lua_State* L) {
        return Guard(L, "__add", 0, [](lua_State* L) { return Push(L, Stack<V>::Get(L, 1) + Stack<V>::Get(L, 2)); });
    }
    static int Sub(lua_State* L) {
        return Guard(L, "__sub", 0, [](lua_State* L) { return Push(L, Stack<V>::Get(L, 1) - Stack<V>::Get(L, 2)); });
    }
    static int Unm(lua_State* L) {
        return Guard(L, "__unm", 0, [](lua_State* L) { return Push(L, -Stack<V>::Get(L, 1)); });
    }
    // Operands arrive in the order written, so 2 * v has its number at index 1 and v * 2 at index
    // 2. lua_type is used because lua_isnumber would also accept a string such as "2". With two
    // vectors, (1, 2) * (3, 4) gives (3, 8).
    static int Mul(lua_State* L) {
        return Guard(L, "__mul", 0, [](lua_State* L) {
            if (lua_type(L, 1) == LUA_TNUMBER) return Push(L, Stack<V>::Get(L, 2) * float(lua_tonumber(L, 1)));
            if (lua_type(L, 2) == LUA_TNUMBER) return Push(L, Stack<V>::Get(L, 1) * float(lua_tonumber(L, 2)));
            return Push(L, Stack<V>::Get(L, 1) * Stack<V>::Get(L, 2)); // component-wise
        });
    }
    static int Div(lua_State* L) {
        return Guard(L, "__div", 0, [](lua_State* L) {
            float d = Stack<float>::Get(L, 2);
            // Tested first because a floating-point division by zero would not stop; it would put
            // infinities or NaN into the components.
            if (d == 0) throw ArgError(2, "division by zero");
            return Push(L, Stack<V>::Get(L, 1) / d);
        });
    }
    // Equal means closer than kEpsilon, not bitwise the same. Both type checks come before the
    // reads, so an operand of another class gives false. The tolerance does not chain: x values 0,
    // 0.000008 and 0.000016 match their neighbours, but the outer two differ.
    static int Eq(lua_State* L) {
        return Guard(L, "__eq", 0, [](lua_State* L) {
            bool same = Stack<V>::Check(L, 1) && Stack<V>::Check(L, 2) &&
                        glm::length(Stack<V>::Get(L, 1) - Stack<V>::Get(L, 2)) < kEpsilon;
            lua_pushboolean(L, same);
            return 1;
        });
    }
    static int ToString(lua_State* L) {
        return Guard(L, "__tostring", 0, [](lua_State* L) {
            V v = Stack<V>::Get(L, 1);
            char text[160];
            int n = std::snprintf(text, sizeof text, "(%.2f", double(v[0]));
            for (int i = 1; i < V::length(); ++i)
                n += std::snprintf(text + n, sizeof text - size_t(n), ", %.2f", double(v[i]));
            std::snprintf(text + n, sizeof text - size_t(n), ")");
            lua_pushstring(L, text);
            return 1;
        });
    }
    static int Push(lua_State* L, const V& v) {
        Stack<V>::Push(L, v);
        return 1;
    }
    static void Install(LuaEnv& env, const ClassInfo& cls) {
        SetMetamethod(env, cls, "__add", &Add);
        SetMetamethod(env, cls, "__sub", &Sub);
        SetMetamethod(env, cls, "__unm", &Unm);
        SetMetamethod(env, cls, "__mul", &Mul);
        SetMetamethod(env, cls, "__div", &Div);
        SetMetamethod(env, cls, "__eq", &Eq);
        SetMetamethod(env, cls, "__tostring", &ToString);
    }

    // Shared members of every vector type.
    static float Magnitude(const V& v) { return glm::length(v); }
    static float SqrMagnitude(const V& v) { return glm::dot(v, v); }
    // A vector no longer than kEpsilon comes back as zero, which avoids a division by zero.
    // Callers that need a direction have to expect that result.
    static V Normalized(const V& v) {
        float m = glm::length(v);
        return m > kEpsilon ? v / m : V(0);
    }
    static float Distance(V a, V b) { return glm::length(a - b); }
    static float Dot(V a, V b) { return glm::dot(a, b); }
    static V Lerp(V a, V b, float t) { return a + (b - a) * std::clamp(t, 0.0f, 1.0f); }
    static V LerpUnclamped(V a, V b, float t) { return a + (b - a) * t; }
    static V Scale(V a, V b) { return a * b; }
    static V Min(V a, V b) { return glm::min(a, b); }
    static V Max(V a, V b) { return glm::max(a, b); }
    // Lands exactly on target once the remaining distance is within maxDelta, so repeated calls do
    // not overshoot. The kEpsilon test keeps d / m from dividing by zero when maxDelta is
    // negative. From (0, 0) to (10, 0), a maxDelta of 3 gives (3, 0) and -3 gives (-3, 0), away
    // from the target.
    static V MoveTowards(V current, V target, float maxDelta) {
        V d = target - current;
        float m = glm::length(d);
        return m <= maxDelta || m < kEpsilon ? target : current + d / m * maxDelta;
    }

    // C is the class builder, taken by reference so the shared members join the type's own. The
    // unary + turns a captureless lambda into a plain function pointer with a fixed signature.
    template <class C>
    static void Members(C& c) {
        c.Property(
             "magnitude", +[](V* v) { return Magnitude(*v); })
            .Property(
                "sqrMagnitude", +[](V* v) { return SqrMagnitude(*v); })
            .Property(
                "normalized", +[](V* v) { return Normalized(*v); })
            .Static("Distance", &Distance)
            .Static("Dot", &Dot)
            .Static("Lerp", &Lerp)
            .Static("LerpUnclamped", &LerpUnclamped)
            .Static("Scale", &Scale)
            .Static("Min", &Min)
            .Static("Max", &Max)
            .Static("MoveTowards", &MoveTowards);
    }
};

// Each type takes the same steps: create the class, add its own members, then the shared ones,
// then the operators, which need the class's metatable. The constants are functions that return a
// new value, not references to one shared vector.
void RegisterVectors(LuaEnv& env) {
    using O2 = VectorOps<Vector2>;
    auto v2 = Class<Vector2>(env, "Engine.Vector2");
    v2.Constructor<float, float>()
        .Static(
            "New", +[](float x, float y) { return Vector2(x, y); })
        .Field("x", &Vector2::x)
        .Field("y", &Vector2::y)
        .StaticProperty(
            "zero", +[] { return Vector2(0); })
        .StaticProperty(
            "one", +[] { return Vector2(1); })
        .StaticProperty(
            "up", +[] { return Vector2(0, 1); })
        .StaticProperty(
            "right", +[] { return Vector2(1, 0); });
    O2::Members(v2);
    O2::Install(env, v2.info());

    using O3 = VectorOps<Vector3>;
    auto v3 = Class<Vector3>(env, "Engine.Vector3");
    v3.Constructor<float, float, float>()
        .Static(
            "New", +[](float x, float y, float z) { return Vector3(x, y, z); })
        .Field("x", &Vector3::x)
        .Field("y", &Vector3::y)
        .Field("z", &Vector3::z)
        .StaticProperty(
            "zero", +[] { return Vector3(0); })
        .StaticProperty(
            "one", +[] { return Vector3(1); })
        .StaticProperty(
            "up", +[] { return Vector3(0, 1, 0); })
        .StaticProperty(
            "down", +[] { return Vector3(0, -1, 0); })
        .StaticProperty(
            "right", +[] { return Vector3(1, 0, 0); })
        .StaticProperty(
            "left", +[] { return Vector3(-1, 0, 0); })
        .StaticProperty(
            "forward", +[] { return Vector3(0, 0, 1); })
        .StaticProperty(
            "back", +[] { return Vector3(0, 0, -1); })
        .Static(
            "Cross", +[](Vector3 a, Vector3 b) { return glm::cross(a, b); })
        .Static(
            "Angle", +[](Vector3 a, Vector3 b) {
                float m = glm::length(a) * glm::length(b);
                // A zero vector has no direction, so the angle is given as 0 before the division
                // can fail.
                if (m < kEpsilon) return 0.0f;
                // Rounding can push the cosine of parallel vectors just past 1, where acos gives
                // NaN, hence the clamp. For (1, 0, 0) and (0, 2, 0) the cosine is 0 / 2, so the
                // angle is 90; it is unsigned, from 0 to 180.
                return glm::degrees(std::acos(std::clamp(glm::dot(a, b) / m, -1.0f, 1.0f)));
            });
    O3::Members(v3);
    O3::Install(env, v3.info());

    using O4 = VectorOps<Vector4>;
    auto v4 = Class<Vector4>(env, "Engine.Vector4");
    v4.Constructor<float, float, float, float>()
        .Static(
            "New", +[](float x, float y, float z, float w) { return Vector4(x, y, z, w); })
        .Field("x", &Vector4::x)
        .Field("y", &Vector4::y)
        .Field("z", &Vector4::z)
        .Field("w", &Vector4::w)
        .StaticProperty(
            "zero", +[] { return Vector4(0); })
        .StaticProperty(
            "one", +[] { return Vector4(1); });
    O4::Members(v4);
    O4::Install(env, v4.info());
}

// Quaternion(x, y, z, w) in the scripts' order (glm keeps w first).
int QuaternionCall(lua_State* L) {
    return Guard(L, "Engine.Quaternion", 1, [](lua_State* L) {
        // Index 1 holds the called class itself, so the script's arguments start at 2, and w, read
        // from index 5, goes first into the constructor.
        Quaternion q(Stack<float>::Get(L, 5), Stack<float>::Get(L, 2), Stack<float>::Get(L, 3),
                     Stack<float>::Get(L, 4));
        Stack<Quaternion>::Push(L, q);
        return 1;
    });
}

// The right operand decides the meaning. A Vector3 is rotated: 90 degrees about y takes (0, 0, 1)
// to (1, 0, 0). Otherwise the two rotations are combined, and a * b turns a vector by b first and
// then by a, so order matters.
int QuaternionMul(lua_State* L) {
    return Guard(L, "__mul", 0, [](lua_State* L) {
        Quaternion a = Stack<Quaternion>::Get(L, 1);
        if (Stack<Vector3>::Check(L, 2)) {
            Stack<Vector3>::Push(L, a * Stack<Vector3>::Get(L, 2));
        } else {
            Stack<Quaternion>::Push(L, a * Stack<Quaternion>::Get(L, 2));
        }
        return 1;
    });
}

int QuaternionToString(lua_State* L) {
    return Guard(L, "__tostring", 0, [](lua_State* L) {
        Quaternion q = Stack<Quaternion>::Get(L, 1);
        char text[128];
        std::snprintf(text, sizeof text, "(%.5f, %.5f, %.5f, %.5f)", double(q.x), double(q.y), double(q.z),
                      double(q.w));
        lua_pushstring(L, text);
        return 1;
    });
}

int QuaternionEq(lua_State* L) {
    return Guard(L, "__eq", 0, [](lua_State* L) {
        bool same = Stack<Quaternion>::Check(L, 1) && Stack<Quaternion>::Check(L, 2) &&
                    std::abs(glm::dot(Stack<Quaternion>::Get(L, 1), Stack<Quaternion>::Get(L, 2))) > 1.0f - kEpsilon;
        lua_pushboolean(L, same);
        return 1;
    });
}

Quaternion LookRotation(Vector3 forward, Vector3 up) {
    // A zero vector cannot be normalized, so no direction means the identity.
    if (glm::length(forward) < kEpsilon) return Quaternion(1, 0, 0, 0);
    // Left-handed: the rotation that takes +z to `forward` with `up` kept up.
    Vector3 f = glm::normalize(forward);
    Vector3 r = glm::cross(up, f);
    // When up is parallel to f the cross product vanishes, so +z stands in for up. Looking
    // straight up, f = (0, 1, 0), this gives r = (-1, 0, 0) and later u = (0, 0, 1). If f lies
    // along z too, the next line settles on +x.
    if (glm::length(r) < kEpsilon) r = glm::cross(Vector3(0, 0, 1), f);
    if (glm::length(r) < kEpsilon) r = Vector3(1, 0, 0);
    r = glm::normalize(r);
    // The given up need not be at right angles to forward. Recomputing it from f and r makes the
    // three axes orthonormal, as quat_cast needs.
    Vector3 u = glm::cross(f, r);
    glm::mat3 m(r, u, f);
    return glm::normalize(glm::quat_cast(m));
}

// New puts w first for glm, and identity is written that way too. Where a name is bound twice,
// pick selects the signature. Lerp normalizes its result because a straight blend of two unit
// quaternions is generally shorter than 1; AngleAxis takes degrees and accepts an axis of other
// than unit length.
void RegisterQuaternion(LuaEnv& env) {
    auto q = Class<Quaternion>(env, "Engine.Quaternion");
    q.Field("x", &Quaternion::x)
        .Field("y", &Quaternion::y)
        .Field("z", &Quaternion::z)
        .Field("w", &Quaternion::w)
        .Property(
            "eulerAngles", +[](Quaternion* r) { return Engine::EulerFromQuaternion(*r); })
        .Property(
            "normalized", +[](Quaternion* r) { return glm::normalize(*r); })
        .StaticProperty(
            "identity", +[] { return Quaternion(1, 0, 0, 0); })
        .Static(
            "New", +[](float x, float y, float z, float w) { return Quaternion(w, x, y, z); })
        .Static("Euler", pick<Quaternion (*)(float, float, float)>(
                             +[](float x, float y, float z) { return Engine::QuaternionFromEuler(Vector3(x, y, z)); }))
        .Static("Euler", pick<Quaternion (*)(Vector3)>(+[](Vector3 e) { return Engine::QuaternionFromEuler(e); }))
        .Static(
            "Inverse", +[](Quaternion r) { return glm::inverse(r); })
        .Static(
            "Dot", +[](Quaternion a, Quaternion b) { return glm::dot(a, b); })
        .Static(
            "Angle",
            +[](Quaternion a, Quaternion b) {
                // q and -q count as the same rotation, so the smaller angle is reported. The upper
                // limit keeps acos from returning NaN when rounding takes the dot above 1.
                float d = std::min(std::abs(glm::dot(a, b)), 1.0f);
                // The dot is the cosine of half the angle, hence the factor 2: the identity
                // against a 90 degree turn gives 0.7071, acos makes that 45 degrees, and the
                // result is 90.
                return glm::degrees(2.0f * std::acos(d));
            })
        .Static(
            "Slerp", +[](Quaternion a, Quaternion b, float t) { return glm::slerp(a, b, std::clamp(t, 0.0f, 1.0f)); })
        .Static(
            "Lerp", +[](Quaternion a, Quaternion b,
                        float t) { return glm::normalize(glm::lerp(a, b, std::clamp(t, 0.0f, 1.0f))); })
        .Static(
            "AngleAxis",
            +[](float degrees, Vector3 axis) { return glm::angleAxis(glm::radians(degrees), glm::normalize(axis)); })
        .Static("LookRotation",
                pick<Quaternion (*)(Vector3)>(+[](Vector3 f) { return LookRotation(f, Vector3(0, 1, 0)); }))
        .Static("LookRotation", &LookRotation);
    // Used where the other value types declare a Constructor, because the arguments have to be
    // reordered for glm.
    detail::SetCallable(env, const_cast<ClassInfo*>(&q.info()), &QuaternionCall);
    SetMetamethod(env, q.info(), "__mul", &QuaternionMul);
    SetMetamethod(env, q.info(), "__eq", &QuaternionEq);
    SetMetamethod(env, q.info(), "__tostring", &QuaternionToString);
}

void RegisterColor(LuaEnv& env) {
    using Core::Color;
    auto c = Class<Color>(env, "Engine.Color");
    c.Constructor<float, float, float, float>()
        .Static("New", pick<Color (*)(float, float, float, float)>(+[](float r, float g, float b, float a) {
                    return Color{r, g, b, a};
                }))
        .Static("New", pick<Color (*)(float, float, float)>(+[](float r, float g, float b) {
                    return Color{r, g, b, 1};
                }))
        .Field("r", &Color::r)
        .Field("g", &Color::g)
        .Field("b", &Color::b)
        .Field("a", &Color::a)
        .StaticProperty(
            "white",
            +[] {
                return Color{1, 1, 1, 1};
            })
        .StaticProperty(
            "black",
            +[] {
                return Color{0, 0, 0, 1};
            })
        .StaticProperty(
            "red",
            +[] {
                return Color{1, 0, 0, 1};
            })
        .StaticProperty(
            "green",
            +[] {
                return Color{0, 1, 0, 1};
            })
        .StaticProperty(
            "blue",
            +[] {
                return Color{0, 0, 1, 1};
            })
        .StaticProperty(
            "yellow",
            +[] {
                return Color{1, 0.92f, 0.016f, 1};
            })
        .StaticProperty(
            "clear",
            +[] {
                // Black with zero alpha, so a Lerp towards it darkens as well as fades: red at t =
                // 0.5 becomes (0.5, 0, 0, 0.5).
                return Color{0, 0, 0, 0};
            })
        .Static(
            "Lerp",
            +[](Color a, Color b, float t) {
                t = std::clamp(t, 0.0f, 1.0f);
                return Color{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
                             a.a + (b.a - a.a) * t};
            })
        // "RRGGBB", as coloured log lines write it.
        .Static(
            "ToHtmlStringRGB", +[](Color x) { return Core::Logger::ToHexRGB(x); });
}

struct Mathf {};

// The order of min and max settles the odd cases. If lo is above hi, lo wins: Clamp(5, 3, 1) gives
// 3, where std::clamp would be undefined. A NaN value comes out as lo.
float Clamp(float v, float lo, float hi) { return std::max(lo, std::min(v, hi)); }
float Lerp(float a, float b, float t) { return a + (b - a) * Clamp(t, 0, 1); }

void RegisterMathf(LuaEnv& env) {
    // Angles are in radians, so scripts multiply degrees by Deg2Rad. Sign(0) is 1. InverseLerp
    // returns 0 when a equals b instead of dividing by zero. Repeat uses floor, so a negative t
    // wraps into range: Repeat(-1, 3) is 2. Epsilon plays no part in Approximately, which has its
    // own tolerance.
    Class<Mathf>(env, "Engine.Mathf")
        .Static("Clamp", &Clamp)
        .Static(
            "Clamp01", +[](float v) { return Clamp(v, 0, 1); })
        .Static("Lerp", &Lerp)
        .Static(
            "LerpUnclamped", +[](float a, float b, float t) { return a + (b - a) * t; })
        .Static(
            "InverseLerp", +[](float a, float b, float v) { return a == b ? 0.0f : Clamp((v - a) / (b - a), 0, 1); })
        .Static(
            "MoveTowards", +[](float c, float t, float d) { return std::abs(t - c) <= d ? t : c + (t > c ? d : -d); })
        .Static(
            "Abs", +[](float v) { return std::abs(v); })
        .Static(
            "Sign", +[](float v) { return v >= 0 ? 1.0f : -1.0f; })
        .Static(
            "Min", +[](float a, float b) { return std::min(a, b); })
        .Static(
            "Max", +[](float a, float b) { return std::max(a, b); })
        .Static(
            "Sqrt", +[](float v) { return std::sqrt(v); })
        .Static(
            "Pow", +[](float a, float b) { return std::pow(a, b); })
        .Static(
            "Sin", +[](float v) { return std::sin(v); })
        .Static(
            "Cos", +[](float v) { return std::cos(v); })
        .Static(
            "Tan", +[](float v) { return std::tan(v); })
        .Static(
            "Atan2", +[](float y, float x) { return std::atan2(y, x); })
        .Static(
            "Floor", +[](float v) { return std::floor(v); })
        .Static(
            "Ceil", +[](float v) { return std::ceil(v); })
        .Static(
            "Round", +[](float v) { return std::nearbyint(v); }) // halves to even
        .Static(
            "FloorToInt", +[](float v) { return int64_t(std::floor(v)); })
        .Static(
            "CeilToInt", +[](float v) { return int64_t(std::ceil(v)); })
        .Static(
            "RoundToInt", +[](float v) { return int64_t(std::nearbyint(v)); })
        .Static(
            "Approximately",
            +[](float a, float b) {
                // The tolerance grows with the larger operand but stays at 1e-6 or more, so values
                // near zero can still match. At 1000 it is about 0.001, so 1000 and 1000.0005
                // count as equal.
                return std::abs(a - b) < std::max(1e-6f * std::max(std::abs(a), std::abs(b)), 1e-6f);
            })
        .Static(
            "Repeat", +[](float t, float length) { return length == 0 ? 0.0f : t - std::floor(t / length) * length; })
        .Static(
            "PingPong",
            +[](float t, float length) {
                if (length == 0) return 0.0f;
                // One cycle is twice the length, out and back. With a positive length, floor keeps
                // r inside that cycle for negative t too.
                float r = t - std::floor(t / (length * 2)) * length * 2;
                // Folds the cycle so the peak is at r = length. With length 2, t = 3 gives r = 3
                // and the result 2 - 1 = 1.
                return length - std::abs(r - length);
            })
        .StaticProperty(
            "PI", +[] { return 3.14159265358979f; })
        .StaticProperty(
            "Deg2Rad", +[] { return 3.14159265358979f / 180.0f; })
        .StaticProperty(
            "Rad2Deg", +[] { return 180.0f / 3.14159265358979f; })
        .StaticProperty(
            "Infinity", +[] { return INFINITY; })
        .StaticProperty(
            "Epsilon", +[] { return 1.401298e-45f; });
}

} // namespace

// Vectors go first, so Vector3 is already registered when the quaternion functions that take or
// return it are bound.
void RegisterEngineMath(LuaEnv& env) {
    RegisterVectors(env);
    RegisterQuaternion(env);
    RegisterColor(env);
    RegisterMathf(env);
}

} // namespace VFramework::Lua::Registration
