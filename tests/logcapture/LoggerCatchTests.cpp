// Log capture: line formats, the local file, the switches, the upload file
// and its hold-back, the script-facing path check, the helpers' formats.
#include "LogCaptureSupport.h"
#include "engine/core/Application.h"
#include "engine/core/BuildSettings.h"
#include "engine/core/Input.h"
#include "engine/core/SystemInfo.h"
#include "framework/core/FrameworkException.h"
#include "logcapture/CSClientLogs.h"
#include "logcapture/LogFiles.h"
#include "net/NetworkManager.h"

#include <regex>

using namespace VFramework::LogCapture;
using Engine::Debug;
using Engine::LogType;
using Parlor::Testing::LogCaptureFixture;
namespace fs = std::filesystem;

namespace {

using Capture = LogCaptureFixture;

// The first captured line that holds `text`, or "".
std::string LineWith(const std::vector<std::string>& lines, const std::string& text) {
    // The first match wins, so callers search for text that is distinct among the lines logged so
    // far. With no match the result is "", which tests compare against to show that a line was not
    // captured.
    for (auto& l : lines)
        if (l.find(text) != std::string::npos) return l;
    return {};
}

// The trailing space belongs to the stamp, so patterns continue directly with the line's kind. The
// hour part checks shape rather than range: it would also accept 29.
const std::string kStamp = "[0-2][0-9]:[0-5][0-9]:[0-5][0-9] ";

} // namespace

// Lines are looked up straight after each write, with no frame stepped, so this covers what the
// log callback does by itself. Having no local file also means that nothing drains logList.
TEST_F(Capture, EachKindOfLineHasItsFormatAndWarningsAndErrorsAreKeptApart) {
    LoggerCatch* c = Create(false, true);
    struct Case {
        LogType type;
        std::string message, stackTrace, pattern;
        // Set when the line must also land in errorLogList; the other two lists receive every
        // kind.
        bool inErrorList;
    };
    // Each pattern is matched against the whole entry after the time stamp. The braces in the
    // first message must come out as written, so message text is not treated as a format string.
    // The Exception case ends without a line break, which shows that a given stack trace is
    // appended as it is.
    const Case cases[] = {
        {LogType::Log, "hello {0}", "", "Log：hello \\{0\\}\n", false},
        // No stack trace given: the current one follows, then one more line break.
        {LogType::Warning, "careful", "", "Warning：careful\n(.+\n)+\n", true},
        {LogType::Error, "bad", "at Story.Run\n", "Error：bad\nat Story\\.Run\n", true},
        {LogType::Exception, "boom", "at x", "Exception：boom\nat x", true},
        {LogType::Assert, "false", "at y\n", "Assert：false\nat y\n", true},
    };
    for (const Case& k : cases) {
        Debug::Write(k.type, k.message, k.stackTrace);
        // The full-width colon stands between the kind and the message, so searching with it finds
        // the entry whose message starts there, not one that has the word elsewhere.
        std::string line = LineWith(c->logList, "：" + k.message);
        EXPECT_TRUE(std::regex_match(line, std::regex(kStamp + k.pattern))) << line;
        EXPECT_EQ(LineWith(c->logListForSever, "：" + k.message), line);
        // For the Log case the error list yields "", which differs from the line, so the
        // comparison is false as inErrorList expects.
        EXPECT_EQ(LineWith(c->errorLogList, "：" + k.message) == line, k.inErrorList) << k.message;
    }
    // Four of the five cases are kept as errors. The exact count also shows that creating the
    // module adds nothing to this list.
    EXPECT_EQ(c->errorLogList.size(), 4u);
    EXPECT_TRUE(c->logPath().empty()) << "no local file asked for";
}

