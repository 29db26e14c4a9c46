// Environments, chunks, loaders, native modules, references and the log.
#include "engine/base/Debug.h"
#include "engine/lua/Lua.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Engine::Lua;
using ::testing::HasSubstr;

namespace {

// Copies the text byte for byte, without adding a terminator.
std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Captures engine log lines for the test's lifetime.
struct LogCapture {
    std::vector<std::pair<Engine::LogType, std::string>> lines;
    // The handler captures this, so the object has to stay at its address while the handler is
    // installed.
    LogCapture() {
        Engine::Debug::SetConsoleOutput(false);
        Engine::Debug::AddLogMessageHandler(
            [this](const std::string& m, const std::string&, Engine::LogType t) { lines.emplace_back(t, m); });
    }
    // The destructor body runs before lines is destroyed, so the log is reset while the vector
    // still exists.
    ~LogCapture() { Engine::Debug::Reset(); }
};

} // namespace

TEST(LuaEnv, ChunksReturnTheirValues) {
    LuaEnv env;
    // Eight values in one return, with a nil in the middle that must keep its place and not cut
    // the list short. The last number is 2^53 + 1, the smallest positive integer a double cannot
    // hold, so it shows any detour through floating point.
    auto r = env.DoString("return 1, 2.5, 'x\\0y', true, nil, {7}, print, 9007199254740993", "chunk");
    ASSERT_EQ(r.size(), 8u);
    EXPECT_EQ(r[0].type(), LuaValue::Type::Integer);
    EXPECT_EQ(r[0].AsInteger(), 1);
    EXPECT_DOUBLE_EQ(r[1].AsNumber(), 2.5);
    EXPECT_EQ(r[2].AsString(), std::string("x\0y", 3));
    EXPECT_TRUE(r[3].AsBool());
    EXPECT_TRUE(r[4].IsNil());
    EXPECT_EQ(r[5].AsTable().Get<int>(1), 7);
    EXPECT_EQ(r[6].type(), LuaValue::Type::Function);
    EXPECT_EQ(r[7].AsInteger(), 9007199254740993); // 64-bit integers stay exact
    // A chunk without a return gives an empty vector, not one nil.
    EXPECT_TRUE(env.DoString("x = 1").empty());

    auto bytes = Bytes("return ...");
    // The chunk returns its own arguments, and since none are passed the result is empty.
    EXPECT_TRUE(env.DoBytes(bytes, "bytes").empty());
}

TEST(LuaEnv, ErrorsCarryChunkNameAndTraceback) {
    LuaEnv env;
    try {
        env.DoString("local function inner() error('boom') end\nlocal function outer() inner() end\nouter()",
                     "@Game/Main.lua.txt");
        FAIL() << "no error";
    } catch (const LuaError& e) {
        EXPECT_THAT(e.what(), HasSubstr("Game/Main.lua.txt:1: boom"));
        EXPECT_THAT(e.traceback(), HasSubstr("stack traceback:"));
        EXPECT_THAT(e.traceback(), HasSubstr("inner"));
        EXPECT_THAT(e.traceback(), HasSubstr("outer"));
    }
    // This fails while compiling, before anything runs, and must surface as the same exception
    // type as a run-time error.
    EXPECT_THROW(env.DoString("this is not lua", "chunk"), LuaError);
    EXPECT_THROW(env.DoString("error({})", "chunk"), LuaError); // a non-string error object
    // Binary chunks are refused: content only ships source text.
    std::string binary = "\x1bLua";
    EXPECT_THROW(env.DoString(binary, "chunk"), LuaError);
}

TEST(LuaEnv, ChunkRunsInGivenEnvironmentTable) {
    LuaEnv env;
    LuaTable sandbox = env.NewTable();
    sandbox.Set("answer", 42);
    // The table serves as the chunk's globals: answer is read from it and value is written to it,
    // 42 + 1 = 43.
    auto r = env.DoString("value = answer + 1 return value", "chunk", &sandbox);
    EXPECT_EQ(r[0].AsInteger(), 43);
    EXPECT_EQ(sandbox.Get<int>("value"), 43);
    // Asks for a LuaValue because nil is a valid answer there, whereas Get<int> throws on a
    // missing name.
    EXPECT_TRUE(env.Global().Get<LuaValue>("value").IsNil());
}

