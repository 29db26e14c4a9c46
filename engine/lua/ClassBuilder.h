#pragma once
// Exposing C++ classes to the scripts under their full names, as nested
// global tables:
//
//   Class<AudioManager>(env, "VFramework.Audio.AudioManager")
//       .Singleton(&AudioManager::Instance)           // AudioManager.Instance
//       .Method("PlayMusic", &AudioManager::PlayMusic) // obj:PlayMusic(...)
//       .Method("Play", pick<void (AudioManager::*)(int)>(&AudioManager::Play)) // overloads: call again
//       .Static("Create", &AudioManager::Create)      // AudioManager.Create(...)
//       .Field("volume", &AudioManager::volume)       // read/write
//       .ReadOnly("path", &AudioManager::path)
//       .Property("Name", &AudioManager::GetName, &AudioManager::SetName);
//   Enum<EAudioLayer>(env, "VFramework.Audio.EAudioLayer", {{"Music", EAudioLayer::Music}, ...});
//
// Overloads are chosen by argument count, then by argument types, in the
// order registered. Register a base class before its derived classes and
// name it with Base<B>(): the derived class then has the base's members.
// Fields of std::function type take Lua functions; HandlerList fields take
// `+`/`-` (HandlerList.h). Engine objects travel as weak handles: member
// access on a destroyed one raises "... was destroyed" (check IsNull first).
#include "engine/lua/HandlerList.h"
#include "engine/lua/LuaEnv.h"

#include <span>

