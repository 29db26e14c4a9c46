/*
 * Exercises the HTTP client against a local Python peer, over real sockets. A test creates a
 * request, sends it and polls until its callback has run, then reads the state, response or file.
 * Callbacks come out of polling, so nothing completes unless the test pumps. A request's state
 * tells how the transfer ended, while the HTTP status is judged separately through IsHttpError.
 * The last test needs no peer, as it covers arguments that are refused up front.
 */
#include "engine/web/Web.h"
#include "engine/web/peers/Peer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace Engine::Web;
using Parlor::Testing::Pattern;
using Parlor::Testing::Peer;
using Parlor::Testing::PeerScript;
using Parlor::Testing::PumpFor;
using Parlor::Testing::PumpUntil;
using Parlor::Testing::ReadFile;

namespace {

class HttpRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        dir = std::filesystem::temp_directory_path() / ("parlor-web-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        // The client stops before the folder goes, so no download is left writing into it.
        Shutdown();
        std::filesystem::remove_all(dir);
    }
    std::string Url(const std::string& path) const { return "http://" + http.base() + path; }
    // Sends and polls to completion; returns the number of callback runs.
    int Run(const std::shared_ptr<HttpRequest>& r, int* calls) {
        r->Send();
        EXPECT_TRUE(PumpUntil([&] { return *calls > 0; }));
        // Polls a little longer after the first callback, so that a second one would show in the
        // count. The caller's counter must be 0 on entry, or the wait above ends at once.
        PumpFor(std::chrono::milliseconds(20));
        return *calls;
    }

    // GoogleTest builds a new fixture for each test, so each one gets a peer process of its own.
    Peer http{{PeerScript("engine/web", "http_peer.py")}};
    std::filesystem::path dir;
};

TEST_F(HttpRequestTest, PostCarriesMethodHeadersAndRawBody) {
    // The port stays 0 when the peer did not start or did not report in time.
    ASSERT_GT(http.port(), 0);
    int calls = 0;
    auto r = HttpRequest::Create("POST", Url("/echo"), [&](HttpRequest&) { ++calls; });
    // Non-ASCII text, a newline and control bytes: the body must come back byte for byte, with no
    // text conversion.
    std::string body = "{\"名字\":\"x\",\"n\":1}\n\x01\x02";
    r->SetHeader("Content-Type", "application/json; charset=UTF-8");
    r->SetBody(body);
    r->SetKeepAlive(false);
    EXPECT_EQ(Run(r, &calls), 1);
    EXPECT_EQ(r->State(), HttpState::Finished);
    ASSERT_TRUE(r->HasResponse());
    EXPECT_EQ(r->response().statusCode, 200);
    EXPECT_EQ(r->response().statusMessage, "OK");
    EXPECT_EQ(r->response().body, body);
    EXPECT_EQ(r->response().Header("x-got-content-type"), "application/json; charset=UTF-8");
    // The peer echoes what it was sent, so this shows that SetKeepAlive(false) reached the wire.
    // The names are asked for in lower case above and mixed case here, and both must be found.
    EXPECT_EQ(r->response().Header("X-Got-Connection"), "close");
    EXPECT_FALSE(r->IsNetworkError());
    EXPECT_FALSE(r->IsHttpError());
}

TEST_F(HttpRequestTest, OtherMethodsAndErrorStatusesFinishWithTheirResponse) {
    int calls = 0;
    auto put = HttpRequest::Create("PUT", Url("/echo"), [&](HttpRequest&) { ++calls; });
    put->SetBody("abc");
    Run(put, &calls);
    EXPECT_EQ(put->response().Header("X-Got-Method"), "PUT");
    EXPECT_EQ(put->response().body, "abc");

    // Back to 0, since Run waits for the counter to rise above it and a leftover 1 would end the
    // wait before the response.
    calls = 0;
    auto r = HttpRequest::Create("POST", Url("/status/500"), [&](HttpRequest&) { ++calls; });
    Run(r, &calls);
    // A 500 is still a complete exchange, so the state is Finished; only IsHttpError tells it from
    // a success.
    EXPECT_EQ(r->State(), HttpState::Finished);
    EXPECT_EQ(r->response().statusCode, 500);
    EXPECT_EQ(r->response().statusMessage, "Internal Server Error");
    EXPECT_EQ(r->response().body, "status 500");
    EXPECT_TRUE(r->IsHttpError());
}

