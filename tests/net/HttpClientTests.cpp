/*
 * Posts JSON to a local HTTP peer and checks two results of a request: the code passed to the
 * callback, and the summary line in the engine log. A post returns before its answer is there, so
 * the helper pumps the web client until the callback has set a code. The logger switch and the
 * timeout setting are static, so the tests that change them put them back.
 */
#include "engine/core/BuildSettings.h"
#include "framework/core/Logger.h"
#include "net/HttpClient.h"
#include "net/NetTestSupport.h"

#include <gtest/gtest.h>

using namespace VFramework::Network;
using Parlor::Testing::NetLog;
using Parlor::Testing::Peer;
using Parlor::Testing::PeerScript;
using Parlor::Testing::PumpFor;
using Parlor::Testing::PumpUntil;

namespace {

class HttpClientTest : public ::testing::Test {
protected:
    void TearDown() override { Engine::Web::Shutdown(); }
    std::string Url(const std::string& path) const { return "http://" + http.base() + path; }
    int PostAndWait(const std::string& url, const std::string& json) {
        // -1 means no answer yet; if the wait fails it is returned, and the caller's comparison
        // fails too.
        int code = -1;
        client.Post(url, json, [&](int c) { code = c; });
        EXPECT_TRUE(PumpUntil([&] { return code != -1; }));
        return code;
    }

    NetLog log;
    HttpClient client;
    Peer http{{PeerScript("engine/web", "http_peer.py")}};
};

TEST_F(HttpClientTest, StatusCodesReachTheCallbackAsIs) {
    ASSERT_GT(http.port(), 0);
    EXPECT_EQ(PostAndWait(Url("/status/200"), "{}"), 200);
    EXPECT_TRUE(
        log.EngineHas("originalRequest.State Finished, response.StatusCode:200, response: OK , data:status 200"));
    EXPECT_EQ(PostAndWait(Url("/status/500"), "{}"), 500);
    EXPECT_TRUE(log.EngineHas("response.StatusCode:500, response: Internal Server Error , data:status 500"));
}

TEST_F(HttpClientTest, NoResponseIs404WithEmptyFields) {
    // Nothing is expected to listen on port 1. The client itself supplies the 404, and the empty
    // log fields tell it from a 404 sent by a server.
    EXPECT_EQ(PostAndWait("http://127.0.0.1:1/x", "{}"), 404);
    EXPECT_TRUE(log.EngineHas("originalRequest.State Error, response.StatusCode:, response:  , data:"));
}

TEST_F(HttpClientTest, AServerThatNeverAnswersEndsAs404AfterTheTimeOutSetting) {
    EXPECT_EQ(HttpClient::PostTimeoutMs(), 30000);
    Engine::BuildSettings::Set(HttpClient::kPostTimeoutSetting, "300");
    EXPECT_EQ(PostAndWait(Url("/slow/60000"), "{}"), 404);
    EXPECT_TRUE(log.EngineHas("response.StatusCode:, response:  , data:"));
    // -5 goes back to 30000, not to the 300 set before.
    Engine::BuildSettings::Set(HttpClient::kPostTimeoutSetting, "-5");
    EXPECT_EQ(HttpClient::PostTimeoutMs(), 30000) << "a useless value keeps the default";
    Engine::BuildSettings::Reset();
}

TEST_F(HttpClientTest, BodyArrivesByteForByteWithTheJsonHeader) {
    std::string json = "{\"名\":\"a b&c=d\",\"n\":[1,2]}";
    std::string hex;
    // Unsigned, because UTF-8 bytes above 0x7F may be negative as char and would index outside the
    // digits. 0xE5 becomes e5.
    for (unsigned char c : json) {
        static const char* digits = "0123456789abcdef";
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    EXPECT_EQ(PostAndWait(Url("/inspect"), json), 200);
    EXPECT_TRUE(log.EngineHas("data:application/json; charset=UTF-8|close|" + hex));
}

TEST_F(HttpClientTest, EmptyCallbackStillSendsAndLogs) {
    client.Post(Url("/status/201"), "{}", {});
    ASSERT_TRUE(PumpUntil([&] { return log.EngineHas("response.StatusCode:201"); }));
    // A malformed address or an ftp one throws from Post itself and does not come back as a 404.
    EXPECT_THROW(client.Post("not a url", "{}", {}), std::invalid_argument);
    EXPECT_THROW(client.Post("ftp://h/x", "{}", {}), std::invalid_argument);
}

TEST_F(HttpClientTest, DisabledLoggerStillReportsTheCode) {
    VFramework::Core::Logger::enableLog = false;
    EXPECT_EQ(PostAndWait(Url("/status/200"), "{}"), 200);
    VFramework::Core::Logger::enableLog = true;
    EXPECT_FALSE(log.EngineHas("originalRequest.State"));
}

} // namespace