namespace Engine::Lua {

template <class F>
constexpr F pick(F f) {
    return f;
}

namespace detail {

template <class T>
using D = std::remove_cv_t<std::remove_reference_t<T>>;

template <class T>
concept PrimaryStack = requires {
    Stack<T>::kPrimary;
};

// Pushes a C++ result once nothing else of the call is alive. Results that
// own memory are pushed under protection, so a failed allocation cannot
// jump over their destructor.
template <class R>
int PushResult(lua_State* L, R& r) {
    using V = D<R>;
    if constexpr (std::is_trivially_destructible_v<V>) {
        Stack<V>::Push(L, r);
    } else {
        Protect(
            L,
            [&](lua_State* L) {
                Stack<V>::Push(L, r);
                return 1;
            },
            1);
    }
    return 1;
}

// Reads the arguments from `first`, calls fn, pushes the result.
template <class R, class... A, class Fn, size_t... I>
int CallWith(lua_State* L, int first, Fn&& fn, std::index_sequence<I...>) {
    if constexpr (std::is_void_v<R>) {
        std::tuple<D<A>...> args{Stack<D<A>>::Get(L, first + int(I))...};
        std::apply(fn, args);
        return 0;
    } else if constexpr (std::is_lvalue_reference_v<R> && PrimaryStack<D<R>>) {
        D<R>* p = nullptr;
        {
            std::tuple<D<A>...> args{Stack<D<A>>::Get(L, first + int(I))...};
            p = &std::apply(fn, args);
        }
        Stack<D<R>*>::Push(L, p);
        return 1;
    } else {
        std::optional<D<R>> result;
        {
            std::tuple<D<A>...> args{Stack<D<A>>::Get(L, first + int(I))...};
            result.emplace(std::apply(fn, args));
        }
        return PushResult(L, *result);
    }
}

template <class... A, size_t... I>
bool MatchArgs([[maybe_unused]] lua_State* L, [[maybe_unused]] int first, std::index_sequence<I...>) {
    return (Stack<D<A>>::Check(L, first + int(I)) && ...);
}

// The object a method is called on.
template <class T>
T* SelfOf(lua_State* L, const ClassInfo* cls = nullptr) {
    if (!cls) cls = FindClass<T>(L);
    // Fast path: the box is exactly this class and alive.
    if (const Box* box = ToBox(L, 1); box && box->cls == cls && box->ptr && !box->alive)
        return static_cast<T*>(box->ptr);
    return static_cast<T*>(BoxObject(L, 1, cls, cls ? cls->name.c_str() : "object"));
}

template <class F>
struct Callable;
template <class C, class R, class... A>
struct Callable<R (C::*)(A...)> {
    using Result = R;
    static constexpr bool member = true;
    static constexpr int arity = sizeof...(A);
    template <class T>
    static int Invoke(lua_State* L, R (C::*f)(A...), const ClassInfo* cls) {
        T* self = SelfOf<T>(L, cls);
        return CallWith<R, A...>(
            L, 2, [&](auto&... a) -> R { return (self->*f)(a...); }, std::index_sequence_for<A...>());
    }
    static bool Match(lua_State* L, int first) { return MatchArgs<A...>(L, first, std::index_sequence_for<A...>()); }
};
template <class C, class R, class... A>
struct Callable<R (C::*)(A...) const> {
    using Result = R;
    static constexpr bool member = true;
    static constexpr int arity = sizeof...(A);
    template <class T>
    static int Invoke(lua_State* L, R (C::*f)(A...) const, const ClassInfo* cls) {
        T* self = SelfOf<T>(L, cls);
        return CallWith<R, A...>(
            L, 2, [&](auto&... a) -> R { return (self->*f)(a...); }, std::index_sequence_for<A...>());
    }
    static bool Match(lua_State* L, int first) { return MatchArgs<A...>(L, first, std::index_sequence_for<A...>()); }
};
template <class C, class R, class... A>
struct Callable<R (C::*)(A...) noexcept> : Callable<R (C::*)(A...)> {};
template <class C, class R, class... A>
struct Callable<R (C::*)(A...) const noexcept> : Callable<R (C::*)(A...) const> {};
template <class R, class... A>
struct Callable<R (*)(A...)> {
    using Result = R;
    static constexpr bool member = false;
    static constexpr int arity = sizeof...(A);
    template <class T>
    static int Invoke(lua_State* L, R (*f)(A...), const ClassInfo*) {
        return CallWith<R, A...>(
            L, 1, [&](auto&... a) -> R { return f(a...); }, std::index_sequence_for<A...>());
    }
    static bool Match(lua_State* L, int first) { return MatchArgs<A...>(L, first, std::index_sequence_for<A...>()); }
};
template <class R, class... A>
struct Callable<R (*)(A...) noexcept> : Callable<R (*)(A...)> {};

template <class T, class F>
int InvokeOverload(lua_State* L, const Overload& o) {
    return Guard(L, o.name, Callable<F>::member ? 1 : 0,
                 [&](lua_State* L) { return Callable<F>::template Invoke<T>(L, o.As<F>(), o.cls); });
}

// The C function of a method with one overload: no dispatch on the way.
template <class T, class F>
int SingleThunk(lua_State* L) {
    auto* o = static_cast<const Overload*>(lua_touserdata(L, lua_upvalueindex(1)));
    return InvokeOverload<T, F>(L, *o);
}

int DispatchThunk(lua_State* L); // several overloads: by count, then types

template <class T, class M>
int GetField(lua_State* L, const PropertyInfo& p) {
    return Guard(L, p.name.c_str(), 1, [&](lua_State* L) {
        T* self = SelfOf<T>(L);
        return PushResult(L, self->*(p.As<M T::*>()));
    });
}
template <class T, class M>
int SetField(lua_State* L, const PropertyInfo& p, int value) {
    return Guard(L, p.name.c_str(), kPropertyValue, [&](lua_State* L) {
        T* self = SelfOf<T>(L);
        self->*(p.As<M T::*>()) = Stack<D<M>>::Get(L, value);
        return 0;
    });
}

template <class T, class G, class S>
struct Accessors {
    G get;
    S set;
};
template <class T, class G, class S>
int GetProperty(lua_State* L, const PropertyInfo& p) {
    return Guard(L, p.name.c_str(), 1, [&](lua_State* L) {
        T* self = SelfOf<T>(L);
        auto& a = p.As<Accessors<T, G, S>>();
        auto value = std::invoke(a.get, self);
        return PushResult(L, value);
    });
}
template <class V>
int GetStatic(lua_State* L, const PropertyInfo& p) {
    return Guard(L, p.name.c_str(), 0, [&](lua_State* L) { return PushResult(L, *p.As<V*>()); });
}
template <class V>
int SetStatic(lua_State* L, const PropertyInfo& p, int index) {
    return Guard(L, p.name.c_str(), kPropertyValue, [&](lua_State* L) {
        *p.As<V*>() = Stack<D<V>>::Get(L, index);
        return 0;
    });
}
template <class G, class S>
int GetStaticProperty(lua_State* L, const PropertyInfo& p) {
    return Guard(L, p.name.c_str(), 0, [&](lua_State* L) {
        auto value = p.As<std::pair<G, S>>().first();
        return PushResult(L, value);
    });
}
template <class G, class S, class V>
int SetStaticProperty(lua_State* L, const PropertyInfo& p, int index) {
    return Guard(L, p.name.c_str(), kPropertyValue, [&](lua_State* L) {
        p.As<std::pair<G, S>>().second(Stack<D<V>>::Get(L, index));
        return 0;
    });
}

template <class T, class... A>
int Construct(lua_State* L) {
    // __call(classTable, args...): arguments start at 2.
    return Guard(L, "constructor", 1, [](lua_State* L) {
        std::optional<T> made;
        {
            std::tuple<D<A>...> args = [&]<size_t... I>(std::index_sequence<I...>) {
                return std::tuple<D<A>...>{Stack<D<A>>::Get(L, 2 + int(I))...};
            }
            (std::index_sequence_for<A...>());
            // Brace form for aggregates: clang 14 lacks parenthesised aggregate initialisation.
            std::apply(
                [&](auto&... a) {
                    if constexpr (std::is_constructible_v<T, decltype(a)...>)
                        made.emplace(a...);
                    else
                        made.emplace(T{a...});
                },
                args);
        }
        return PushResult(L, *made);
    });
}

// Registration steps that do not depend on T (ClassBuilder.cpp).
ClassInfo* DeclareClass(LuaEnv& env, int id, const std::type_info& type, const std::string& fullName,
                        bool indexFunction = false);
void AddBase(LuaEnv& env, ClassInfo* cls, const ClassInfo* base, void* (*upcast)(void*));
void AddMethod(LuaEnv& env, ClassInfo* cls, const char* name, bool isStatic, const Overload& overload,
               lua_CFunction single);
void AddRawFunction(LuaEnv& env, ClassInfo* cls, const char* name, bool isStatic, lua_CFunction f);
PropertyInfo* AddProperty(LuaEnv& env, ClassInfo* cls, const char* name, bool isStatic, bool writable);
void SetCallable(LuaEnv& env, ClassInfo* cls, lua_CFunction construct);
void SetTableValue(LuaEnv& env, ClassInfo* cls, const char* name, lua_Integer value);
void AddEnumCast(LuaEnv& env, ClassInfo* cls);

} // namespace detail

template <class T>
class Class {
public:
    Class(LuaEnv& env, const std::string& fullName)
        : env_(env),
          cls_(detail::DeclareClass(env, detail::ClassId<T>(), typeid(T), fullName, std::is_base_of_v<Object, T>)) {}

