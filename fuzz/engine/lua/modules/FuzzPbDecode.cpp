// libFuzzer target: "pb" decode of arbitrary bytes as every type, under changing options. A decoded
// table must encode again, and decoding that must give the same table.
#include "engine/lua/modules/LuaModules.h"

#include "FuzzSchemas.h"

#include <lua.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Defines the global check that the target calls for each input. The input's length picks the
// option set: 4 bytes give 4 % 3 + 1 = 2, the second set, which is also the one whose round trip
// is not compared. Options stay set in the Lua state, so they are applied again on each call and a
// result depends on its input alone. same() walks the keys of both tables, and treats NaN as equal
// to NaN, which == would not.
constexpr const char* kSetup = R"lua(
local pb, protoc = require "pb", require "protoc"
assert(protoc:load(GAME_PROTO, "fuzz_game.proto"))
assert(protoc:load(LEGACY_PROTO, "fuzz_legacy.proto"))
local function same(a, b)
    if a == b or (a ~= a and b ~= b) then return true end
    if type(a) ~= "table" or type(b) ~= "table" then return false end
    for k, v in pairs(a) do if not same(v, b[k]) then return false end end
    for k in pairs(b) do if a[k] == nil then return false end end
    return true
end
local options = {{"int64_as_number", "enum_as_name", "auto_default_values"},
                 {"int64_as_string", "enum_as_value", "no_default_values"},
                 {"int64_as_number", "enum_as_name", "use_default_values"}}
function check(data)
    for _, o in ipairs(options[#data % 3 + 1]) do pb.option(o) end
    for _, name in ipairs({"fuzz.Room", "fuzz.Scalars", "fuzz.Config", "fuzz.Player"}) do
        local t, err = pb.decode(name, data)
        if t then
            local again = assert(pb.encode(name, t))
            local back = assert(pb.decode(name, again))
            -- without defaults a proto3 zero read from the wire is rightly not written back
            assert(#data % 3 == 1 or same(t, back), "round trip changed the value of " .. name)
        else
            assert(type(err) == "string")
        end
    end
end
)lua";

lua_State* State() {
    static lua_State* L = [] {
        lua_State* s = luaL_newstate();
        luaL_openlibs(s);
        // The 0 registers the module for require without making a global of it. kSetup requires
        // both modules, so they must be in place before it runs.
        luaL_requiref(s, "pb", luaopen_pb, 0);
        luaL_requiref(s, "protoc", luaopen_protoc, 0);
        lua_settop(s, 0);
        lua_pushstring(s, kGameProto);
        lua_setglobal(s, "GAME_PROTO");
        lua_pushstring(s, kLegacyProto);
        lua_setglobal(s, "LEGACY_PROTO");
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
    // The explicit length keeps zero bytes inside the input.
    lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
    // A failed assert in check arrives here as an error, and the abort makes libFuzzer report the
    // input.
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        std::abort();
    }
    return 0;
}