TEST_F(Capture, TheLocalFileStartsWithTheSystemLineAndGetsEachFramesLines) {
    LoggerCatch* c = Create(true, true);
    // Asserted rather than expected, because the next line indexes the first entry.
    ASSERT_EQ(LogFiles().size(), 1u);
    fs::path file = LogFiles()[0];
    EXPECT_EQ(c->logPath(), (temp / "persistent" / "Logs" / file.filename()).string());
    EXPECT_TRUE(std::regex_match(file.filename().string(), std::regex("[0-9]{8}-[0-9]{6}\\.txt")));
    EXPECT_TRUE(log.Contains("GetLogPath ==> path: $" + c->logPath()));
    EXPECT_TRUE(log.Contains("Create file = " + c->logPath()));
    EXPECT_EQ(Read(file), "") << "lines reach the file in the frame tick";

    Debug::Log("first frame line");
    Step();
    // The frame tick moves the lines to the file and empties logList. logListForSever keeps them,
    // which is why the expected text below is taken from there.
    EXPECT_TRUE(c->logList.empty());
    std::string text = Read(file);
    EXPECT_NE(text.find("Log：日志记录开始时间: "), std::string::npos);
    EXPECT_NE(text.find(", 版本: " + Engine::Application::version() + ".\n"), std::string::npos);
    using Engine::SystemInfo;
    // The device name and the zero memory size are what the engine reports here without a real
    // graphics device; the other values are read from the same SystemInfo calls at run time.
    const std::string facts =
        SystemInfo::operatingSystem() + " " + SystemInfo::processorType() + " " +
        std::to_string(SystemInfo::processorCount()) + " 存储容量:" + std::to_string(SystemInfo::systemMemorySize()) +
        " 图形设备: Null Device 供应商: " + SystemInfo::graphicsDeviceVendor() + " 存储容量: 0 NULL\n";
    // Searching with the leading ".\n" pins the system facts to the line right after the version.
    EXPECT_NE(text.find(".\n" + facts), std::string::npos) << text;
    std::string line = LineWith(c->logListForSever, "first frame line");
    // The entry already ends in a line break and the writer adds another, so "Log：first frame
    // line\n" is followed by an empty line in the file.
    EXPECT_NE(text.find(line + "\n"), std::string::npos) << "one entry per line: its own break, then one";

    Debug::Log("second frame line");
    Step();
    // Comparing the whole file shows that the second tick appends: the earlier bytes stay, and
    // only the new entry is added.
    EXPECT_EQ(text + LineWith(c->logListForSever, "second frame line") + "\n", Read(file));
}

TEST_F(Capture, ADeletedLocalFileIsReportedEveryFrameAndTheLinesWait) {
    LoggerCatch* c = Create(true, true);
    // This frame writes out the lines logged at creation, so the file is in ordinary use before it
    // is removed.
    Step();
    fs::remove(c->logPath());
    Debug::Log("kept for later");
    Step(3);
    // Three frames give three reports, one for each tick that finds the file gone.
    EXPECT_EQ(log.Count("not Exists File = " + c->logPath() + " ！"), 3);
    EXPECT_FALSE(fs::exists(c->logPath())) << "not made again";
    EXPECT_NE(LineWith(c->logList, "kept for later"), "");
}

TEST_F(Capture, TheSwitchesDecideWhatIsCapturedAndWritten) {
    struct Case {
        bool local, capture;
        // Files expected from the switches alone; the Q key's upload file is added at the check.
        size_t files;
        bool captured;
    };
    // Capture off: no file whatever the local switch says, and the Q key makes none.
    for (Case k : {Case{true, false, 0, false}, Case{false, true, 0, true}}) {
        SCOPED_TRACE(std::to_string(k.local) + std::to_string(k.capture));
        LoggerCatch* c = Create(k.local, k.capture);
        Debug::Log("a line");
        // Fed before the step so that the coming frame sees the key go down.
        Engine::Input::InjectKey("q", true);
        Step();
        // Worked through: {true, false} expects 0 + 0 files, and {false, true} expects 0 + 1, the
        // one being the upload file.
        EXPECT_EQ(LogFiles().size(), k.files + (k.capture ? 1 : 0)) << "the Q key's upload file, when capturing";
        Engine::Input::InjectKey("q", false);
        EXPECT_EQ(!c->logList.empty(), k.captured) << "without a local file the lines stay listed";
        EXPECT_EQ(!LineWith(c->logListForSever, "a line").empty(), k.captured);
        // The next case creates the module with other switches and counts files from zero, so both
        // the module host and the folder are cleared here.
        VFramework::Core::VGEngine::ResetForTests();
        fs::remove_all(logs());
    }
}

TEST_F(Capture, TheCreateParameterMustBeGiven) {
    EXPECT_THROW(
        try { Create(true, true)->OnCreate(std::any()); } catch (const VFramework::FrameworkException& e) {
            // The message is checked inside the handler and the exception thrown on, since
            // EXPECT_THROW passes only if it escapes the statement.
            EXPECT_STREQ(e.what(), "LoggerCatch create param is invalid.");
            throw;
        },
        VFramework::FrameworkException);
    // An any that holds the wrong type is refused just like an empty one. Instance() is used after
    // the statement above has created the module.
    EXPECT_THROW(LoggerCatch::Instance()->OnCreate(std::string("yes")), VFramework::FrameworkException);
}

