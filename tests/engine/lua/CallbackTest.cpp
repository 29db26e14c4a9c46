// Callbacks held by C++: single-valued std::function fields, handler lists
// with + and -, C++ functions handed to Lua, and released callbacks.
#include "engine/lua/Lua.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Engine::Lua;
using ::testing::HasSubstr;

namespace {

// Stands in for an engine object with both kinds of callback member: a std::function holds one
// target that assignment replaces, a HandlerList keeps several and calls them in order.
struct Connection {
    std::function<void(std::string)> OnApiGameInfo;
    std::function<int(int, int)> Combine;
    HandlerList<void()> OnOpen;
    HandlerList<void(std::string, std::vector<uint8_t>)> OnMessage;
    std::function<std::string(const std::string&)> Native = [](const std::string& s) { return "native " + s; };
    int opened = 0;
    void Fire() { OnOpen.Invoke(); }
    // A single callback field passes the error on (a handler list logs it).
    void Relay() { OnApiGameInfo("relay"); }
};

class CallbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The Instance lambda looks up connection on each access, so the class can be registered
        // before the object is created a few lines further down.
        Class<Connection>(env, "VFramework.Network.NetworkManager")
            .StaticProperty(
                "Instance", +[]() { return connection.get(); })
            .Field("OnApiGameInfo", &Connection::OnApiGameInfo)
            .Field("Combine", &Connection::Combine)
            .Field("OnOpen", &Connection::OnOpen)
            .Field("OnMessage", &Connection::OnMessage)
            .Field("Native", &Connection::Native)
            .Method("Fire", &Connection::Fire)
            .Method("Relay", &Connection::Relay);
        connection = std::make_unique<Connection>();
        // Runs after connection is set, because net is read from Instance once and kept as a
        // global. A and B append their names to log, which lets the tests check the order of
        // calls.
        env.DoString("net = VFramework.Network.NetworkManager.Instance log = {} "
                     "function A() log[#log + 1] = 'A' end function B() log[#log + 1] = 'B' end");
    }
    // TearDown runs before the fixture's members are destroyed, so the callbacks stored in the
    // connection are released while the LuaEnv object still exists.
    void TearDown() override { connection.reset(); }
    std::string Log() { return env.DoString("return table.concat(log, ',')")[0].AsString(); }

    // Static because the captureless Instance lambda has no other way to reach it.
    static inline std::unique_ptr<Connection> connection;
    LuaEnv env;
};

} // namespace

TEST_F(CallbackTest, SingleFieldsTakeLuaFunctions) {
    env.DoString("net.OnApiGameInfo = function(json) got = json end "
                 "net.Combine = function(a, b) return a * 10 + b end");
    connection->OnApiGameInfo("{\"a\":1}");
    EXPECT_EQ(env.Global().Get<std::string>("got"), "{\"a\":1}");
    // 4 * 10 + 2 = 42; swapped arguments would give 24, so the check also covers their order.
    EXPECT_EQ(connection->Combine(4, 2), 42);
    // The field reads back as the very function that was set.
    EXPECT_TRUE(
        env.DoString("local f = function() end net.OnApiGameInfo = f return net.OnApiGameInfo == f")[0].AsBool());
    // Assigning nil empties the std::function, so C++ code can test the field as a bool before
    // calling it.
    env.DoString("net.OnApiGameInfo = nil");
    EXPECT_FALSE(connection->OnApiGameInfo);
    EXPECT_EQ(env.DoString("return net.Native('x')")[0].AsString(), "native x");
}

