#pragma once
// Conversion traits between C++ values and the Lua stack (see Stack in
// Core.h for the contract). Covered here: bool, integers (64-bit stay
// integers), floats, strings, byte arrays (std::vector<uint8_t> as Lua
// strings), enums (as integers), std::vector, std::optional, std::function,
// LuaTable/LuaFunction/LuaValue, and registered classes by pointer, by
// shared_ptr, by value, and engine objects (Engine::Object subclasses) as
// weak handles that read as null once destroyed.
#include "engine/core/Object.h"
#include "engine/lua/LuaRef.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <type_traits>
#include <typeinfo>

namespace Engine::Lua {

namespace detail {

[[noreturn]] void ThrowType(lua_State* L, int index, const char* expected);
// A function, or a value whose metatable has __call (C++ functions handed to Lua).
bool IsCallable(lua_State* L, int index);

// Gives error messages the script-facing class name, or the fallback when T is not registered
// here.
template <class T>
const char* ClassNameOr(lua_State* L, const char* fallback) {
    const ClassInfo* cls = FindClass<T>(L);
    return cls ? cls->name.c_str() : fallback;
}

} // namespace detail

template <>
struct Stack<bool> {
    static void Push(lua_State* L, bool v) { lua_pushboolean(L, v); }
    static bool Get(lua_State* L, int i) {
        // Strict, unlike a Lua condition: nil or 0 is an error here, not false or true.
        if (!lua_isboolean(L, i)) detail::ThrowType(L, i, "boolean");
        return lua_toboolean(L, i);
    }
    static bool Check(lua_State* L, int i) { return lua_isboolean(L, i); }
};

template <class T>
struct Stack<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static void Push(lua_State* L, T v) { lua_pushinteger(L, lua_Integer(v)); }
    // As luaL_checkinteger: numbers with an exact integer value and numeric strings.
    static T Get(lua_State* L, int i) {
        int ok = 0;
        lua_Integer v = lua_tointegerx(L, i, &ok);
        if (!ok) {
            // 3.5 ends here, while 3.0 reads as 3 and "10" as 10. A string that is no integer gets
            // the type error below instead.
            if (lua_type(L, i) == LUA_TNUMBER) throw ArgError(i, "number has no integer representation");
            detail::ThrowType(L, i, "number");
        }
        // For uint8_t, 300 is refused instead of becoming 44. Eight-byte types must skip this
        // test: the uint64_t maximum cast to lua_Integer is -1, so every value would fail.
        if constexpr (sizeof(T) < sizeof(lua_Integer)) {
            if (v < lua_Integer(std::numeric_limits<T>::min()) || v > lua_Integer(std::numeric_limits<T>::max()))
                throw ArgError(i, "number out of range");
        }
        return T(v); // 64-bit unsigned wraps, as Lua's own integers do
    }
    // Narrower than Get: the float 3.0 and the string "3" both fail here although Get converts
    // them.
    static bool Check(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER && lua_isinteger(L, i); }
};

template <class T>
struct Stack<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    // The result is a Lua float even for whole values, so 3.0f arrives as 3.0 and the integer
    // Check refuses it.
    static void Push(lua_State* L, T v) { lua_pushnumber(L, lua_Number(v)); }
    static T Get(lua_State* L, int i) {
        int ok = 0;
        lua_Number v = lua_tonumberx(L, i, &ok); // numeric strings too, as luaL_checknumber
        if (!ok) detail::ThrowType(L, i, "number");
        return T(v);
    }
    static bool Check(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
};

template <class T>
struct Stack<T, std::enable_if_t<std::is_enum_v<T>>> {
    using U = std::underlying_type_t<T>;
    static void Push(lua_State* L, T v) { lua_pushinteger(L, lua_Integer(U(v))); }
    // The range test is that of the underlying type. A number that matches no enumerator still
    // passes, so a switch over the result needs a default.
    static T Get(lua_State* L, int i) { return T(Stack<U>::Get(L, i)); }
    static bool Check(lua_State* L, int i) { return Stack<U>::Check(L, i); }
};