TEST_F(HttpRequestTest, UnreachablePortIsAnErrorWithoutResponse) {
    int calls = 0;
    // Nothing is expected to listen on port 1, so the connect fails without any response.
    auto r = HttpRequest::Create("GET", "http://127.0.0.1:1/x", [&](HttpRequest&) { ++calls; });
    EXPECT_EQ(Run(r, &calls), 1);
    EXPECT_EQ(r->State(), HttpState::Error);
    EXPECT_FALSE(r->HasResponse());
    EXPECT_FALSE(r->error().empty());
    EXPECT_TRUE(r->IsNetworkError());
}

TEST_F(HttpRequestTest, TotalTimeoutEndsASlowRequest) {
    int calls = 0;
    auto r = HttpRequest::Create("GET", Url("/slow/3000"), [&](HttpRequest&) { ++calls; });
    // Connecting may take 5 s but the whole request only 300 ms, far less than the 3000 ms the
    // peer waits, so the total limit is the one that ends it.
    r->SetTimeouts(std::chrono::seconds(5), std::chrono::milliseconds(300));
    Run(r, &calls);
    EXPECT_EQ(r->State(), HttpState::TimedOut);
}

TEST_F(HttpRequestTest, ATimeOutOnAReusedConnectionIsNotAConnectionTimeOut) {
    int calls = 0;
    auto first = HttpRequest::Create("GET", Url("/status/200"), [&](HttpRequest&) { ++calls; });
    Run(first, &calls);
    calls = 0;
    // Kept alive: the second request connects no more, so its connect time reads zero.
    auto r = HttpRequest::Create("GET", Url("/slow/3000"), [&](HttpRequest&) { ++calls; });
    r->SetTimeouts(std::chrono::seconds(5), std::chrono::milliseconds(300));
    Run(r, &calls);
    // ConnectionTimedOut is a state of its own; a zero connect time must not be taken for a
    // connect that never finished.
    EXPECT_EQ(r->State(), HttpState::TimedOut);
}

TEST_F(HttpRequestTest, DownloadWritesTheFileWithProgress) {
    int calls = 0;
    // SetUp creates only dir, so the download has to create the folder sub itself.
    auto path = dir / "sub" / "a.bin";
    auto r = HttpRequest::Download(Url("/file/300000"), path.string(), [&](HttpRequest&) { ++calls; });
    EXPECT_EQ(r->Progress(), 0.0f);
    Run(r, &calls);
    EXPECT_EQ(r->State(), HttpState::Finished);
    EXPECT_EQ(r->DownloadedBytes(), 300000u);
    EXPECT_EQ(r->Progress(), 1.0f);
    // The bytes go to the file only, so a large download is not held in the response as well.
    EXPECT_TRUE(r->response().body.empty());
    // Compared inside EXPECT_TRUE so that a mismatch does not print 300000 bytes.
    EXPECT_TRUE(ReadFile(path) == Pattern(300000));
}