TEST_F(CallbackTest, HandlerListsAddAndRemoveWithPlusAndMinus) {
    // The second argument is the key under which this handler can be removed later. The
    // connection's own address serves as that key.
    connection->OnOpen.Add([&] { connection->opened++; }, connection.get());
    // Each step reads the list, adds to it and assigns the result back. The C++ handler has to
    // survive these round trips, so the size is 1 + 3 = 4, and A may be in the list twice.
    env.DoString("net.OnOpen = net.OnOpen + A net.OnOpen = net.OnOpen + B net.OnOpen = net.OnOpen + A");
    EXPECT_EQ(connection->OnOpen.size(), 4u);
    connection->Fire();
    EXPECT_EQ(Log(), "A,B,A");
    EXPECT_EQ(connection->opened, 1);

    env.DoString("log = {} net.OnOpen = net.OnOpen - A"); // the last A goes
    connection->Fire();
    EXPECT_EQ(Log(), "A,B");
    EXPECT_EQ(connection->opened, 2);

    // Snapshots are values: changing one does not touch the field until assigned.
    env.DoString("log = {} local s = net.OnOpen local t = s - B t() n = #net.OnOpen");
    // Only A is logged: t was made without B, while s and the field still contain it.
    EXPECT_EQ(Log(), "A");
    // The count is the C++ handler plus A and B; the subtraction into t did not shorten the field.
    EXPECT_EQ(env.Global().Get<int>("n"), 3);
    EXPECT_TRUE(connection->OnOpen.Remove(connection.get())); // C++ handlers keep their own key

    // Assigning a bare function replaces the whole list, so the size drops to 1; adding to it
    // needs the + form used above.
    env.DoString("net.OnOpen = B");
    EXPECT_EQ(connection->OnOpen.size(), 1u);
    env.DoString("net.OnOpen = nil");
    EXPECT_TRUE(connection->OnOpen.empty());
    // pcall returns false and then the message, and select(2, ...) keeps only the message.
    EXPECT_THAT(env.DoString("return select(2, pcall(function() return net.OnOpen + 1 end))")[0].AsString(),
                HasSubstr("function expected, got number"));
}

TEST_F(CallbackTest, HandlerArgumentsAndBytes) {
    env.DoString("net.OnMessage = net.OnMessage + function(name, body) got = name .. ':' .. #body .. ':' .. body end");
    connection->OnMessage.Invoke("Move", {'a', 0, 'b'});
    // "Move:3:" is 7 bytes and the body 3 more, hence the length of 10. The zero byte has to
    // arrive uncut.
    EXPECT_EQ(env.Global().Get<std::string>("got"), std::string("Move:3:a\0b", 10));
}

TEST_F(CallbackTest, ErrorsInCallbacksReachTheCppCaller) {
    env.DoString("net.OnApiGameInfo = function(json) local t = nil return t.field end", "@Story/LuaMain.lua.txt");
    try {
        connection->OnApiGameInfo("{}");
        FAIL();
    } catch (const LuaError& e) {
        EXPECT_THAT(e.what(), HasSubstr("Story/LuaMain.lua.txt:1: attempt to index a nil value"));
        EXPECT_THAT(e.traceback(), HasSubstr("stack traceback:"));
    }
    // C++ -> Lua -> C++ -> Lua: the inner error travels out whole.
    env.DoString("net.Combine = function(a, b) net.OnApiGameInfo('x') end");
    try {
        // Combine's Lua function calls the still failing OnApiGameInfo field, so the error passes
        // two C++ boundaries on its way to this catch.
        connection->Combine(1, 2);
        FAIL();
    } catch (const LuaError& e) {
        EXPECT_THAT(e.what(), HasSubstr("attempt to index a nil value"));
    }
    // A result of the wrong type is a LuaError too.
    env.DoString("net.Combine = function() return 'seven' end");
    // The callback itself succeeds; the error comes from converting 'seven' to the int that
    // Combine's signature promises.
    EXPECT_THROW(connection->Combine(1, 2), LuaError);
}

