/*
 * Gives each test a fresh Lua state with the native modules loaded, plus an empty temporary
 * directory, and removes both afterwards. Tests hand chunks to Run, which reports a Lua error as a
 * test failure. Globals carry over from one chunk to the next within a test, and that is how the
 * prelude's helpers and the byte strings exchanged with C++ reach the chunks.
 */
#pragma once
// A bare Lua state with the native modules, for tests that drive them from Lua chunks.
#include "engine/lua/modules/LuaModules.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <filesystem>
#include <string>

namespace Engine::LuaModules::Testing {

// Assertion helpers every chunk can use: eq(actual, expected[, what]) compares deeply.
inline constexpr const char* kPrelude = R"lua(
local function deq(a, b)
  if a == b then return true end
  if type(a) ~= "table" or type(b) ~= "table" then
    return type(a) == "number" and type(b) == "number" and a ~= a and b ~= b
  end
  for k, v in pairs(a) do if not deq(v, b[k]) then return false end end
  for k in pairs(b) do if a[k] == nil then return false end end
  return true
end
local function show(v, depth)
  depth = depth or 0
  if type(v) ~= "table" or depth > 4 then
    return type(v) == "string" and string.format("%q", v) or tostring(v)
  end
  local keys = {}
  for k in pairs(v) do keys[#keys + 1] = k end
  table.sort(keys, function(x, y) return tostring(x) < tostring(y) end)
  local parts = {}
  for _, k in ipairs(keys) do parts[#parts + 1] = tostring(k) .. "=" .. show(v[k], depth + 1) end
  return "{" .. table.concat(parts, ", ") .. "}"
end
function eq(actual, expected, what)
  if not deq(actual, expected) or math.type(actual) ~= math.type(expected) then
    error((what or "value") .. ": expected " .. show(expected) .. " (" .. tostring(math.type(expected)) ..
          "), got " .. show(actual) .. " (" .. tostring(math.type(actual)) .. ")", 2)
  end
end
function fails(pattern, f, ...)
  local ok, err = pcall(f, ...)
  if ok then error("expected an error matching '" .. pattern .. "'", 2) end
  if not tostring(err):find(pattern) then error("error '" .. tostring(err) .. "' does not match '" .. pattern .. "'", 2) end
end
)lua";

class LuaTest : public ::testing::Test {
protected:
    void SetUp() override {
        L = luaL_newstate();
        luaL_openlibs(L);
        // The final 0 keeps the module out of the globals, so chunks get it through require. Each
        // call leaves the module on the stack, hence the reset below.
        luaL_requiref(L, "rapidjson", luaopen_rapidjson, 0);
        luaL_requiref(L, "pb", luaopen_pb, 0);
        luaL_requiref(L, "protoc", luaopen_protoc, 0);
        lua_settop(L, 0);
        auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Suite and test name make the path unique to a test, and clearing it first removes what
        // an aborted run left behind.
        dir = std::filesystem::temp_directory_path() /
              (std::string("parlor-luamods-") + info->test_suite_name() + "-" + info->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        lua_pushstring(L, dir.string().c_str());
        lua_setglobal(L, "TMP");
        // Only eq and fails are global; deq and show stay local to this chunk and live on inside
        // them.
        Run(kPrelude);
    }
    void TearDown() override {
        // Closing comes first, so finalizers run and files still open in Lua are closed before
        // their directory goes.
        lua_close(L);
        std::filesystem::remove_all(dir);
    }

    // Runs a chunk with rapidjson, pb and protoc as locals; a Lua error fails the test with its traceback.
    void Run(const std::string& chunk) {
        std::string source =
            "local rapidjson, pb, protoc = require 'rapidjson', require 'pb', require 'protoc'\n" + chunk;
        lua_getglobal(L, "debug");
        lua_getfield(L, -1, "traceback");
        lua_remove(L, -2);
        // The traceback function sits below the chunk as its message handler, so it runs while the
        // failing stack still exists. A chunk that doesn't compile never reaches the call and
        // gives just the compiler's message.
        int handler = lua_gettop(L);
        if (luaL_loadbuffer(L, source.data(), source.size(), "=test") != LUA_OK ||
            lua_pcall(L, 0, 0, handler) != LUA_OK)
            ADD_FAILURE() << lua_tostring(L, -1);
        lua_settop(L, 0);
    }

    // The length is passed along, so zero bytes inside the data survive.
    void SetBytes(const char* name, const std::string& bytes) {
        lua_pushlstring(L, bytes.data(), bytes.size());
        lua_setglobal(L, name);
    }

    std::string GetBytes(const char* name) {
        lua_getglobal(L, name);
        size_t len = 0;
        // Null for anything but a string or a number, so an unset global comes back as an empty
        // string. The bytes are copied before the pop, after which Lua may free them.
        const char* s = lua_tolstring(L, -1, &len);
        std::string out = s ? std::string(s, len) : std::string();
        lua_pop(L, 1);
        return out;
    }

    lua_State* L = nullptr;
    std::filesystem::path dir;
};

} // namespace Engine::LuaModules::Testing
