#include "engine/base/Debug.h"
#include "engine/lua/LuaEnv.h"

namespace Engine::Lua {
namespace {

// The arguments as print shows them: tostring of each, tab-separated. Leaves
// the text on the stack (it may raise: __tostring runs).
std::string_view Joined(lua_State* L) {
    // Counted before the buffer starts, since the buffer may keep slots of its own on the stack.
    int n = lua_gettop(L);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (int i = 1; i <= n; ++i) {
        if (i > 1) luaL_addchar(&b, '\t');
        luaL_tolstring(L, i, nullptr);
        luaL_addvalue(&b);
    }
    luaL_pushresult(&b);
    size_t len = 0;
    const char* s = lua_tolstring(L, -1, &len);
    return {s, len};
}

// print and Engine.Debug: the story's own lines, marked as the script's.
template <LogType Type>
int LogFunction(lua_State* L) {
    std::string_view text = Joined(L); // raises before any C++ object exists
    return Guard(L, "Engine.Debug", 0, [&](lua_State*) {
        Debug::Write(Type, text, {}, LogOrigin::Script);
        return 0;
    });
}

} // namespace

bool IsNull(lua_State* L, int index) {
    if (lua_isnoneornil(L, index)) return true;
    const Box* box = detail::ToBox(L, index);
    if (!box) return false;
    // A box can still hold a pointer after its object died, so the alive test, where there is one,
    // comes before the pointer test.
    if (box->alive && !box->alive(box)) return true;
    return box->ptr == nullptr;
}

int IsNullFunction(lua_State* L) {
    lua_pushboolean(L, IsNull(L, 1));
    return 1;
}

void RegisterEngineBasics(LuaEnv& env) {
    Protect(env.L(), [](lua_State* L) {
        lua_pushcfunction(L, &LogFunction<LogType::Log>);
        lua_setglobal(L, "print");
        lua_getglobal(L, "Engine");
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushvalue(L, -1);
            lua_setglobal(L, "Engine");
        }
        luaL_getsubtable(L, -1, "Debug");
        lua_pushcfunction(L, &LogFunction<LogType::Log>);
        lua_setfield(L, -2, "Log");
        lua_pushcfunction(L, &LogFunction<LogType::Warning>);
        lua_setfield(L, -2, "LogWarning");
        lua_pushcfunction(L, &LogFunction<LogType::Error>);
        lua_setfield(L, -2, "LogError");
        lua_pop(L, 2);
        return 0;
    });
}

} // namespace Engine::Lua