TEST_F(CallbackTest, CallbacksOutlivingTheirEnvironmentFailClearly) {
    env.DoString("net.OnApiGameInfo = function() end net.OnOpen = net.OnOpen + A");
    // The connection is still alive and holds callbacks into the disposed environment, which is
    // the state the rest of the test examines.
    env.Dispose();
    try {
        connection->OnApiGameInfo("{}");
        FAIL();
    } catch (const LuaError& e) {
        EXPECT_THAT(e.what(), HasSubstr("its LuaEnv was disposed"));
    }
    // A handler list logs the failing handler and goes on.
    std::vector<std::string> logged;
    // The id is kept because the handler captures the local vector by reference and has to be
    // removed before the test ends.
    int id = Engine::Debug::AddLogMessageHandler(
        [&](const std::string& m, const std::string&, Engine::LogType) { logged.push_back(m); });
    Engine::Debug::SetConsoleOutput(false);
    // Added after the Lua handler A, so opened reaches 1 only if the list continues past the
    // failure.
    connection->OnOpen.Add([&] { ++connection->opened; });
    EXPECT_NO_THROW(connection->Fire());
    Engine::Debug::RemoveLogMessageHandler(id);
    EXPECT_EQ(connection->opened, 1) << "the handler after the failing one still ran";
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_THAT(logged[0], HasSubstr("its LuaEnv was disposed"));
    connection->OnOpen.Clear();
}

TEST_F(CallbackTest, CppFunctionsHandedToLuaCanBeStoredBack) {
    // net.Native is a C++ std::function; Lua may pass it on to another field.
    env.DoString("net.OnApiGameInfo = net.Native");
    connection->OnApiGameInfo("ping"); // calls the C++ function through Lua
    // A bare std::function has no registered name, so the message calls it 'function'.
    EXPECT_THAT(env.DoString("return select(2, pcall(net.Native, {}))")[0].AsString(),
                HasSubstr("bad argument #1 to 'function' (string expected, got table)"));
}

TEST_F(CallbackTest, DisposingFromInsideLuaIsRefused) {
    // The environment is registered inside itself so that a script can try to close the very state
    // it runs in.
    Class<LuaEnv>(env, "Test.Env").Method("Dispose", &LuaEnv::Dispose).Method("IsRunning", &LuaEnv::IsRunning);
    env.Global().Set("self", &env);
    EXPECT_THAT(env.DoString("return select(2, pcall(self.Dispose, self))")[0].AsString(),
                HasSubstr("LuaEnv.Dispose called while Lua code is running"));
    // The refusal must leave the environment usable, as the next chunk confirms.
    EXPECT_FALSE(env.IsDisposed());
    EXPECT_TRUE(env.DoString("return self:IsRunning()")[0].AsBool()) << "the environment knows, no throw needed";
    // The flag holds only while a chunk runs: true when asked from inside Lua just above, false
    // again once the call has returned.
    EXPECT_FALSE(env.IsRunning());
}

TEST_F(CallbackTest, AnErrorThroughManyBoundaryCrossingsKeepsOneLocation) {
    // Relay calls the field, which is Deep, and Deep calls Relay again until depth reaches 60. The
    // error raised there then travels back through all of these C++ and Lua layers.
    env.DoString("depth = 0 "
                 "function Deep() depth = depth + 1 if depth < 60 then net:Relay() else error('too deep') end end "
                 "net.OnApiGameInfo = Deep",
                 "@Story/Deep.lua.txt");
    try {
        connection->Relay();
        FAIL();
    } catch (const LuaError& e) {
        const std::string message = e.what();
        EXPECT_THAT(message, HasSubstr("Story/Deep.lua.txt:1: too deep"));
        size_t prefixes = 0;
        // Counts the places where the script position occurs. Continuing from at + 1 moves past
        // the last match, and more than one match would mean that a crossing had added the
        // position again.
        for (size_t at = message.find("Deep.lua.txt:1:"); at != std::string::npos;
             at = message.find("Deep.lua.txt:1:", at + 1))
            ++prefixes;
        EXPECT_EQ(prefixes, 1u) << message.size() << " bytes: " << message.substr(0, 300);
        EXPECT_EQ(message.find("stack traceback"), std::string::npos) << "the traceback travels beside the message";
        EXPECT_THAT(e.traceback(), HasSubstr("stack traceback:"));
        // The search starts at 1 to skip a header at position 0, so a hit would be a second
        // traceback.
        EXPECT_EQ(e.traceback().find("stack traceback:", 1), std::string::npos) << "one traceback, the deepest";
        EXPECT_THAT(e.traceback(), HasSubstr("in function 'Deep'"));
    }
}
