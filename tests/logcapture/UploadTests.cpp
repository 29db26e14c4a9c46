// The log upload against a real log server on 127.0.0.1: the multipart form
// byte by byte, failures, and the Q key's whole road.
#include "LogCaptureSupport.h"
#include "engine/core/Input.h"
#include "engine/web/peers/Peer.h"
#include "logcapture/LogFiles.h"
#include "logcapture/LogUpload.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <nlohmann/json.hpp>
#include <regex>

using namespace VFramework::LogCapture;
using Parlor::Testing::LogCaptureFixture;
using Parlor::Testing::Peer;
using Parlor::Testing::PeerScript;
namespace fs = std::filesystem;

namespace {

// Adds a running log server to the capture fixture. The server prints each request it has read as
// a line of JSON, so tests check what arrived rather than what the client meant to send. Tests
// assert a positive port before they rely on it.
class Upload : public LogCaptureFixture {
protected:
    // What the server read of the next request, or null when none came.
    nlohmann::json NextUpload(std::chrono::milliseconds wait = std::chrono::seconds(5)) {
        std::string line = peer.ReadLine(wait);
        // A timeout and a line of another kind both end here, so callers check for null before
        // they read fields.
        if (line.rfind("UPLOAD ", 0) != 0) return nullptr;
        // Skips the seven characters of "UPLOAD ", leaving the JSON.
        return nlohmann::json::parse(line.substr(7));
    }
    std::string Url(const std::string& path = "/fileServer/upload") const { return "http://" + peer.base() + path; }

    Peer peer{{PeerScript("logcapture", "upload_peer.py")}};
};

std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The loop variable is unsigned so that bytes from 0x80 up do not give a negative index. Byte
    // 0x0a becomes "0a", the lower-case form in which the server reports the file.
    for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
    return out;
}

// A port nothing listens on: bound, then let go.
int ClosedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port field is still zero, so the system picks a free port, and getsockname then tells
    // which one.
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

} // namespace

TEST_F(Upload, TheFileGoesAsOneMultipartPartNamedFile) {
    ASSERT_GT(peer.port(), 0);
    LoggerCatch* c = Create(false, true);
    // Over two 4096-byte blocks, every byte value, a line break at the end.
    const std::string bytes = Parlor::Testing::Pattern(9000) + "日志\r\n";
    // The file has to lie in the log folder, because UploadRequest refuses any other path.
    const fs::path file = logs() / "20260101-120000.txt";
    Write(file, bytes);
    // Taken on both sides of the call, so the time encoded in the boundary must fall between the
    // two readings.
    const int64_t before = LocalTicks();
    c->uploadAgain = false;
    c->UploadRequest(Url(), file.string());
    const int64_t after = LocalTicks();

    // UploadRequest has finished by now; this reads the server's account of the same request.
    nlohmann::json got = NextUpload();
    ASSERT_FALSE(got.is_null());
    const std::string boundary = got["boundary"];
    EXPECT_EQ(got["path"], "/fileServer/upload");
    EXPECT_EQ(got["content_type"], "multipart/form-data; boundary=" + boundary);
    EXPECT_TRUE(std::regex_match(boundary, std::regex("[1-9a-f][0-9a-f]*"))) << "lower-case hex, no leading zero";
    // The boundary is the tick count written in hex, so parsing it in base 16 gives the time back.
    const int64_t ticks = std::stoll(boundary, nullptr, 16);
    EXPECT_TRUE(ticks >= before && ticks <= after) << "local time in ticks since 0001-01-01";
    EXPECT_TRUE(got["starts"]);
    EXPECT_TRUE(got["ends"]) << "tail: CRLF -- boundary -- CRLF";
    EXPECT_EQ(got["head"], "--" + boundary +
                               "\r\nContent-Disposition: form-data; name=\"file\";filename=\"20260101-120000.txt\"\r\n"
                               "Content-Type:application/json\r\n\r\n");
    EXPECT_EQ(got["file"], Hex(bytes));
    // The length is rebuilt from head, file bytes and tail, then compared with both the declared
    // length and the number of bytes the server received.
    const size_t total =
        MultipartHead(boundary, file.filename()).size() + bytes.size() + MultipartTail(boundary).size();
    EXPECT_EQ(got["content_length"], total);
    EXPECT_EQ(got["body_length"], total);

    EXPECT_FALSE(fs::exists(file)) << "deleted once sent";
    EXPECT_TRUE(c->uploadAgain);
    EXPECT_FALSE(log.Contains("文件传输异常"));
}

