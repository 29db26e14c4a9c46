#include "engine/lua/Core.h"

#include "engine/lua/Userdata.h"

namespace Engine::Lua::detail {
namespace {

// The message of a failed Guard body waits here while the body's objects are
// destroyed; static storage, so the raise that follows cannot leak it.
thread_local std::string t_error;
// The stored message is a Lua error's, which carries its own location.
thread_local bool t_located = false;

} // namespace

void StoreError(std::string message, bool located) {
    t_error = std::move(message);
    t_located = located;
}

void StoreArgError(lua_State* L, const ArgError& e, const char* function, int selfOffset) {
    int index = e.index();
    if (index < 0) index = lua_gettop(L) + index + 1;
    std::string where = function ? function : "?";
    if (selfOffset == kPropertyValue && index != 1)
        t_error = "bad value for '" + where + "' (" + e.what() + ")";
    else if (selfOffset && index == 1)
        t_error = "calling '" + where + "' on bad self (" + e.what() + ")";
    else
        t_error = "bad argument #" + std::to_string(index - selfOffset) + " to '" + where + "' (" + e.what() + ")";
    t_located = false;
}

int RaiseStoredError(lua_State* L) {
    // A Lua error crossing back into Lua keeps the one location it has, so an
    // error through many nested calls does not gather a prefix per crossing.
    if (!t_located) luaL_where(L, 1);
    lua_pushlstring(L, t_error.data(), t_error.size());
    t_error.clear();
    if (!t_located) lua_concat(L, 2);
    t_located = false;
    return lua_error(L);
}

int Traceback(lua_State* L) {
    const char* message = lua_tostring(L, 1);
    if (!message) {
        if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING)
            message = lua_tostring(L, -1);
        else
            message = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    }
    luaL_traceback(L, L, message, 1);
    return 1;
}

void ThrowTop(lua_State* L, int status) {
    std::string text;
    if (const char* s = lua_tostring(L, -1))
        text = s;
    else
        text = status == LUA_ERRMEM ? "not enough memory" : "error in error handling";
    // The message handler pops nothing; drop the error and the handler.
    lua_settop(L, lua_gettop(L) - 2);
    std::string traceback;
    // The first traceback is the deepest (it was taken where the error rose
    // and walks every frame below); those appended by outer calls repeat it.
    auto at = text.find("\nstack traceback:");
    if (at != std::string::npos) {
        auto next = text.find("\nstack traceback:", at + 1);
        traceback = text.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        text.resize(at);
    }
    throw LuaError(text, traceback);
}

} // namespace Engine::Lua::detail
