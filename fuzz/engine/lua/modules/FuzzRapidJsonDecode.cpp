// libFuzzer target: "rapidjson" decode of arbitrary text. Whatever decodes must encode again (plain,
// pretty and sorted) and decode to the same value.
#include "engine/lua/modules/LuaModules.h"

#include <lua.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// The round trip is checked in Lua: this script, run once in a state that every input shares,
// defines the global check, and the entry point calls it with the input's bytes. Text that doesn't
// decode passes as long as nil comes with an error string. A failed assertion or other Lua error
// comes back through lua_pcall, is printed and becomes an abort, which libFuzzer reports as a
// crash.
constexpr const char* kSetup = R"lua(
local rapidjson = require "rapidjson"
local function same(a, b)
    if a == b then return true end
    if type(a) ~= "table" or type(b) ~= "table" then return false end
    for k, v in pairs(a) do if not same(v, b[k]) then return false end end
    for k in pairs(b) do if a[k] == nil then return false end end
    return true
end
local variants = {nil, {pretty = true}, {sort_keys = true, empty_table_as_array = true}}
function check(text)
    local v, err = rapidjson.decode(text)
    if v == nil then
        assert(type(err) == "string")
        return
    end
    for i = 1, 3 do
        local back, berr = rapidjson.decode(rapidjson.encode(v, variants[i]))
        assert(back ~= nil, berr) -- false is a value too
        assert(same(v, back), "round trip changed the value")
    end
end
)lua";

lua_State* State() {
    static lua_State* L = [] {
        lua_State* s = luaL_newstate();
        luaL_openlibs(s);
        // The final 0 creates no global; the module still lands in package.loaded, where the
        // script's require finds it.
        luaL_requiref(s, "rapidjson", luaopen_rapidjson, 0);
        lua_settop(s, 0);
        if (luaL_dostring(s, kSetup) != LUA_OK) {
            std::fprintf(stderr, "%s\n", lua_tostring(s, -1));
            std::abort();
        }
        return s;
    }();
    return L;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lua_State* L = State();
    lua_getglobal(L, "check");
    // The explicit length keeps NUL bytes inside the input.
    lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        std::abort();
    }
    return 0;
}
