#pragma once
// Native Lua modules registered for the game scripts. Each opener follows the Lua 5.4 C API convention
// (use with luaL_requiref or package.preload) and leaves the module table on the stack.
//
// "rapidjson": encode/decode/load/dump, null, object/array markers.
// "pb":        protocol-buffers codec over schemas loaded as descriptor sets.
// "protoc":    compiles .proto text at run time and loads it into "pb" of the same Lua state.

struct lua_State;

extern "C" {
int luaopen_rapidjson(lua_State* L);
int luaopen_pb(lua_State* L);
int luaopen_protoc(lua_State* L);
}