TEST_F(Upload, AFailedUploadIsLoggedOnceTheFileDeletedAndTheKeyReArmed) {
    ASSERT_GT(peer.port(), 0);
    LoggerCatch* c = Create(false, true);
    // The first and last cases never reach the server, while the middle two do; the reads at the
    // end of the test count on that.
    const std::pair<std::string, std::string> cases[] = {
        {"refused", "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/fileServer/upload"},
        {"error status", Url("/status/500")},
        {"stalled server", Url("/stall")},
        {"not http", "file:///tmp/x"},
    };
    // Keeps the stalled case short: the request gives up after half a second.
    c->uploadTimeoutMs = 500;
    for (auto& [what, url] : cases) {
        SCOPED_TRACE(what);
        const fs::path file = logs() / (what + ".txt");
        Write(file, "lines\n");
        c->uploadAgain = false;
        // The log accumulates over the cases, so each one compares against its own starting count.
        int before = log.Count("文件传输异常： ");
        c->UploadRequest(url, file.string());
        EXPECT_EQ(log.Count("文件传输异常： ") - before, 1);
        EXPECT_EQ(log.lines.back().type, Engine::LogType::Log) << "information severity";
        EXPECT_FALSE(fs::exists(file));
        EXPECT_TRUE(c->uploadAgain);
        Step(2);
        EXPECT_EQ(log.Count("文件传输异常： ") - before, 1) << "no retry";
    }
    // Requests are read in the order they arrived, one per call, and each read waits briefly since
    // both should have been reported already.
    EXPECT_TRUE(NextUpload(std::chrono::milliseconds(200)).is_object()) << "the error status request arrived";
    EXPECT_TRUE(NextUpload(std::chrono::milliseconds(200)).is_object()) << "so did the stalled one";
}

TEST_F(Upload, TheQKeySendsEveryCapturedLineToTheConfiguredServer) {
    ASSERT_GT(peer.port(), 0);
    // Replaces the closed port set by the fixture, and must come before Create, after which
    // serverURl is already expected to hold the address.
    Engine::BuildSettings::Set("LogServerAddress", peer.base());
    LoggerCatch* c = Create(true, true);
    EXPECT_EQ(c->serverURl, "http://" + peer.base() + "/fileServer/upload");
    Engine::Debug::LogWarning("something odd");
    Step();
    Engine::Input::InjectKey("q", true);
    // This frame handles the key: it writes the upload file and leaves the upload due for the next
    // frame.
    Step();
    // Read now, because the next step sends the file and deletes it.
    const std::string sent = Read(c->tempPath);
    Engine::Input::InjectKey("q", false);
    Step();
    nlohmann::json got = NextUpload();
    ASSERT_FALSE(got.is_null());
    EXPECT_EQ(got["file"], Hex(sent));
    EXPECT_NE(sent.find("Warning：something odd"), std::string::npos);
    // The key's own line and the line about creating the file are both in it, so they were
    // captured before the contents were written.
    EXPECT_NE(sent.find("Log：2222222"), std::string::npos);
    EXPECT_NE(sent.find("Log：Create file = " + c->tempPath), std::string::npos);
    EXPECT_FALSE(fs::exists(c->tempPath));
    EXPECT_TRUE(fs::exists(c->logPath())) << "the local file stays";
    EXPECT_TRUE(c->uploadAgain);
    EXPECT_FALSE(log.Contains("文件传输异常"));
}
