// The logging core: VLog routes, Logger's switch, formats and colours.
#include "framework/core/Logger.h"
#include "framework/core/VLog.h"
#include "support/EngineFixture.h"

using namespace VFramework::Core;
using Engine::LogType;
using Parlor::Testing::LogCapture;

namespace Shapes {
// Having no ToString, it is logged by its type name, with a dot in place of the C++ scope:
// "Shapes.Opaque".
struct Opaque {};
} // namespace Shapes

namespace {

// Has a ToString, and that is the string form the logger takes, both for a lone object and for a
// format argument: Point{1, 2} gives "(1, 2)".
struct Point {
    int x, y;
    std::string ToString() const { return Engine::Format("({0}, {1})", x, y); }
};
class Logging : public ::testing::Test {
protected:
    // The switch and msg are static, so each test sets them afresh instead of inheriting what the
    // one before left.
    void SetUp() override {
        Engine::Debug::SetConsoleOutput(false);
        Logger::enableLog = true;
        Logger::msg.clear();
    }
    // Routes registered by a test capture its locals by reference, so none may stay behind for the
    // next test.
    void TearDown() override {
        VLog::ResetForTests();
        Logger::enableLog = true;
    }
    // Needs at least one captured line: back() on an empty vector is undefined.
    const Parlor::Testing::LogLine& Last() const { return log.lines.back(); }
    LogCapture log;
};

TEST_F(Logging, VLogSendsEachLineToEveryRouteInOrder) {
    VLog::Error("dropped"); // no route: nothing happens
    std::vector<std::string> seen;
    // An entry is route number, level as an integer, then text: "2:1b" is the second route getting
    // "b" at level 1, a warning.
    VLog::RegisterCallback(
        [&](ELogLevel l, const std::string& t) { seen.push_back("1:" + std::to_string(int(l)) + t); });
    // A null route is accepted and skipped: four lines to two real routes make the eight entries
    // expected below.
    VLog::RegisterCallback(nullptr);
    VLog::RegisterCallback(
        [&](ELogLevel l, const std::string& t) { seen.push_back("2:" + std::to_string(int(l)) + t); });
    VLog::Log("a");
    VLog::Warning("b");
    VLog::Error("c");
    VLog::Exception("d");
    EXPECT_EQ(seen, (std::vector<std::string>{"1:0a", "2:0a", "1:1b", "2:1b", "1:2c", "2:2c", "1:3d", "2:3d"}));
    EXPECT_TRUE(log.lines.empty()) << "VLog itself writes nothing to the engine log";
}

TEST_F(Logging, AThrowingRouteIsLoggedAndTheNextRouteStillGetsTheLine) {
    std::vector<std::string> seen;
    // The throwing route comes first, so the second one gets its lines only if the loop goes on
    // after the exception. Two lines are sent to show that the failing route stays registered: it
    // is logged twice.
    VLog::RegisterCallback([](ELogLevel, const std::string&) { throw std::runtime_error("route broke"); });
    VLog::RegisterCallback([&](ELogLevel, const std::string& t) { seen.push_back(t); });
    VLog::Warning("a");
    VLog::Log("b");
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(log.Count("route broke"), 2);
}

TEST_F(Logging, SingleMessagesGoToTheEngineLogAtTheirSeverity) {
    Logger::Log("info");
    EXPECT_EQ(Last().type, LogType::Log);
    EXPECT_EQ(Logger::msg, "info");
    Logger::LogWarning(std::string("warn"));
    EXPECT_EQ(Last().type, LogType::Warning);
    Logger::LogError(std::string_view("err"));
    EXPECT_EQ(Last().type, LogType::Error);
    EXPECT_EQ(Last().message, "err");

    // Any object by its string form.
    const std::pair<std::function<void()>, std::string> forms[] = {
        {[] { Logger::Log(42); }, "42"},
        {[] { Logger::Log(0.1f); }, "0.1"},
        {[] { Logger::Log(true); }, "True"},
        {[] {
             Logger::Log(Point{1, 2});
         },
         "(1, 2)"},
        {[] { Logger::Log(Shapes::Opaque{}); }, "Shapes.Opaque"},
        {[] { Logger::Log("中文"); }, "中文"},
    };
    // Each form must reach both the engine log and Logger::msg with the same text.
    for (auto& [call, text] : forms) {
        call();
        EXPECT_EQ(Last().message, text);
        EXPECT_EQ(Logger::msg, text);
    }
    // A null C string is refused with an exception, unlike the null object pointer in the format
    // test, which prints as nothing.
    const char* none = nullptr;
    EXPECT_THROW(Logger::Log(none), VFramework::FrameworkException);
}

TEST_F(Logging, FormatFormsNeedATextAndArguments) {
    Logger::Log("{0} only");
    EXPECT_EQ(Last().message, "{0} only") << "no arguments: written unchanged";
    // 2.25 is exact in binary, so this pins the rounding of halves: away from zero to 2.3, where
    // rounding to even would give 2.2.
    Logger::Log("{0} and {1:F1}", "x", 2.25);
    EXPECT_EQ(Last().message, "x and 2.3");
    Logger::LogWarning("{0}", Point{3, 4});
    EXPECT_EQ(Last().message, "(3, 4)");
    EXPECT_EQ(Last().type, LogType::Warning);
    Logger::LogError("{1}{0}", 1, 2);
    EXPECT_EQ(Last().message, "21");
    EXPECT_EQ(Last().type, LogType::Error);
    Engine::Object* nothing = nullptr;
    Logger::Log("[{0}]", nothing);
    EXPECT_EQ(Last().message, "[]") << "a null argument prints as nothing";
    Logger::Log("", 1, 2);
    EXPECT_EQ(Last().message, "") << "an empty text is not formatted";
    // The first argument is no text, so there is nothing to fill in and the extra 1 is ignored.
    Logger::Log(Point{5, 6}, 1);
    EXPECT_EQ(Last().message, "(5, 6)") << "a non-text format object is written by its string form";

    // A vector is spread over the placeholders, {0} taking 7 and {1} taking "y", rather than
    // counting as one argument.
    std::vector<Engine::FormatArg> args{Engine::FormatArg(7), Engine::FormatArg("y")};
    Logger::Log("{0}-{1}", args);
    EXPECT_EQ(Last().message, "7-y");
    // An empty vector counts as no arguments: the text stays as it is, and {0} does not raise a
    // FormatError.
    Logger::LogWarning("{0}", std::vector<Engine::FormatArg>{});
    EXPECT_EQ(Last().message, "{0}");
    // With one argument only index 0 exists, so {1} raises instead of being left in the text.
    EXPECT_THROW(Logger::Log("{1}", 1), Engine::FormatError);
}

TEST_F(Logging, ColouredLinesWrapTheTextInAColourTag) {
    Logger::Log("x", Color{1, 0, 0, 1});
    EXPECT_EQ(Last().message, "<color=#FF0000>x</color>");
    EXPECT_EQ(Last().type, LogType::Log);
    EXPECT_EQ(Logger::msg, "<color=#FF0000>x</color>");
    // 0.5 * 255 = 127.5 rounds up to 128, hex 80; 1.5 is clamped to FF and -1 to 00.
    Logger::Log(12, Color{0.5f, 1.5f, -1, 0});
    EXPECT_EQ(Last().message, "<color=#80FF00>12</color>") << "channels are rounded and clamped, alpha dropped";
    // 0.2, 0.4 and 0.6 of 255 are 51, 102 and 153, hex 33, 66 and 99. The result has no "#"; that
    // belongs to the colour tag.
    EXPECT_EQ(Logger::ToHexRGB(Color{0.2f, 0.4f, 0.6f, 1}), "336699");
}

TEST_F(Logging, TheSwitchSilencesEveryOperation) {
    // Gives msg a known value, so the last check can tell that the silenced calls left it alone
    // too.
    Logger::Log("before");
    Logger::enableLog = false;
    size_t lines = log.lines.size();
    Logger::Log("a");
    Logger::Log("{0}", 1);
    Logger::LogWarning("b");
    Logger::LogWarning("{0}", 1);
    Logger::LogError("c");
    Logger::LogError("{0}", 1);
    Logger::Log("d", Color{1, 0, 0, 1});
    Logger::Log("{0}", std::vector<Engine::FormatArg>{Engine::FormatArg(1)});
    EXPECT_EQ(log.lines.size(), lines);
    EXPECT_EQ(Logger::msg, "before");
}

} // namespace
