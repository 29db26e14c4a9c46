// Rectangles, bounds, 4x4 matrices, rays, ray casts and box colliders, as
// Lua-owned values (colliders are engine objects).
#include "engine/core/Bounds.h"
#include "engine/core/Physics.h"
#include "engine/core/Rect.h"
#include "lua/Registration/Registration.h"

#include <cstdio>
#include <glm/gtc/matrix_access.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <stdexcept>

namespace VFramework::Lua::Registration {

using namespace Engine::Lua;
using Engine::Bounds;
using Engine::Matrix4x4;
using Engine::Quaternion;
using Engine::Ray;
using Engine::RaycastHit;
using Engine::Rect;
using Engine::Vector2;
using Engine::Vector3;
using Engine::Vector4;

namespace {

// Brings the geometry types to Lua: rectangles, bounds, matrices and rays with their operators,
// plus box colliders and ray casts. RegisterEngineGeometry runs one registration per group. Plain
// members are bound directly; where a Lua call has several results, optional arguments or operands
// of mixed type, a raw function reads the Lua stack itself inside Guard and returns the number of
// values it pushed. Matrices are stored by column but named by row in Lua, so the element and row
// functions translate between the two.
template <class T>
int Equal(lua_State* L) {
    return Guard(L, "__eq", 0, [](lua_State* L) {
        // Both operands are checked before either is read, and && stops at the first failure, so a
        // value of another type compares as false and never reaches Get.
        lua_pushboolean(L,
                        Stack<T>::Check(L, 1) && Stack<T>::Check(L, 2) && Stack<T>::Get(L, 1) == Stack<T>::Get(L, 2));
        return 1;
    });
}

int RectToString(lua_State* L) {
    return Guard(L, "__tostring", 0, [](lua_State* L) {
        Rect r = Stack<Rect>::Get(L, 1);
        // Large enough for ordinary values. Four floats near their maximum, with 39 digits each
        // before the point, would not fit; snprintf then cuts the text at 159 characters and still
        // terminates it.
        char text[160];
        std::snprintf(text, sizeof text, "(x:%.2f, y:%.2f, width:%.2f, height:%.2f)", double(r.x), double(r.y),
                      double(r.width), double(r.height));
        lua_pushstring(L, text);
        return 1;
    });
}

void RegisterRect(LuaEnv& env) {
    // The class object is kept because the metamethods below need its info().
    auto r = Class<Rect>(env, "Engine.Rect");
    // The edges, position, size and center have getters only; a script moves or resizes a
    // rectangle through x, y, width and height. pick names the Vector2 overload of Contains, whose
    // plain address would be ambiguous.
    r.Constructor<float, float, float, float>()
        .Static(
            "New", +[](float x, float y, float w, float h) { return Rect(x, y, w, h); })
        .Static(
            "MinMaxRect", +[](float a, float b, float c, float d) { return Rect::MinMaxRect(a, b, c, d); })
        .StaticProperty(
            "zero", +[] { return Rect(); })
        .Field("x", &Rect::x)
        .Field("y", &Rect::y)
        .Field("width", &Rect::width)
        .Field("height", &Rect::height)
        .Property("xMin", &Rect::xMin)
        .Property("yMin", &Rect::yMin)
        .Property("xMax", &Rect::xMax)
        .Property("yMax", &Rect::yMax)
        .Property("position", &Rect::position)
        .Property("size", &Rect::size)
        .Property("center", &Rect::center)
        .Property("min", &Rect::min)
        .Property("max", &Rect::max)
        .Method("Contains", pick<bool (Rect::*)(const Vector2&) const>(&Rect::Contains))
        .Method("Overlaps", &Rect::Overlaps);
    SetMetamethod(env, r.info(), "__eq", &Equal<Rect>);
    SetMetamethod(env, r.info(), "__tostring", &RectToString);
}

void Encapsulate(Bounds* b, Vector3 p) { b->Encapsulate(p); }
// Both overloads of Encapsulate take one argument, so a choice by argument count cannot separate
// them; the one for bounds gets its own Lua name.
void EncapsulateBounds(Bounds* b, Bounds o) { b->Encapsulate(o); }

// b:IntersectRay(ray) returns whether it hits and the distance.
int BoundsIntersectRay(lua_State* L) {
    return Guard(L, "IntersectRay", 1, [](lua_State* L) {
        Bounds* b = detail::SelfOf<Bounds>(L);
        Ray ray = Stack<Ray>::Get(L, 2);
        float d = 0;
        bool hit = b->IntersectRay(ray, d);
        lua_pushboolean(L, hit);
        // A miss gives 0 instead of whatever the call left in d. There are always two results:
        // true and the distance, or false and 0.
        lua_pushnumber(L, hit ? d : 0);
        return 2;
    });
}

void RegisterBounds(LuaEnv& env) {
    auto b = Class<Bounds>(env, "Engine.Bounds");
    b.Constructor<Vector3, Vector3>()
        .Static(
            "New", +[](Vector3 c, Vector3 s) { return Bounds(c, s); })
        .Field("center", &Bounds::center)
        .Field("extents", &Bounds::extents)
        .Property("size", &Bounds::size, &Bounds::SetSize)
        .Property("min", &Bounds::min)
        .Property("max", &Bounds::max)
        .Method("SetMinMax", &Bounds::SetMinMax)
        .Method("Contains", &Bounds::Contains)
        .Method("Intersects", &Bounds::Intersects)
        .RawMethod("Encapsulate", &Free<&Encapsulate>::Call)
        .RawMethod("EncapsulateBounds", &Free<&EncapsulateBounds>::Call)
        .Method("Expand", &Bounds::Expand)
        .Method("ClosestPoint", &Bounds::ClosestPoint)
        .Method("SqrDistance", &Bounds::SqrDistance)
        .RawMethod("IntersectRay", &BoundsIntersectRay);
    SetMetamethod(env, b.info(), "__eq", &Equal<Bounds>);
}

int MatrixMul(lua_State* L) {
    return Guard(L, "__mul", 0, [](lua_State* L) {
        // The matrix must be the left operand. Lua also calls __mul when only the right one is a
        // matrix, as in 2 * m, and then this read meets the number.
        Matrix4x4 a = Stack<Matrix4x4>::Get(L, 1);
        // Anything other than a Vector4 is read as a matrix. A Vector3 has no place here, since
        // its w would be unclear; MultiplyPoint and MultiplyVector settle that.
        if (Stack<Vector4>::Check(L, 2))
            Stack<Vector4>::Push(L, a * Stack<Vector4>::Get(L, 2));
        else
            Stack<Matrix4x4>::Push(L, a * Stack<Matrix4x4>::Get(L, 2));
        return 1;
    });
}

int MatrixToString(lua_State* L) {
    return Guard(L, "__tostring", 0, [](lua_State* L) {
        Matrix4x4 m = Stack<Matrix4x4>::Get(L, 1);
        std::string text;
        char row[96];
        for (int r = 0; r < 4; ++r) {
            // The first index is the column, so holding r fixed while the column changes prints a
            // row. A translation by (5, 0, 0) shows its 5 at the end of the first line.
            std::snprintf(row, sizeof row, "%.5f\t%.5f\t%.5f\t%.5f\n", double(m[0][r]), double(m[1][r]),
                          double(m[2][r]), double(m[3][r]));
            text += row;
        }
        lua_pushlstring(L, text.data(), text.size());
        return 1;
    });
}

// Indices run from 0 to 3, not from 1 as in Lua lists. The accessors call this before touching the
// matrix, because glm's own indexing does not reliably check the range.
void CheckIndex(int i, const char* what) {
    if (i < 0 || i > 3) throw std::out_of_range(std::string("Matrix4x4.") + what + ": index out of range");
}

// m00 .. m33: row, then column, as the scripts write them.
template <int R, int C>
float Element(Matrix4x4* m) {
    // glm indexes by column first, hence the swap: m03, row 0 and column 3, is (*m)[3][0], the x
    // translation.
    return (*m)[C][R];
}
template <int R, int C>
void SetElement(Matrix4x4* m, float v) {
    (*m)[C][R] = v;
}

template <int R, int C, class Cls>
void ElementProperty(Cls& cls) {
    // Static, with one string per R and C pair, so the characters passed as the name stay valid
    // until the program ends.
    static const std::string name = "m" + std::to_string(R) + std::to_string(C);
    cls.Property(name.c_str(), &Element<R, C>, &SetElement<R, C>);
}

// Expands to sixteen calls. Index 7 gives row 7 / 4 = 1 and column 7 % 4 = 3, that is m13; 0 gives
// m00 and 15 gives m33.
template <class Cls, int... I>
void ElementProperties(Cls& cls, std::integer_sequence<int, I...>) {
    (ElementProperty<I / 4, I % 4>(cls), ...);
}

Vector4 GetColumn(Matrix4x4* m, int i) {
    CheckIndex(i, "GetColumn");
    return (*m)[i];
}
Vector4 GetRow(Matrix4x4* m, int i) {
    CheckIndex(i, "GetRow");
    return glm::row(*m, i);
}
void SetColumn(Matrix4x4* m, int i, Vector4 v) {
    CheckIndex(i, "SetColumn");
    (*m)[i] = v;
}
// With a third argument glm::row returns a changed copy and leaves its input alone, so the result
// has to be assigned back.
void SetRow(Matrix4x4* m, int i, Vector4 v) {
    CheckIndex(i, "SetRow");
    *m = glm::row(*m, i, v);
}
Vector3 MultiplyPoint(Matrix4x4* m, Vector3 p) {
    // w = 1 lets the translation act on the point. A projection can change w, so the result is
    // divided by it: (2, 4, 6, 2) becomes (1, 2, 3). With w = 0 the division is skipped.
    Vector4 h = *m * Vector4(p, 1);
    return h.w != 0 ? Vector3(h) / h.w : Vector3(h);
}
// Omits the division by w, which gives the same result as MultiplyPoint when the last row is 0 0 0
// 1.
Vector3 MultiplyPoint3x4(Matrix4x4* m, Vector3 p) { return Vector3(*m * Vector4(p, 1)); }
// w = 0 cancels the translation, as a direction needs.
Vector3 MultiplyVector(Matrix4x4* m, Vector3 v) { return Vector3(*m * Vector4(v, 0)); }

// The rightmost factor acts first: scale, then rotation, then translation. With scale 2, no
// rotation and translation (10, 0, 0), the point (1, 0, 0) goes to 12 on x; the reverse order
// would give 22.
Matrix4x4 Trs(Vector3 t, Quaternion r, Vector3 s) {
    return glm::translate(Matrix4x4(1), t) * glm::mat4_cast(r) * glm::scale(Matrix4x4(1), s);
}

void RegisterMatrix(LuaEnv& env) {
    auto m = Class<Matrix4x4>(env, "Engine.Matrix4x4");
    // The inverse is computed anew on every read. A matrix with determinant 0 has none, and glm
    // does not report it, so test determinant first. isIdentity compares exactly; rounding left by
    // earlier products makes it false.
    m.StaticProperty(
         "identity", +[] { return Matrix4x4(1); })
        .StaticProperty(
            "zero", +[] { return Matrix4x4(0); })
        .Static("TRS", &Trs)
        .Static(
            "Translate", +[](Vector3 t) { return glm::translate(Matrix4x4(1), t); })
        .Static(
            "Rotate", +[](Quaternion r) { return glm::mat4_cast(r); })
        .Static(
            "Scale", +[](Vector3 s) { return glm::scale(Matrix4x4(1), s); })
        .Static(
            "Inverse", +[](Matrix4x4 a) { return glm::inverse(a); })
        .Property(
            "inverse", +[](Matrix4x4* a) { return glm::inverse(*a); })
        .Property(
            "transpose", +[](Matrix4x4* a) { return glm::transpose(*a); })
        .Property(
            "determinant", +[](Matrix4x4* a) { return glm::determinant(*a); })
        .Property(
            "isIdentity", +[](Matrix4x4* a) { return *a == Matrix4x4(1); })
        .RawMethod("GetColumn", &Free<&GetColumn>::Call)
        .RawMethod("GetRow", &Free<&GetRow>::Call)
        .RawMethod("SetColumn", &Free<&SetColumn>::Call)
        .RawMethod("SetRow", &Free<&SetRow>::Call)
        .RawMethod("MultiplyPoint", &Free<&MultiplyPoint>::Call)
        .RawMethod("MultiplyPoint3x4", &Free<&MultiplyPoint3x4>::Call)
        .RawMethod("MultiplyVector", &Free<&MultiplyVector>::Call);
    ElementProperties(m, std::make_integer_sequence<int, 16>());
    SetMetamethod(env, m.info(), "__mul", &MatrixMul);
    SetMetamethod(env, m.info(), "__eq", &Equal<Matrix4x4>);
    SetMetamethod(env, m.info(), "__tostring", &MatrixToString);
}

Vector3 RayOrigin(Ray* r) { return r->origin; }
void SetRayOrigin(Ray* r, Vector3 o) { r->origin = o; }
Vector3 RayDirection(Ray* r) { return r->direction; }
// The ray is rebuilt around its old origin, since writing direction in place would bypass the
// constructor.
void SetRayDirection(Ray* r, Vector3 d) { *r = Ray(r->origin, d); } // kept normalised

void RegisterRays(LuaEnv& env) {
    Class<Ray>(env, "Engine.Ray")
        .Constructor<Vector3, Vector3>()
        .Static(
            "New", +[](Vector3 o, Vector3 d) { return Ray(o, d); })
        .Property("origin", &RayOrigin, &SetRayOrigin)
        .Property("direction", &RayDirection, &SetRayDirection)
        .Method("GetPoint", &Ray::GetPoint);
    Class<Engine::BoxCollider>(env, "Engine.BoxCollider")
        .Base<Engine::Component>()
        .Field("center", &Engine::BoxCollider::center)
        .Field("size", &Engine::BoxCollider::size)
        .Field("enabled", &Engine::BoxCollider::enabled);
    Class<RaycastHit>(env, "Engine.RaycastHit")
        .ReadOnly("point", &RaycastHit::point)
        .ReadOnly("normal", &RaycastHit::normal)
        .ReadOnly("distance", &RaycastHit::distance)
        .Property(
            "collider", +[](RaycastHit* h) { return h->collider; })
        .Property("transform", &RaycastHit::transform);
}

// Physics.Raycast(ray [, maxDistance [, layerMask]]) or
// Physics.Raycast(origin, direction [, maxDistance [, layerMask]]):
// true and the hit, or false.
int Raycast(lua_State* L) {
    return Guard(L, "Physics.Raycast", 0, [](lua_State* L) {
        // Stack index of the first optional argument: 2 after a ray, 3 after an origin and a
        // direction.
        int next = 2;
        Ray ray;
        if (Stack<Ray>::Check(L, 1)) {
            ray = Stack<Ray>::Get(L, 1);
        } else {
            ray = Ray(Stack<Vector3>::Get(L, 1), Stack<Vector3>::Get(L, 2));
            next = 3;
        }
        // nil counts as left out, so Raycast(ray, nil, mask) sets a mask and keeps the unlimited
        // distance.
        float maxDistance = lua_isnoneornil(L, next) ? INFINITY : Stack<float>::Get(L, next);
        int mask = lua_isnoneornil(L, next + 1) ? Engine::DefaultRaycastLayers : Stack<int>::Get(L, next + 1);
        RaycastHit hit;
        bool found = Engine::Physics::Raycast(ray, hit, maxDistance, mask);
        lua_pushboolean(L, found);
        // A miss returns false alone, so a second variable in the script becomes nil.
        if (!found) return 1;
        Stack<RaycastHit>::Push(L, hit);
        return 2;
    });
}

// An empty type that gives Class something to attach the static functions to; no object of it is
// created here.
struct PhysicsFacade {};

void RegisterPhysics(LuaEnv& env) {
    Class<PhysicsFacade>(env, "Engine.Physics")
        .StaticProperty(
            "DefaultRaycastLayers", +[] { return Engine::DefaultRaycastLayers; })
        .RawStatic("Raycast", &Raycast);
}

} // namespace

void RegisterEngineGeometry(LuaEnv& env) {
    RegisterRect(env);
    RegisterBounds(env);
    RegisterMatrix(env);
    RegisterRays(env);
    // Raycast reads Ray and pushes RaycastHit, the classes RegisterRays has just set up.
    RegisterPhysics(env);
}

} // namespace VFramework::Lua::Registration