// canUpload marks an upload as due. While it is set, a further UploadStreaming call keeps the file
// already written and leaves tempPath alone. No frame runs after the calls, so the file is still
// there to read.
TEST_F(Capture, TwoUploadStreamingCallsWriteOneUploadFileOfEveryLine) {
    LoggerCatch* c = Create(true, true);
    Debug::LogWarning("before the upload");
    Step();
    c->UploadStreaming();
    std::string uploadFile = c->tempPath;
    c->UploadStreaming();
    EXPECT_EQ(c->tempPath, uploadFile);
    EXPECT_TRUE(c->canUpload);
    ASSERT_EQ(LogFiles().size(), 2u) << "the local file and one upload file";
    // File names carry a time down to the second, so two files made in quick succession need
    // distinct names.
    EXPECT_NE(uploadFile, c->logPath()) << "same second, yet the local file is not overwritten";
    // The upload file is built from logListForSever, so it also holds lines that the frame tick
    // has already moved out of logList.
    EXPECT_EQ(Read(uploadFile), Joined(c->logListForSever));
    EXPECT_NE(Read(uploadFile).find("Warning：before the upload"), std::string::npos);
    // One comes from creation and one from the first UploadStreaming call; the second call adds
    // none.
    EXPECT_EQ(log.Count("日志记录开始时间"), 2) << "the system line is logged again";
}

TEST_F(Capture, AnUploadFileHeldByAWriterWaitsUntilItIsFree) {
    LoggerCatch* c = Create(false, true);
    c->UploadStreaming();
    {
        FileLock writer(c->tempPath);
        // Without the lock actually held, the quiet frames below would prove nothing.
        ASSERT_TRUE(writer.locked());
        // Each of these ticks finds the file held, so the upload stays due and its marker line is
        // not logged.
        Step(3);
        EXPECT_FALSE(log.Contains("1111111111"));
        EXPECT_TRUE(c->canUpload);
        EXPECT_TRUE(fs::exists(c->tempPath));
    }
    // The lock ended with the block above, so this tick uploads. The fixture's address refuses the
    // connection, yet the file is deleted and the due flag cleared all the same.
    Step();
    EXPECT_EQ(log.Count("1111111111"), 1);
    EXPECT_FALSE(c->canUpload);
    EXPECT_FALSE(fs::exists(c->tempPath));
}

TEST_F(Capture, TheQKeyStartsOneUploadUntilTheLastOneEnded) {
    LoggerCatch* c = Create(false, true);
    Engine::Input::InjectKey("q", true);
    Step();
    EXPECT_EQ(log.Count("2222222"), 1);
    // uploadAgain is the key's arming flag: the press clears it, and the end of an upload sets it
    // again.
    EXPECT_FALSE(c->uploadAgain);
    EXPECT_TRUE(c->canUpload);
    Engine::Input::InjectKey("q", false);
    Engine::Input::InjectKey("q", true); // down again while the upload is due: the upload goes first
    // Within this tick the due upload runs first and re-arms the key, and only then is the key
    // looked at. In the opposite order the second press would be ignored and the count below would
    // stay at 1.
    Step();
    EXPECT_EQ(log.Count("1111111111"), 1);
    EXPECT_EQ(log.Count("2222222"), 2) << "the upload ended in step 1, so the key arms the next";
    EXPECT_EQ(log.Count("文件传输异常： "), 1);
}

TEST_F(Capture, ScriptsMayUploadOnlyFilesOfTheLogFolder) {
    LoggerCatch* c = Create(false, true);
    const fs::path outside = temp / "persistent" / "secret.txt";
    Write(outside, "not a log");
    // The second path begins with the log folder's own text but leaves it through "..", so
    // comparing prefixes would not be enough to refuse it. The empty path must be refused as well.
    for (const std::string& path :
         {outside.string(), (logs() / ".." / "secret.txt").string(), std::string("/etc/hostname"), std::string()}) {
        // Cleared first so that the check below shows the refusal itself re-arms the key.
        c->uploadAgain = false;
        c->UploadRequest("http://127.0.0.1:1/fileServer/upload", path);
        EXPECT_TRUE(log.Contains("UploadRequest refused: " + path + " is not a file of the log folder")) << path;
        EXPECT_TRUE(c->uploadAgain);
    }
    EXPECT_EQ(Read(outside), "not a log") << "neither sent nor deleted";
    EXPECT_FALSE(log.Contains("文件传输异常"));
}

