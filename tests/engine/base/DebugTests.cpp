// The engine log: kinds, stack traces, the log-message event and its threading.
#include "engine/base/Debug.h"
#include "engine/base/FrameHooks.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Engine;

namespace {

// One call of the log-message handler. The thread is the one the handler ran on, which need not be
// the one that logged the line.
struct Seen {
    std::string message, stackTrace;
    LogType type;
    std::thread::id thread;
};

// Makes the test's own thread the main one and records each line raised to the handler in seen.
class DebugLog : public ::testing::Test {
protected:
    std::vector<Seen> seen;
    // The handler's registration, kept so that a test can remove it again.
    int id = 0;
    void SetUp() override {
        Debug::SetConsoleOutput(false);
        Debug::SetMainThread();
        id = Debug::AddLogMessageHandler([this](const std::string& m, const std::string& st, LogType t) {
            seen.push_back({m, st, t, std::this_thread::get_id()});
        });
    }
    // The handler captures this fixture, so the log must not keep it after the test.
    void TearDown() override { Debug::Reset(); }
};

} // namespace

TEST_F(DebugLog, KindsCarryStackTracesWhereTheyMatter) {
    Debug::Log("info");
    Debug::LogWarning("warn");
    Debug::LogError("err");
    Debug::LogAssertion("assert");
    Debug::LogException(std::runtime_error("bad"));
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].type, LogType::Log);
    EXPECT_TRUE(seen[0].stackTrace.empty());
    EXPECT_TRUE(seen[1].stackTrace.empty());
    // Errors, assertions and exceptions carry a stack trace; plain lines and warnings leave it
    // empty.
    for (int i : {2, 3, 4}) EXPECT_FALSE(seen[size_t(i)].stackTrace.empty()) << seen[size_t(i)].message;
    EXPECT_EQ(seen[4].type, LogType::Exception);
    // An exception's line is its type name, a colon and its what() text.
    EXPECT_EQ(seen[4].message, "std::runtime_error: bad");
    EXPECT_STREQ(LogTypeName(LogType::Assert), "Assert");
    EXPECT_EQ(int(LogType::Exception), 4);
}

TEST_F(DebugLog, LinesFromOtherThreadsAreRaisedOnTheMainThread) {
    std::thread worker([] { Debug::LogError("from worker"); });
    // Joined first, so the line has surely been logged when seen is found empty: it waits in a
    // queue until DeliverQueued runs on the main thread.
    worker.join();
    EXPECT_TRUE(seen.empty());
    Debug::DeliverQueued();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, "from worker");
    EXPECT_EQ(seen[0].thread, std::this_thread::get_id());
}

TEST_F(DebugLog, AHandlerThatLogsSeesItsLineAfterTheCurrentOne) {
    std::vector<std::string> order;
    Debug::AddLogMessageHandler([&](const std::string& m, const std::string&, LogType) {
        order.push_back(m);
        // This call comes from inside a handler. The nested line is held back until the current
        // one has been delivered, so order gets "first" and then "nested".
        if (m == "first") Debug::Log("nested");
    });
    Debug::Log("first");
    EXPECT_EQ(order, (std::vector<std::string>{"first", "nested"}));
    ASSERT_EQ(seen.size(), 2u) << "every handler sees both lines";
    // Removes only the fixture's handler; the one added in this test stays, so seen stops at two
    // lines.
    Debug::RemoveLogMessageHandler(id);
    Debug::Log("after removal");
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(DebugLog, FrameHooksRunInOrderAndSurviveRemovalWhileRunning) {
    std::vector<int> ran;
    int second = 0;
    // The hook captures second by reference, because the id is only known after the next Add. It
    // is read when the hook runs, by which time it is set.
    FrameHooks::Add(FramePhase::Events, [&] {
        ran.push_back(1);
        FrameHooks::Remove(second);
    });
    second = FrameHooks::Add(FramePhase::Events, [&] { ran.push_back(2); });
    // The exception must not leave Run; it turns up in the log as an Exception line instead.
    FrameHooks::Add(FramePhase::Events, [&] { throw std::runtime_error("hook failed"); });
    FrameHooks::Add(FramePhase::Render, [&] { ran.push_back(3); });
    // Only the Events phase is run, so the Render hook never adds its 3.
    FrameHooks::Run(FramePhase::Events);
    EXPECT_EQ(ran, std::vector<int>{1}) << "a hook removed by an earlier one does not run";
    EXPECT_EQ(seen.back().type, LogType::Exception);
    // The hooks hold references to this test's locals, so they must be gone before it returns.
    FrameHooks::Clear();
}

// The console route sees each line with its origin and keeps what it takes
// off the console; a route that logs or throws still leaves the line shown.
TEST_F(DebugLog, AConsoleRouteDecidesWhatTheConsoleShows) {
    Debug::SetConsoleOutput(true);
    std::vector<std::string> routed;
    Debug::SetConsoleRoute([&](LogType type, LogOrigin origin, std::string_view line) {
        routed.push_back(std::string(line) + (origin == LogOrigin::Script ? " (script)" : ""));
        if (line == "logs") Debug::Log("logged by the route");
        if (line == "throws") throw std::runtime_error("route failed");
        // True lets the line through to the console. Script lines and anything above a plain Log
        // pass, while "framework", "logs" and "worker" are kept off it.
        return origin == LogOrigin::Script || type != LogType::Log;
    });
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Debug::Log("framework");
    Debug::Write(LogType::Log, "story", {}, LogOrigin::Script);
    Debug::LogWarning("warned");
    Debug::Log("logs");
    Debug::Log("throws");
    // The route is called for this line without any DeliverQueued, unlike the log-message event;
    // the join comes before routed is read.
    std::thread worker([] { Debug::Log("worker"); });
    worker.join();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // The route refers to the local routed, so it is taken out before the test ends.
    Debug::SetConsoleRoute({});
    Debug::SetConsoleOutput(false);
    EXPECT_EQ(out, "story\nlogged by the route\nthrows\n");
    EXPECT_EQ(err, "[Warning] warned\n[Exception] console route threw: route failed\n");
    // The line logged by the route itself is not in this list: it goes to the console without
    // passing through the route again, which would otherwise invite endless recursion.
    EXPECT_EQ(routed, (std::vector<std::string>{"framework", "story (script)", "warned", "logs", "throws", "worker"}));
    EXPECT_EQ(seen.size(), 6u) << "the log-message event sees every line whatever the console shows";
}