    template <class B>
    Class& Base() {
        static_assert(std::is_base_of_v<B, T>);
        const ClassInfo* base = detail::FindClass<B>(env_.L());
        if (!base) throw LuaError(cls_->name + ": register the base class before the derived one");
        detail::AddBase(env_, cls_, base, [](void* p) -> void* { return static_cast<B*>(static_cast<T*>(p)); });
        return *this;
    }

    // Member functions (and free functions, under Static) of any signature
    // the Stack traits cover. A second call with the same name adds an overload.
    template <class F>
    Class& Method(const char* name, F f) {
        static_assert(detail::Callable<F>::member, "Method takes a member function; use Static");
        return Add(name, false, f);
    }
    template <class F>
    Class& Static(const char* name, F f) {
        static_assert(!detail::Callable<F>::member, "Static takes a free or static member function");
        return Add(name, true, f);
    }
    // A hand-written C function (self at index 1 for RawMethod).
    Class& RawMethod(const char* name, lua_CFunction f) {
        detail::AddRawFunction(env_, cls_, name, false, f);
        return *this;
    }
    Class& RawStatic(const char* name, lua_CFunction f) {
        detail::AddRawFunction(env_, cls_, name, true, f);
        return *this;
    }

    template <class M>
    Class& Field(const char* name, M T::*member) {
        return AddField(name, member, true);
    }
    template <class M>
    Class& ReadOnly(const char* name, M T::*member) {
        return AddField(name, member, false);
    }
    // getter: R (T::*)() const or R (*)(T*); setter: void (T::*)(V) or void (*)(T*, V).
    template <class G, class S = std::nullptr_t>
    Class& Property(const char* name, G getter, S setter = nullptr) {
        constexpr bool writable = !std::is_same_v<S, std::nullptr_t>;
        using Setter = std::conditional_t<writable, S, void (*)(T*, int)>;
        using A = detail::Accessors<T, G, Setter>;
        PropertyInfo* p = detail::AddProperty(env_, cls_, name, false, writable);
        new (p->data) A{getter, Setter{}};
        if constexpr (writable) p->As<A>().set = setter;
        p->get = &detail::GetProperty<T, G, Setter>;
        if constexpr (writable) p->set = &SetPropertyThunk<G, Setter>;
        return *this;
    }