TEST_F(Capture, TheErrorListDrainsOnlyWhileTheGameServerConnectionIsOpen) {
    LoggerCatch* c = Create(false, true);
    Debug::LogError("kept");
    Step();
    // The frame just stepped ran with the connection closed and left the error in place.
    EXPECT_EQ(c->errorLogList.size(), 1u);
    // The flag is set directly, so no server is needed.
    VFramework::Network::NetworkManager::IsOpen = true;
    Step();
    EXPECT_TRUE(c->errorLogList.empty());
    EXPECT_FALSE(c->logList.empty()) << "only the error list drains";
}

TEST_F(Capture, ReleaseEmptiesTheListsAndKeepsCapturingIntoTheSameFile) {
    LoggerCatch* c = Create(true, true);
    Debug::LogError("old game");
    // No frame has run since the error was logged, so Release itself must write the pending lines
    // before it clears the lists.
    c->Release();
    EXPECT_TRUE(c->logList.empty() && c->logListForSever.empty() && c->errorLogList.empty());
    EXPECT_NE(Read(c->logPath()).find("Error：old game"), std::string::npos) << "written before the lists empty";
    Debug::Log("new game");
    Step();
    EXPECT_EQ(LogFiles().size(), 1u);
    EXPECT_NE(Read(c->logPath()).find("Log：new game"), std::string::npos);
    c->UploadStreaming();
    // Upload files are built from logListForSever, which Release emptied, while the local file
    // still holds both games' lines.
    EXPECT_EQ(Read(c->tempPath).find("old game"), std::string::npos) << "the next upload holds the new game only";
}

TEST_F(Capture, LogFoldersByPlatform) {
    const std::string data = Engine::Application::dataPath(), persistent = Engine::Application::persistentDataPath();
    // Desktop editors and the Windows player log beside the data folder, phones directly in the
    // persistent folder, and Linux in its Logs subfolder. OSXPlayer has no log folder, so its path
    // is empty.
    const std::pair<const char*, std::string> cases[] = {
        {"OSXEditor", data + "/../Console/n.txt"},   {"WindowsPlayer", data + "/../Logs/n.txt"},
        {"WindowsEditor", data + "/../Logs/n.txt"},  {"Android", persistent + "/n.txt"},
        {"IPhonePlayer", persistent + "/n.txt"},     {"LinuxPlayer", persistent + "/Logs/n.txt"},
        {"LinuxEditor", persistent + "/Logs/n.txt"}, {"OSXPlayer", ""},
    };
    for (auto& [name, expected] : cases) {
        Engine::RuntimePlatform p{};
        ASSERT_TRUE(Engine::ParsePlatform(name, p));
        Engine::Application::SetPlatform(p);
        EXPECT_EQ(LoggerCatch::GetLogPath("n"), expected) << name;
        EXPECT_TRUE(log.Contains("GetLogPath ==> path: $" + expected));
    }
}

TEST(LogCaptureFormats, ClientLogRecordsWriteLineBreaksAsDashes) {
    // Each line break becomes eight dashes, and carriage returns directly before it go with it:
    // "\r\r\n" gives eight dashes, "\n\n" gives sixteen. Quotes, backslashes and braces pass
    // through unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"a\nb", "a--------b"},
        {"a\r\nb\r\r\nc", "a--------b--------c"},
        {"\n\n", "----------------"},
        {"a\rb\r", "a\rb\r"}, // a carriage return alone is no line break
        {"say \"hi\" \\ {}", "say \"hi\" \\ {}"},
    };
    for (auto& [text, json] : cases) EXPECT_EQ(CSClientLogs{text}.ToDataJsonStr(), "{\"logStr\": \"" + json + "\"}");
}

TEST_F(Capture, LogPBWritesTheBytesAsUpperCaseHexPairs) {
    LoggerCatch* c = Create(false, true);
    c->LogPB({0x0a, 0xff, 0x00});
    c->LogPB({});
    EXPECT_TRUE(log.Contains("LogPB:0A-FF-00"));
    // The last line is compared exactly, because searching for "LogPB:" would also match the
    // earlier, longer line.
    EXPECT_EQ(log.lines.back().message, "LogPB:");
}