namespace detail {
// A string or a number as text, without letting Lua convert in place (which
// allocates and could raise).
std::string_view ToStringView(lua_State* L, int i, char (&buffer)[64]);
} // namespace detail

template <>
struct Stack<std::string> {
    static void Push(lua_State* L, const std::string& v) { lua_pushlstring(L, v.data(), v.size()); }
    // Numbers are accepted as text, so 42 reads as "42". The view may point into the local buffer,
    // so it is copied into the string before returning.
    static std::string Get(lua_State* L, int i) {
        char buffer[64];
        return std::string(detail::ToStringView(L, i, buffer));
    }
    static bool Check(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
};

template <>
struct Stack<std::string_view> {
    static void Push(lua_State* L, std::string_view v) { lua_pushlstring(L, v.data(), v.size()); }
    // Only Lua strings: the view points into the Lua string.
    static std::string_view Get(lua_State* L, int i) {
        // A number would need a buffer for its text, and none would outlive this call, so it is
        // refused here, unlike in Stack<std::string>. The view holds only while the Lua string
        // stays reachable.
        if (lua_type(L, i) != LUA_TSTRING) detail::ThrowType(L, i, "string");
        size_t n = 0;
        const char* s = lua_tolstring(L, i, &n);
        return {s, n};
    }
    static bool Check(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
};

template <>
struct Stack<const char*> {
    // Null and nil stand for each other. The text is copied up to its first zero byte.
    static void Push(lua_State* L, const char* v) {
        if (v)
            lua_pushstring(L, v);
        else
            lua_pushnil(L);
    }
    static const char* Get(lua_State* L, int i) {
        // Only an explicit nil gives nullptr; an absent argument goes on to the type error. The
        // pointer lives no longer than the Lua string.
        if (lua_isnil(L, i)) return nullptr;
        return Stack<std::string_view>::Get(L, i).data();
    }
    static bool Check(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING || lua_isnil(L, i); }
};
template <size_t N>
struct Stack<char[N]> {
    // String literals used as keys or arguments deduce to char[N] and land here. lua_pushstring
    // stops at the zero byte, so "abc", with N = 4, pushes three characters.
    static void Push(lua_State* L, const char (&v)[N]) { lua_pushstring(L, v); }
};

// Byte arrays travel as Lua strings (binary-safe).
template <>
struct Stack<std::vector<uint8_t>> {
    static void Push(lua_State* L, const std::vector<uint8_t>& v) {
        lua_pushlstring(L, reinterpret_cast<const char*>(v.data()), v.size());
    }
    static std::vector<uint8_t> Get(lua_State* L, int i) {
        // Nil reads as an empty array, but an empty array is pushed as "", so nil does not survive
        // a round trip.
        if (lua_isnil(L, i)) return {};
        auto s = Stack<std::string_view>::Get(L, i);
        return std::vector<uint8_t>(s.begin(), s.end());
    }
    static bool Check(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING || lua_isnil(L, i); }
};

// Other vectors are Lua sequences 1..n.
template <class T>
struct Stack<std::vector<T>, std::enable_if_t<!std::is_same_v<T, uint8_t>>> {
    static void Push(lua_State* L, const std::vector<T>& v) {
        lua_createtable(L, int(v.size()), 0);
        for (size_t k = 0; k < v.size(); ++k) {
            Stack<T>::Push(L, v[k]);
            // C++ index 0 goes to Lua index 1. Storing also pops the element, leaving the table on
            // top for the next round.
            lua_rawseti(L, -2, lua_Integer(k + 1));
        }
    }
    static std::vector<T> Get(lua_State* L, int i) {
        if (lua_isnil(L, i)) return {};
        if (!lua_istable(L, i)) detail::ThrowType(L, i, "table");
        if (!lua_checkstack(L, 2)) throw ArgError(i, "stack overflow");
        // A relative index would shift once an element is pushed: -1 would then name the element
        // instead of the table.
        i = lua_absindex(L, i);
        std::vector<T> out;
        size_t n = lua_rawlen(L, i);
        out.reserve(n);
        for (size_t k = 1; k <= n; ++k) {
            lua_rawgeti(L, i, lua_Integer(k));
            // Pops the element at the end of each round, and also when its conversion throws, so
            // the stack stays balanced.
            struct Pop {
                lua_State* L;
                ~Pop() { lua_pop(L, 1); }
            } pop{L};
            out.push_back(Stack<T>::Get(L, -1));
        }
        return out;
    }
    // Looks at the container only; a wrong element type shows up later, as an ArgError from Get.
    static bool Check(lua_State* L, int i) { return lua_istable(L, i) || lua_isnil(L, i); }
};

template <class T>
struct Stack<std::optional<T>> {
    static void Push(lua_State* L, const std::optional<T>& v) {
        if (v)
            Stack<T>::Push(L, *v);
        else
            lua_pushnil(L);
    }
    static std::optional<T> Get(lua_State* L, int i) {
        // A missing trailing argument counts as nil, so optional parameters can be left out of a
        // call.
        if (lua_isnoneornil(L, i)) return std::nullopt;
        return Stack<T>::Get(L, i);
    }
    static bool Check(lua_State* L, int i) { return lua_isnoneornil(L, i) || Stack<T>::Check(L, i); }
};

template <>
struct Stack<LuaRef> {
    // An empty or disposed reference becomes nil here, where LuaRef::Push would raise an error.
    // One whose environment was disposed is not empty by this test and still raises.
    static void Push(lua_State* L, const LuaRef& v) {
        if (v.empty())
            lua_pushnil(L);
        else
            v.Push(L);
    }
    static LuaRef Get(lua_State* L, int i) { return lua_isnoneornil(L, i) ? LuaRef() : LuaRef(L, i); }
    static bool Check(lua_State*, int) { return true; }
};

template <>
struct Stack<LuaTable> {
    static void Push(lua_State* L, const LuaTable& v) { Stack<LuaRef>::Push(L, v); }
    static LuaTable Get(lua_State* L, int i) {
        if (lua_isnoneornil(L, i)) return {};
        if (!lua_istable(L, i)) detail::ThrowType(L, i, "table");
        return LuaTable(L, i);
    }
    static bool Check(lua_State* L, int i) { return lua_istable(L, i) || lua_isnoneornil(L, i); }
};

template <>
struct Stack<LuaFunction> {
    static void Push(lua_State* L, const LuaFunction& v) { Stack<LuaRef>::Push(L, v); }
    static LuaFunction Get(lua_State* L, int i) {
        if (lua_isnoneornil(L, i)) return {};
        // Only real functions pass. A C++ function pushed to Lua is a callable userdata and is
        // refused here, while the std::function conversion takes it.
        if (!lua_isfunction(L, i)) detail::ThrowType(L, i, "function");
        return LuaFunction(L, i);
    }
    static bool Check(lua_State* L, int i) { return lua_isfunction(L, i) || lua_isnoneornil(L, i); }
};

template <>
struct Stack<LuaValue> {
    static void Push(lua_State* L, const LuaValue& v) { v.Push(L); }
    static LuaValue Get(lua_State* L, int i) { return LuaValue::FromStack(L, i); }
    static bool Check(lua_State*, int) { return true; }
};

// ---- std::function: a C++-held callback made from a Lua function ----------

// The callable inside a std::function made from a Lua function; kept as a
// named type so the original function can be pushed back (identity holds).
template <class Sig>
struct LuaCallable;
// Holds the reference, so the Lua function stays alive as long as any copy of the callback does.
// Calling it after that reference is disposed throws LuaError from StateFor.
template <class R, class... A>
struct LuaCallable<R(A...)> {
    LuaFunction fn;
    R operator()(A... args) const { return fn.template Call<R>(args...); }
};

namespace detail {
int CallNativeFunction(lua_State* L); // __call of a C++ function pushed to Lua
// Userdata layout for a C++ function with its type erased. fn is a heap object owned by the box;
// invoke and destroy know its real type.
struct NativeFunctionBox {
    int (*invoke)(lua_State*, void* fn);
    void (*destroy)(void* fn);
    void* fn;
};
NativeFunctionBox* PushNativeFunction(lua_State* L, int (*invoke)(lua_State*, void*), void (*destroy)(void*));

template <class T>
struct Decay {
    using type = std::remove_cv_t<std::remove_reference_t<T>>;
};

// Reads the arguments, calls f and pushes its result, returning the result count that Lua expects.
// The int stands in for void, which std::optional cannot hold.
template <class R, class... A, size_t... I>
int InvokeStdFunction(lua_State* L, const std::function<R(A...)>& f, std::index_sequence<I...>) {
    // Arguments start at 2: index 1 is the userdata being called.
    std::optional<std::conditional_t<std::is_void_v<R>, int, typename Decay<R>::type>> result;
    {
        // Braces make the reads run left to right: for two parameters, indexes 2 and 3. A bad
        // argument throws before f runs. A T& parameter binds to the copy in this tuple, so
        // changes made through it do not reach Lua.
        std::tuple<typename Decay<A>::type...> args{Stack<typename Decay<A>::type>::Get(L, int(I) + 2)...};
        if constexpr (std::is_void_v<R>)
            std::apply(f, args);
        else
            result.emplace(std::apply(f, args));
    }
    if constexpr (std::is_void_v<R>) {
        return 0;
    } else {
        // Pushing may raise a Lua error, which must not jump over the destructor of result;
        // Protect keeps it inside.
        Protect(
            L,
            [&](lua_State* L) {
                Stack<typename Decay<R>::type>::Push(L, *result);
                return 1;
            },
            1);
        return 1;
    }
}
} // namespace detail

template <class R, class... A>
struct Stack<std::function<R(A...)>> {
    using F = std::function<R(A...)>;
    static void Push(lua_State* L, const F& f) {
        if (!f) return lua_pushnil(L);
        // A callback that began as a Lua function of this same signature goes back as that
        // function, so it still compares equal in Lua. If its reference was disposed, nil is
        // pushed.
        if (auto* c = f.template target<LuaCallable<R(A...)>>()) return Stack<LuaFunction>::Push(L, c->fn);
        // Neither lambda captures anything, so both convert to the plain function pointers the box
        // stores; the real type F is known only inside them.
        auto invoke = [](lua_State* L, void* p) {
            return Guard(L, "function", 1, [&](lua_State* L) {
                return detail::InvokeStdFunction(L, *static_cast<F*>(p), std::index_sequence_for<A...>());
            });
        };
        auto destroy = [](void* p) { delete static_cast<F*>(p); };
        detail::PushNativeFunction(L, invoke, destroy)->fn = new F(f);
    }
    static F Get(lua_State* L, int i) {
        if (lua_isnoneornil(L, i)) return {};
        // Any callable value is accepted, including a C++ function that was pushed earlier. That
        // one comes back wrapped, so calling it goes through Lua again.
        if (!detail::IsCallable(L, i)) detail::ThrowType(L, i, "function");
        return LuaCallable<R(A...)>{LuaFunction(L, i)};
    }
    static bool Check(lua_State* L, int i) { return lua_isnoneornil(L, i) || detail::IsCallable(L, i); }
};

// ---- registered classes -------------------------------------------------

namespace detail {

// Asks the object table with the slot and generation kept in the box, and never follows box->ptr,
// which may dangle by now.
template <class T>
bool EngineAlive(const Box* box) {
    return ObjectTable::Lookup(box->slot, box->generation) != nullptr;
}

// Pushes a C++ object by pointer: engine objects as weak handles, others as
// plain pointers (the C++ side keeps them alive). Polymorphic objects get
// their most-derived registered class.
template <class T>
void PushPointer(lua_State* L, T* p) {
    if (!p) return lua_pushnil(L);
    const ClassInfo* cls = nullptr;
    void* ptr = const_cast<void*>(static_cast<const void*>(p));
    if constexpr (std::is_polymorphic_v<T>) {
        // The dynamic type differs from T, so its own class is tried first. If that is not
        // registered, the object is pushed as T with the address unchanged.
        if (typeid(*p) != typeid(T)) {
            cls = FindClass(L, typeid(*p));
            // The box must hold the address of the whole object, which can differ from p: with the
            // T base at offset 16, it is 16 bytes lower.
            if (cls) ptr = const_cast<void*>(dynamic_cast<const void*>(p));
        }
    }
    if (!cls) cls = FindClass<T>(L);
    if (!cls) RaiseUnregistered(L, typeid(T).name());
    constexpr bool engine = std::is_base_of_v<Object, std::remove_cv_t<T>>;
    BoxKind kind = engine ? BoxKind::EngineRef : BoxKind::Pointer;
    uint32_t slot = 0, generation = 0;
    if constexpr (engine) {
        slot = p->slot();
        generation = p->generation();
        if (!ObjectTable::Lookup(slot, generation)) return lua_pushnil(L); // already destroyed
    }
    // The address alone does not identify an object: a first member can share it with its owner,
    // and freed memory is reused. So class, kind, slot and generation go along with it.
    if (PushCached(L, ptr, cls, kind, slot, generation)) return;
    Box* box = NewBox(L, sizeof(Box), cls);
    box->ptr = ptr;
    box->kind = kind;
    if constexpr (engine) {
        box->slot = slot;
        box->generation = generation;
        box->alive = &EngineAlive<T>;
    }
    StoreCached(L, ptr);
}

// Nil and a missing argument give null without an error, so a caller that needs an object must
// test for it. An unregistered type is an ArgError.
template <class T>
T* GetPointer(lua_State* L, int i) {
    if (lua_isnoneornil(L, i)) return nullptr;
    const ClassInfo* cls = FindClass<T>(L);
    if (!cls) throw ArgError(i, std::string("type ") + typeid(T).name() + " is not registered");
    return static_cast<T*>(BoxObject(L, i, cls, cls->name.c_str()));
}

// Accepts nil, as GetPointer does. An unregistered class gives false rather than an error, and
// Upcast is reached only with a box and a class in hand.
template <class T>
bool CheckPointer(lua_State* L, int i) {
    if (lua_isnoneornil(L, i)) return true;
    const Box* box = ToBox(L, i);
    const ClassInfo* cls = FindClass<T>(L);
    return box && cls && Upcast(box, cls);
}

} // namespace detail

template <class T>
struct Stack<T*, std::enable_if_t<std::is_class_v<T>>> {
    static void Push(lua_State* L, T* p) { detail::PushPointer<T>(L, p); }
    // Dropping const lets T* and const T* parameters share one class registration.
    static T* Get(lua_State* L, int i) { return detail::GetPointer<std::remove_cv_t<T>>(L, i); }
    static bool Check(lua_State* L, int i) { return detail::CheckPointer<std::remove_cv_t<T>>(L, i); }
};

template <class T>
struct Stack<Ref<T>> {
    // Lua gets the same box as for a raw pointer; the Ref itself is not stored, so the push gives
    // Lua no share in ownership.
    static void Push(lua_State* L, const Ref<T>& r) { detail::PushPointer<T>(L, r.Get()); }
    static Ref<T> Get(lua_State* L, int i) { return Ref<T>(detail::GetPointer<T>(L, i)); }
    static bool Check(lua_State* L, int i) { return detail::CheckPointer<T>(L, i); }
};

// Lua shares ownership: the object lives while Lua or C++ holds it.
template <class T>
struct Stack<std::shared_ptr<T>> {
    static void Push(lua_State* L, const std::shared_ptr<T>& p) {
        if (!p) return lua_pushnil(L);
        const ClassInfo* cls = detail::FindClass<T>(L);
        if (!cls) detail::RaiseUnregistered(L, typeid(T).name());
        if (detail::PushCached(L, p.get(), cls, BoxKind::Shared, 0, 0)) return;
        auto* box = static_cast<SharedBox<T>*>(detail::NewBox(L, sizeof(SharedBox<T>), cls));
        new (&box->owner) std::shared_ptr<T>(p);
        box->ptr = const_cast<void*>(static_cast<const void*>(p.get()));
        box->kind = BoxKind::Shared;
        box->destroy = [](Box* b) { static_cast<SharedBox<T>*>(b)->owner.~shared_ptr<T>(); };
        box->share = [](const Box* b) -> std::shared_ptr<void> {
            return std::const_pointer_cast<std::remove_cv_t<T>>(static_cast<const SharedBox<T>*>(b)->owner);
        };
        detail::StoreCached(L, p.get());
    }
    static std::shared_ptr<T> Get(lua_State* L, int i) {
        if (lua_isnoneornil(L, i)) return nullptr;
        T* raw = detail::GetPointer<T>(L, i);
        Box* box = detail::ToBox(L, i);
        if (box->kind == BoxKind::Shared && box->cls == detail::FindClass<T>(L))
            return static_cast<SharedBox<T>*>(box)->owner;
        // Shared as a derived class: the same ownership, pointing at the base
        // (a non-owning pointer here would dangle once Lua lets go of the box).
        if (box->kind == BoxKind::Shared && box->share) return std::shared_ptr<T>(box->share(box), raw);
        // Held elsewhere: an aliasing pointer that does not own.
        return std::shared_ptr<T>(std::shared_ptr<T>(), raw);
    }
    static bool Check(lua_State* L, int i) { return detail::CheckPointer<T>(L, i); }
};

// Anything else is a registered class by value: Lua holds a copy.
template <class T, class Enable>
struct Stack {
    static_assert(std::is_class_v<T> && std::is_copy_constructible_v<T> && !std::is_base_of_v<Object, T>,
                  "no Lua conversion for this type: pass engine objects by pointer, or specialise Stack<T>");
    static constexpr bool kPrimary = true; // registered classes; references to them travel as pointers
    // Each push makes a new box with its own copy and no cache lookup, so pushing one value twice
    // gives Lua two separate objects.
    static void Push(lua_State* L, const T& v) {
        const ClassInfo* cls = detail::FindClass<T>(L);
        if (!cls) detail::RaiseUnregistered(L, typeid(T).name());
        auto* box = static_cast<ValueBox<T>*>(detail::NewBox(L, sizeof(ValueBox<T>), cls));
        box->kind = BoxKind::Value;
        box->ptr = new (box->storage) T(v); // copies of our own types do not throw
        box->destroy = [](Box* b) { static_cast<T*>(b->ptr)->~T(); };
    }
    static T Get(lua_State* L, int i) {
        T* p = detail::GetPointer<T>(L, i);
        // Nil comes back from GetPointer as null, and a value type has nothing to stand for it, so
        // it is an error here. Otherwise the caller gets a copy, and changing that leaves Lua's
        // object as it was.
        if (!p) detail::ThrowType(L, i, detail::ClassNameOr<T>(L, typeid(T).name()));
        return *p;
    }
    // CheckPointer alone would let nil through, which Get refuses for values.
    static bool Check(lua_State* L, int i) { return !lua_isnoneornil(L, i) && detail::CheckPointer<T>(L, i); }
};

// References as arguments read through their pointer form.
template <class T>
struct Stack<T&> : Stack<std::remove_cv_t<T>> {};

} // namespace Engine::Lua