TEST(LuaEnv, LoadersRunInOrderAndMayRewriteTheName) {
    LuaEnv env;
    std::vector<std::string> asked;
    // An empty optional passes the request on to the next loader. The name comes by reference, so
    // a loader can also change it.
    env.AddLoader([&](std::string& name) -> std::optional<std::vector<uint8_t>> {
        asked.push_back("first:" + name);
        return std::nullopt;
    });
    env.AddLoader([&](std::string& name) -> std::optional<std::vector<uint8_t>> {
        asked.push_back("second:" + name);
        std::string path = name;
        for (char& c : path)
            if (c == '.') c = '/';
        // The rewritten name becomes the chunk name in messages and debug information. It does not
        // change the name under which the module was required.
        name = path + ".lua.txt";
        // The error call is on the second line of this source, so the message must say :2:.
        if (path == "Game/Broken") return Bytes("local x = \nerror('at load')");
        if (path != "Game/Util") return std::nullopt;
        return Bytes("return { where = debug.getinfo(1, 'S').source, name = ... }");
    });
    auto r = env.DoString("local u = require('Game.Util') return u.where, u.name, require('Game.Util') == u");
    EXPECT_EQ(r[0].AsString(), "@Game/Util.lua.txt");
    // The module's own ... still holds the name given to require, not the rewritten path.
    EXPECT_EQ(r[1].AsString(), "Game.Util");
    EXPECT_TRUE(r[2].AsBool());
    EXPECT_EQ(asked, (std::vector<std::string>{"first:Game.Util", "second:Game.Util"})); // cached after

    try {
        env.DoString("require('Game.Missing')");
        FAIL();
    } catch (const LuaError& e) {
        EXPECT_THAT(e.what(), HasSubstr("module 'Game.Missing' not found"));
        EXPECT_THAT(e.what(), HasSubstr("no script loader has 'Game.Missing'"));
    }
    try {
        env.DoString("require('Game.Broken')");
        FAIL();
    } catch (const LuaError& e) {
        // The message uses the path set by the loader, which is what a script author can find on
        // disk.
        EXPECT_THAT(e.what(), HasSubstr("Game/Broken.lua.txt:2: at load"));
    }
}

TEST(LuaEnv, ThrowingLoaderFailsTheRequireOnly) {
    LuaEnv env;
    env.AddLoader([](std::string& name) -> std::optional<std::vector<uint8_t>> {
        if (name == "bad") throw std::runtime_error("disk on fire");
        return Bytes("return 5");
    });
    // pcall contains the failure of 'bad', and the second require in the same chunk shows that the
    // loader still works afterwards.
    auto r = env.DoString("local ok, err = pcall(require, 'bad') return ok, err, require('good')");
    EXPECT_FALSE(r[0].AsBool());
    EXPECT_THAT(r[1].AsString(), HasSubstr("script loader failed for module 'bad': disk on fire"));
    EXPECT_EQ(r[2].AsInteger(), 5);
}

TEST(LuaEnv, OnlyNativeModulesAndLoadersAnswerRequire) {
    LuaEnv env;
    // Follows the rule for Lua C functions: the module table is left on top of the stack and the 1
    // says that it is the single result.
    env.AddBuildin("counter", [](lua_State* L) {
        lua_newtable(L);
        lua_pushinteger(L, 3);
        lua_setfield(L, -2, "three");
        return 1;
    });
    auto r = env.DoString("return require('counter').three, #package.searchers, pcall(require, 'string')");
    EXPECT_EQ(r[0].AsInteger(), 3);
    EXPECT_EQ(r[1].AsInteger(), 2); // preload and our loaders; no files or native libraries from disk
    EXPECT_TRUE(r[2].AsBool());     // the standard libraries are loaded already
}