TEST_F(HttpRequestTest, DownloadsReadFileUrlsAndPlainPaths) {
    // A plain path may hold characters a URL must escape.
    auto source = dir / "source file#1.bin";
    auto plain = dir / "source.bin";
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is read.
    std::ofstream(source, std::ios::binary) << Pattern(5000);
    std::ofstream(plain, std::ios::binary) << Pattern(5000);
    for (std::string url : {"file://" + plain.string(), source.string()}) {
        int calls = 0;
        auto out = dir / "copy.bin";
        auto r = HttpRequest::Download(url, out.string(), [&](HttpRequest&) { ++calls; });
        Run(r, &calls);
        EXPECT_EQ(r->State(), HttpState::Finished) << url << ": " << r->error();
        EXPECT_TRUE(ReadFile(out) == Pattern(5000)) << url;
        // Removed so that the second url cannot pass on the copy made by the first.
        std::filesystem::remove(out);
    }
    // Download does not throw for a bad url, unlike Create: the request ends in Error and its
    // callback still runs once, from polling.
    for (const char* bad : {"", "ftp://h/x", "http://h:0/x"}) {
        int calls = 0;
        auto r = HttpRequest::Download(bad, (dir / "out").string(), [&](HttpRequest&) { ++calls; });
        EXPECT_EQ(Run(r, &calls), 1) << bad;
        EXPECT_EQ(r->State(), HttpState::Error) << bad;
        EXPECT_NE(r->error().find("Invalid download URL"), std::string::npos);
    }
    int calls = 0;
    auto missing =
        HttpRequest::Download((dir / "nope").string(), (dir / "out").string(), [&](HttpRequest&) { ++calls; });
    Run(missing, &calls);
    EXPECT_EQ(missing->State(), HttpState::Error);
    // A source that cannot be read must not leave an empty target behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

TEST_F(HttpRequestTest, ACallbackThatThrowsLeavesTheOtherCompletionsOfThePollToRun) {
    int calls = 0;
    std::vector<std::shared_ptr<HttpRequest>> requests;
    for (int i = 0; i < 3; ++i) {
        // The index is captured by value because the callbacks run after the loop has ended.
        requests.push_back(HttpRequest::Create("GET", Url("/slow/5000"), [&, i](HttpRequest&) {
            ++calls;
            if (i == 0) throw std::runtime_error("callback broke");
        }));
        requests.back()->Send();
    }
    for (auto& r : requests) r->Abort(); // all three are due at the next poll
    PumpFor(std::chrono::milliseconds(30));
    // The counter goes up before the throw, so the throwing callback is one of the three.
    EXPECT_EQ(calls, 3);
}

TEST_F(HttpRequestTest, AbortedOrFailedDownloadsLeaveNoFile) {
    int calls = 0;
    auto path = dir / "stalled.bin";
    // The peer announces 100000 bytes, sends 40000 and stalls, which holds progress at 40000 /
    // 100000 = 0.4 while the test looks at the partial file.
    auto r = HttpRequest::Download(Url("/stall/100000/40000"), path.string(), [&](HttpRequest&) { ++calls; });
    r->Send();
    ASSERT_TRUE(PumpUntil([&] { return r->DownloadedBytes() >= 40000; }));
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_NEAR(r->Progress(), 0.4f, 0.001f);
    // Abort sets the state and removes the partial file at once, but the callback waits for the
    // next poll.
    r->Abort();
    EXPECT_EQ(r->State(), HttpState::Aborted);
    EXPECT_TRUE(r->IsDone());
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(calls, 0) << "the callback comes from Poll";
    PumpFor(std::chrono::milliseconds(30));
    EXPECT_EQ(calls, 1);

    calls = 0;
    auto error = HttpRequest::Download(Url("/status/404"), path.string(), [&](HttpRequest&) { ++calls; });
    Run(error, &calls);
    EXPECT_EQ(error->State(), HttpState::Finished);
    EXPECT_TRUE(error->IsHttpError());
    EXPECT_FALSE(std::filesystem::exists(path)) << "an error page is not the file";
}

TEST_F(HttpRequestTest, CallbackMayDropTheLastReference) {
    bool called = false;
    auto r = HttpRequest::Create("GET", Url("/file/10"), {});
    std::weak_ptr<HttpRequest> weak = r;
    // Once r is assigned the second request, holder has the only strong reference to the first,
    // which is never sent. The second request's callback drops it, and weak shows that it is gone.
    auto holder = std::make_shared<std::shared_ptr<HttpRequest>>(r);
    r = HttpRequest::Create("GET", Url("/file/10"), [&called, holder](HttpRequest&) {
        called = true;
        holder->reset();
    });
    r->Send();
    r.reset(); // the request lives on while it runs
    ASSERT_TRUE(PumpUntil([&] { return called; }));
    EXPECT_TRUE(weak.expired());
}

TEST(HttpRequestArgs, BadUrlsHeadersAndPathsAreRejected) {
    // These fail while the url is parsed, before any connection: wrong or missing scheme, empty
    // host, port 0, a space in the host.
    for (const char* bad : {"ftp://h/x", "http://", "http://h:0/", "h/x", "ws://h/x", "http://a b/"})
        EXPECT_THROW(HttpRequest::Create("GET", bad), std::invalid_argument) << bad;
    // Method names are case-sensitive in HTTP, so a lower-case one is refused, not converted.
    EXPECT_THROW(HttpRequest::Create("get", "http://h/"), std::invalid_argument);
    EXPECT_THROW(HttpRequest::Download("http://h/x", ""), std::invalid_argument);
    auto r = HttpRequest::Create("POST", "http://h/");
    // A line break in a value would start a new header line, and a colon in a name would end the
    // name early.
    EXPECT_THROW(r->SetHeader("X-A", "b\r\nX-Evil: 1"), std::invalid_argument);
    EXPECT_THROW(r->SetHeader("Bad:Name", "v"), std::invalid_argument);
    EXPECT_STREQ(HttpStateName(HttpState::ConnectionTimedOut), "ConnectionTimedOut");
}

} // namespace
