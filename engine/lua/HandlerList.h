#pragma once
// The Lua face of Engine::HandlerList (engine/base/HandlerList.h). In Lua a
// HandlerList field reads as a snapshot of the list;
// `obj.OnOpen = obj.OnOpen + fn` appends, `obj.OnOpen = obj.OnOpen - fn`
// removes the last occurrence of fn, `obj.OnOpen = fn` replaces the list with
// fn alone and `obj.OnOpen = nil` empties it. A snapshot can be called.
#include "engine/base/HandlerList.h"
#include "engine/lua/Stack.h"

#include <functional>
#include <vector>

namespace Engine::Lua {

using Engine::HandlerList;

namespace detail {

template <class... A>
struct HandlerListLua {
    using List = HandlerList<void(A...)>;
    static const char* Name() { return typeid(List).name(); }

    static List& Self(lua_State* L, int i) {
        auto* p = static_cast<List*>(luaL_testudata(L, i, Name()));
        if (!p) throw ArgError(i, "handler list expected");
        return *p;
    }

    static void PushList(lua_State* L, const List& list) {
        void* mem = lua_newuserdatauv(L, sizeof(List), 0);
        if (luaL_newmetatable(L, Name())) {
            lua_pushcfunction(L, &Gc);
            lua_setfield(L, -2, "__gc");
            lua_pushcfunction(L, &Add);
            lua_setfield(L, -2, "__add");
            lua_pushcfunction(L, &Sub);
            lua_setfield(L, -2, "__sub");
            lua_pushcfunction(L, &Call);
            lua_setfield(L, -2, "__call");
            lua_pushcfunction(L, &Len);
            lua_setfield(L, -2, "__len");
        }
        lua_setmetatable(L, -2);
        new (mem) List(list); // copying std::function may throw only on exhaustion
    }

    static int Gc(lua_State* L) {
        static_cast<List*>(lua_touserdata(L, 1))->~List();
        return 0;
    }
    static int Len(lua_State* L) {
        lua_pushinteger(L, lua_Integer(static_cast<List*>(lua_touserdata(L, 1))->size()));
        return 1;
    }

    // list + fn, fn + list (a nil list counts as empty).
    static int Add(lua_State* L) {
        return Guard(L, "handler list +", 0, [&](lua_State* L) {
            int listIndex = luaL_testudata(L, 1, Name()) ? 1 : 2;
            int fnIndex = 3 - listIndex;
            List copy = lua_isnil(L, listIndex) ? List() : Self(L, listIndex);
            if (!lua_isfunction(L, fnIndex)) ThrowType(L, fnIndex, "function");
            copy.Add(Stack<typename List::Fn>::Get(L, fnIndex), lua_topointer(L, fnIndex));
            Protect(
                L,
                [&](lua_State* L) {
                    PushList(L, copy);
                    return 1;
                },
                1);
            return 1;
        });
    }
    static int Sub(lua_State* L) {
        return Guard(L, "handler list -", 0, [&](lua_State* L) {
            List copy = Self(L, 1);
            copy.Remove(lua_topointer(L, 2));
            Protect(
                L,
                [&](lua_State* L) {
                    PushList(L, copy);
                    return 1;
                },
                1);
            return 1;
        });
    }
    static int Call(lua_State* L) {
        return Guard(L, "handler list call", 0, [&](lua_State* L) {
            List copy = Self(L, 1);
            std::tuple<typename Decay<A>::type...> args = ReadArgs(L, std::index_sequence_for<A...>());
            std::apply([&](auto&... a) { copy.Invoke(a...); }, args);
            return 0;
        });
    }
    template <size_t... I>
    static std::tuple<typename Decay<A>::type...> ReadArgs([[maybe_unused]] lua_State* L, std::index_sequence<I...>) {
        return {Stack<typename Decay<A>::type>::Get(L, int(I) + 2)...};
    }
};

} // namespace detail

template <class... A>
struct Stack<HandlerList<void(A...)>> {
    using List = HandlerList<void(A...)>;
    using Lua = detail::HandlerListLua<A...>;
    static void Push(lua_State* L, const List& list) { Lua::PushList(L, list); }
    // A snapshot, a single function, or nil.
    static List Get(lua_State* L, int i) {
        List out;
        if (lua_isnoneornil(L, i)) return out;
        if (lua_isfunction(L, i)) {
            out.Add(Stack<typename List::Fn>::Get(L, i), lua_topointer(L, i));
            return out;
        }
        return Lua::Self(L, i);
    }
    static bool Check(lua_State* L, int i) {
        return lua_isnoneornil(L, i) || lua_isfunction(L, i) || luaL_testudata(L, i, Lua::Name());
    }
};

} // namespace Engine::Lua
