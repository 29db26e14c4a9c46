/*
 * Holds the parts of the stack conversions that need no template: type errors, the callable test,
 * text reading, and the userdata that carries a C++ function into Lua. Calling that userdata
 * reaches CallNativeFunction through __call, which hands over to the typed invoke pointer;
 * collecting it runs the matching destroy.
 */
#include "engine/lua/Stack.h"

namespace Engine::Lua::detail {

void ThrowType(lua_State* L, int index, const char* expected) {
    const char* got = lua_type(L, index) == LUA_TNONE ? "no value" : luaL_typename(L, index);
    // For a boxed object the registered class name says more than "userdata".
    if (const Box* box = ToBox(L, index)) got = box->cls->name.c_str();
    throw ArgError(index, std::string(expected) + " expected, got " + got);
}

bool IsCallable(lua_State* L, int index) {
    if (lua_isfunction(L, index)) return true;
    if (!lua_getmetatable(L, index)) return false;
    lua_pushliteral(L, "__call"); // interned at start-up: no allocation
    bool callable = lua_rawget(L, -2) != LUA_TNIL;
    // Drops the metatable and the __call field, so the stack is as it was on entry.
    lua_pop(L, 2);
    return callable;
}

// The view points into the Lua string or, for a number, into the caller's buffer, so it must be
// copied before either goes.
std::string_view ToStringView(lua_State* L, int i, char (&buffer)[64]) {
    switch (lua_type(L, i)) {
    case LUA_TSTRING: {
        size_t n = 0;
        const char* s = lua_tolstring(L, i, &n);
        return {s, n};
    }
    case LUA_TNUMBER: {
        // As Lua's own tostring: integers plainly, floats with %.14g.
        int n = lua_isinteger(L, i) ? std::snprintf(buffer, sizeof buffer, LUA_INTEGER_FMT, lua_tointeger(L, i))
                                    : std::snprintf(buffer, sizeof buffer, LUA_NUMBER_FMT, lua_tonumber(L, i));
        return {buffer, size_t(n)};
    }
    default: ThrowType(L, i, "string");
    }
}

int CallNativeFunction(lua_State* L) {
    auto* box = static_cast<NativeFunctionBox*>(lua_touserdata(L, 1));
    return box->invoke(L, box->fn);
}

namespace {
int NativeFunctionGc(lua_State* L) {
    auto* box = static_cast<NativeFunctionBox*>(lua_touserdata(L, 1));
    // A null fn means that nothing was stored or that it is already deleted; destroy is read only
    // when fn is set.
    if (box->fn) box->destroy(box->fn);
    box->fn = nullptr;
    return 0;
}
} // namespace

NativeFunctionBox* PushNativeFunction(lua_State* L, int (*invoke)(lua_State*, void*), void (*destroy)(void*)) {
    // Made empty first; the caller then stores the C++ function, owned by the box from there on.
    auto* box = static_cast<NativeFunctionBox*>(lua_newuserdatauv(L, sizeof(NativeFunctionBox), 0));
    box->fn = nullptr;
    // True only the first time in a state; later calls push the same metatable, already filled.
    if (luaL_newmetatable(L, "Engine.Lua.NativeFunction")) {
        lua_pushcfunction(L, CallNativeFunction);
        lua_setfield(L, -2, "__call");
        lua_pushcfunction(L, NativeFunctionGc);
        lua_setfield(L, -2, "__gc");
    }
    lua_setmetatable(L, -2);
    box->invoke = invoke;
    box->destroy = destroy;
    return box;
}

} // namespace Engine::Lua::detail
