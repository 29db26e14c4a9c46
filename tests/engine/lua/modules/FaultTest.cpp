// Allocation failures inside Lua (which raise by longjmp) must leave nothing leaked or corrupted
// in the modules: run a workload under every memory limit until it succeeds.
#include "engine/lua/modules/LuaModules.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdlib>
#include <string>

namespace Engine::LuaModules::Testing {
namespace {

struct Budget {
    size_t used = 0;
    size_t limit = 0;
};

void* limitedAlloc(void* ud, void* ptr, size_t osize, size_t nsize) {
    auto* b = static_cast<Budget*>(ud);
    size_t old = ptr ? osize : 0;
    if (nsize == 0) {
        std::free(ptr);
        b->used -= old;
        return nullptr;
    }
    if (nsize > old && b->used - old + nsize > b->limit) return nullptr;
    void* p = std::realloc(ptr, nsize);
    if (p) b->used = b->used - old + nsize;
    return p;
}

constexpr const char* kWorkload = R"(
    local rapidjson, pb, protoc = require "rapidjson", require "pb", require "protoc"
    assert(protoc:load([[
        syntax = "proto3";
        message Role { int32 id = 1; string name = 2; repeated int32 marks = 3; map<string, Role> links = 4; }
    ]], "role.proto"))
    local role = {id = 1, name = "detective", marks = {1, 2, 3}, links = {a = {id = 2, name = "x"}}}
    local bytes = assert(pb.encode("Role", role))
    local back = assert(pb.decode("Role", bytes))
    assert(back.links.a.name == "x")
    local text = rapidjson.encode({role = back, list = {1, 2, {3}}, null = rapidjson.null}, {sort_keys = true})
    local value = assert(rapidjson.decode(text))
    assert(value.role.marks[3] == 3)
    for _ in pb.types() do end
    return #rapidjson.encode(value, {pretty = true})
)";

int workload(lua_State* L) {
    luaL_openlibs(L);
    luaL_requiref(L, "rapidjson", luaopen_rapidjson, 0);
    luaL_requiref(L, "pb", luaopen_pb, 0);
    luaL_requiref(L, "protoc", luaopen_protoc, 0);
    lua_settop(L, 0);
    if (luaL_loadstring(L, kWorkload) != LUA_OK) return lua_error(L);
    lua_call(L, 0, 1);
    return 1;
}

TEST(LuaModulesFaults, EveryAllocationFailureIsAnErrorNotACrashOrLeak) {
    bool succeeded = false;
    int failures = 0;
    for (size_t limit = 16 * 1024; !succeeded && limit < 8 * 1024 * 1024; limit += limit / 24 + 256) {
        Budget budget{0, limit};
        lua_State* L = lua_newstate(limitedAlloc, &budget);
        if (!L) continue;
        lua_pushcfunction(L, workload);
        int status = lua_pcall(L, 0, 1, 0);
        if (status == LUA_OK)
            succeeded = true;
        else
            ++failures;
        if (status != LUA_OK && status != LUA_ERRMEM) {
            // out-of-memory may surface as a plain error raised while handling it (e.g. assert's message)
            const char* msg = lua_tostring(L, -1);
            EXPECT_NE(msg, nullptr);
        }
        lua_close(L);
        EXPECT_EQ(budget.used, 0u) << "Lua memory left after close at limit " << limit;
    }
    EXPECT_TRUE(succeeded);
    EXPECT_GT(failures, 10); // the limits did bite along the way
}

// Finalizers run in reverse order of creation at lua_close: an object made before the modules were
// opened is finalized after them, and its finalizer must get an error rather than freed memory.
TEST(LuaModulesFaults, UseFromALaterFinalizerIsAnError) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    ASSERT_EQ(luaL_dostring(L, R"lua(
        -- Held in a global so no earlier collection finalizes it before lua_close.
        KEEP = setmetatable({}, {__gc = function()
            local ok1, e1 = pcall(package.loaded.pb.encode, "M", {})
            local ok2, e2 = pcall(package.loaded.rapidjson.encode, {1})
            local ok3, e3 = pcall(package.loaded.protoc.load, package.loaded.protoc, "message N {}")
            RESULT = table.concat({tostring(ok1), tostring(e1), tostring(ok2), tostring(e2), tostring(ok3), tostring(e3)}, "|")
            io.stdout:write(RESULT, "\n")
            io.stdout:flush()
        end})
    )lua"),
              LUA_OK);
    luaL_requiref(L, "rapidjson", luaopen_rapidjson, 0);
    luaL_requiref(L, "pb", luaopen_pb, 0);
    luaL_requiref(L, "protoc", luaopen_protoc, 0);
    lua_settop(L, 0);
    ASSERT_EQ(luaL_dostring(L, "assert(require('protoc'):load('message M { optional int32 a = 1; }'))"), LUA_OK);
    ::testing::internal::CaptureStdout();
    lua_close(L);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "false|pb: used while the Lua state closes|false|rapidjson: used while the Lua state closes|false|"
                   "pb: used while the Lua state closes\n");
}

} // namespace
} // namespace Engine::LuaModules::Testing