    template <class V>
    Class& StaticField(const char* name, V* variable, bool writable = true) {
        PropertyInfo* p = detail::AddProperty(env_, cls_, name, true, writable);
        p->As<V*>() = variable;
        p->get = &detail::GetStatic<V>;
        if (writable) p->set = &detail::SetStatic<V>;
        return *this;
    }
    // getter: R (*)(); setter: void (*)(V), or none for read-only.
    template <class R, class V = int>
    Class& StaticProperty(const char* name, R (*getter)(), void (*setter)(V) = nullptr) {
        using G = R (*)();
        using S = void (*)(V);
        PropertyInfo* p = detail::AddProperty(env_, cls_, name, true, setter != nullptr);
        new (p->data) std::pair<G, S>(getter, setter);
        p->get = &detail::GetStaticProperty<G, S>;
        if (setter) p->set = &detail::SetStaticProperty<G, S, V>;
        return *this;
    }
    // Class.Instance, read-only.
    template <class R>
    Class& Singleton(R (*instance)()) {
        return StaticProperty("Instance", instance);
    }

    // Class(args...) makes a Lua-owned copy-constructible value.
    template <class... A>
    Class& Constructor() {
        detail::SetCallable(env_, cls_, &detail::Construct<T, A...>);
        return *this;
    }

    const ClassInfo& info() const { return *cls_; }

private:
    template <class F>
    Class& Add(const char* name, bool isStatic, F f) {
        Overload o;
        o.invoke = &detail::InvokeOverload<T, F>;
        o.match = &detail::Callable<F>::Match;
        o.cls = cls_;
        o.arity = detail::Callable<F>::arity + (isStatic ? 0 : 1);
        new (o.data) F(f);
        detail::AddMethod(env_, cls_, name, isStatic, o, &detail::SingleThunk<T, F>);
        return *this;
    }
    template <class M>
    Class& AddField(const char* name, M T::*member, bool writable) {
        PropertyInfo* p = detail::AddProperty(env_, cls_, name, false, writable);
        new (p->data) (M T::*)(member);
        p->get = &detail::GetField<T, M>;
        if (writable) p->set = &detail::SetField<T, M>;
        return *this;
    }
    template <class G, class S>
    static int SetPropertyThunk(lua_State* L, const PropertyInfo& p, int index) {
        return Guard(L, p.name.c_str(), detail::kPropertyValue, [&](lua_State* L) {
            T* self = detail::SelfOf<T>(L);
            auto& a = p.As<detail::Accessors<T, G, S>>();
            using V = detail::D<typename SetterArg<S>::type>;
            std::invoke(a.set, self, Stack<V>::Get(L, index));
            return 0;
        });
    }
    template <class S>
    struct SetterArg;
    template <class C, class V>
    struct SetterArg<void (C::*)(V)> {
        using type = V;
    };
    template <class V>
    struct SetterArg<void (*)(T*, V)> {
        using type = V;
    };

    LuaEnv& env_;
    ClassInfo* cls_;
};

// An enumeration: its values as integer fields, and Name.FromNumber(n),
// which gives n back when it is one of the values and raises otherwise.
template <class E>
class Enum {
public:
    Enum(LuaEnv& env, const std::string& fullName, std::initializer_list<std::pair<const char*, E>> values)
        : cls_(detail::DeclareClass(env, detail::ClassId<E>(), typeid(E), fullName)) {
        for (auto& [name, value] : values)
            detail::SetTableValue(env, cls_, name, lua_Integer(std::underlying_type_t<E>(value)));
        detail::AddEnumCast(env, cls_);
    }
    // The same from a table the engine keeps for its own name lookups.
    Enum(LuaEnv& env, const std::string& fullName, std::span<const std::pair<const char*, E>> values)
        : cls_(detail::DeclareClass(env, detail::ClassId<E>(), typeid(E), fullName)) {
        for (auto& [name, value] : values)
            detail::SetTableValue(env, cls_, name, lua_Integer(std::underlying_type_t<E>(value)));
        detail::AddEnumCast(env, cls_);
    }

private:
    ClassInfo* cls_;
};

} // namespace Engine::Lua