TEST(LuaEnv, TablesAndFunctionsThroughReferences) {
    LuaEnv env;
    LuaTable main = env.DoString("return { n = 2, add = function(a, b) return a + b end, "
                                 "greet = function(s) return 'hi ' .. s end }")[0]
                        .AsTable();
    EXPECT_EQ(main.Get<int>("n"), 2);
    EXPECT_EQ(main.GetFunction("add").Call<int>(2, 3), 5);
    EXPECT_EQ(main.GetFunction("greet").Call<std::string>(std::string("you")), "hi you");
    // A missing function reads as an empty LuaFunction that tests false, so optional functions can
    // be looked up without a try block.
    EXPECT_FALSE(main.GetFunction("missing"));
    main.Set("n", 10);
    main.Set(1, std::string("first"));
    EXPECT_EQ(main.Get<int>("n"), 10);
    // Only the entry at index 1 counts; string keys such as n and add are not part of a table's
    // length.
    EXPECT_EQ(main.Length(), 1u);
    auto all = main.GetFunction("add").CallAll(1, 1);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].AsInteger(), 2);
    try {
        // Unlike GetFunction, Get<int> has no way to express a missing value, so nil is a
        // conversion error.
        main.Get<int>("missing");
        FAIL();
    } catch (const LuaError& e) {
        EXPECT_THAT(e.what(), HasSubstr("number expected, got nil"));
    }
    // Fields read through metatables, as script class systems use them.
    LuaTable derived = env.DoString("return setmetatable({}, { __index = { inherited = 'yes' } })")[0].AsTable();
    EXPECT_EQ(derived.Get<std::string>("inherited"), "yes");
}

TEST(LuaEnv, DisposedReferencesAndEnvironmentsFailClearly) {
    // Held by pointer so that the environment can be destroyed below while f, copy and t still
    // exist.
    auto env = std::make_unique<LuaEnv>();
    // Turned on before the function is fetched, because the test later expects the error to name
    // the script line the function came from.
    env->SetReleaseDiagnostics(true);
    LuaFunction f = env->DoString("return function() return 1 end", "@Story/Main.lua.txt")[0].AsFunction();
    LuaFunction copy = f;
    EXPECT_EQ(copy.Call<int>(), 1);
    // Copies share one reference, so disposing f also ends copy.
    f.Dispose();
    EXPECT_TRUE(copy.IsDisposed());
    try {
        copy.Call();
        FAIL();
    } catch (const LuaError& e) {
        EXPECT_THAT(e.what(), HasSubstr("the reference was disposed"));
        EXPECT_THAT(e.what(), HasSubstr("Story/Main.lua.txt:1")); // where the function came from
    }
    LuaTable t = env->NewTable();
    env->Dispose();
    try {
        t.Get<int>("x");
        FAIL();
    } catch (const LuaError& e) {
        EXPECT_THAT(e.what(), HasSubstr("LuaEnv was disposed"));
    }
    t.Dispose(); // harmless after the environment is gone
    EXPECT_THROW(env->DoString("return 1"), LuaError);
    // The references go out of scope only after this, so their destructors run with the
    // environment already gone and must cope with that.
    env.reset();
}

TEST(LuaEnv, HousekeepingCollectsGarbage) {
    LuaEnv env;
    // Builds 20000 small tables and then drops the only reference, so the figure read next
    // consists mostly of garbage.
    env.DoString("junk = {} for i = 1, 20000 do junk[i] = { i } end junk = nil");
    size_t before = env.MemoryUsed();
    for (int i = 0; i < 200; ++i) env.Tick();
    env.FullGc();
    // Compares against half and not against an exact size, since the memory of the environment
    // itself remains.
    EXPECT_LT(env.MemoryUsed(), before / 2);
}

TEST(LuaEnv, PrintAndDebugLogReachTheEngineLog) {
    // Declared before env, so it is destroyed after it and also captures what the environment logs
    // while closing.
    LogCapture log;
    LuaEnv env;
    RegisterEngineBasics(env);
    env.DoString("print('a', 1, nil, true) Engine.Debug.Log('info') Engine.Debug.LogWarning('careful') "
                 "Engine.Debug.LogError('bad', 2) warn('so', 'on')");
    ASSERT_EQ(log.lines.size(), 5u);
    // print joins its arguments with tabs and writes nil and true as words, as the standard
    // function does.
    EXPECT_EQ(log.lines[0], std::pair(Engine::LogType::Log, std::string("a\t1\tnil\ttrue")));
    EXPECT_EQ(log.lines[1], std::pair(Engine::LogType::Log, std::string("info")));
    EXPECT_EQ(log.lines[2], std::pair(Engine::LogType::Warning, std::string("careful")));
    EXPECT_EQ(log.lines[3], std::pair(Engine::LogType::Error, std::string("bad\t2")));
    // warn joins its pieces without a separator, so 'so' and 'on' become one word.
    EXPECT_EQ(log.lines[4], std::pair(Engine::LogType::Warning, std::string("Lua warning: soon")));
}
