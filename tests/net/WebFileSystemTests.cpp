#include "net/NetTestSupport.h"
#include "net/WebFileSystem.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace VFramework::Network;
using Parlor::Testing::NetLog;
using Parlor::Testing::Peer;
using Parlor::Testing::PeerScript;
using Parlor::Testing::PumpFor;
using Parlor::Testing::PumpUntil;
using Parlor::Testing::Pattern;
using Parlor::Testing::ReadFile;

namespace {

class WebFileSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side out of each other's folder.
        dir = std::filesystem::temp_directory_path() / ("parlor-net-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        // Stops the web layer first, so that no download writes into the folder while it is
        // removed.
        Engine::Web::Shutdown();
        std::filesystem::remove_all(dir);
    }
    std::string Url(const std::string& path) const { return "http://" + http.base() + path; }
    // Drives the web client and the table, as a frame would.
    bool RunUntilDone(const std::shared_ptr<WebFileRequest>& r,
                      std::chrono::milliseconds t = std::chrono::seconds(15)) {
        return PumpUntil(
            [&] {
                WebFileSystem::Update();
                return r->IsDone();
            },
            t);
    }
    int ServerCount(const std::string& path) {
        // A plain request, made outside the table, so asking does not disturb the entry count
        // there.
        auto r = Engine::Web::HttpRequest::Create("GET", Url("/count/" + path));
        r->Send();
        PumpUntil([&] { return r->IsDone(); });
        return std::atoi(r->response().body.c_str());
    }

    NetLog log;
    Peer http{{PeerScript("engine/web", "http_peer.py")}};
    std::filesystem::path dir;
};

TEST_F(WebFileSystemTest, SameMainAddressSharesOneDownload) {
    ASSERT_GT(http.port(), 0);
    auto path = dir / "a.bin";
    auto a = WebFileSystem::GetWebFileRequest(Url("/file/200000"), Url("/file/200000"), path.string(), 2, 10);
    // The main address alone is the key: this call's own path, retries and timeout are ignored, so
    // "other" is never created.
    auto b = WebFileSystem::GetWebFileRequest(Url("/file/200000"), "", (dir / "other").string(), 0, 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->RefCount, 2);
    EXPECT_EQ(WebFileSystem::GetRequestTotalCount(), 1);
    ASSERT_TRUE(RunUntilDone(a));
    EXPECT_FALSE(a->HasError());
    EXPECT_EQ(a->DownloadedBytes(), 200000u);
    EXPECT_FLOAT_EQ(a->DownloadProgress(), 100.0f);
    EXPECT_TRUE(ReadFile(path) == Pattern(200000));
    EXPECT_FALSE(std::filesystem::exists(dir / "other"));
    EXPECT_EQ(ServerCount("file/200000"), 1);

    a->Dispose();
    // 2 - 1 = 1, so Update keeps the entry. After the second Dispose the count is 0, but the entry
    // stays until Update runs.
    WebFileSystem::Update();
    EXPECT_EQ(WebFileSystem::GetRequestTotalCount(), 1) << "one user left";
    b->Dispose();
    EXPECT_EQ(WebFileSystem::GetRequestTotalCount(), 1) << "removed by the next Update";
    WebFileSystem::Update();
    EXPECT_EQ(WebFileSystem::GetRequestTotalCount(), 0);
    EXPECT_TRUE(std::filesystem::exists(path)) << "a finished file stays";
}

TEST_F(WebFileSystemTest, FailingMainFallsBackAndRetriesAlternate) {
    auto path = dir / "b.bin";
    auto r = WebFileSystem::GetWebFileRequest(Url("/status/500"), Url("/file/1000"), path.string(), 2, 10);
    EXPECT_EQ(r->GetRequestURL(), Url("/status/500"));
    ASSERT_TRUE(RunUntilDone(r));
    EXPECT_FALSE(r->HasError());
    EXPECT_EQ(r->requestCount(), 2);
    EXPECT_TRUE(ReadFile(path) == Pattern(1000));
    EXPECT_TRUE(log.HasExact("URL : " + Url("/status/500") + " Error : HTTP/1.1 500 Internal Server Error"));
    EXPECT_TRUE(log.HasExact("Try again request : " + Url("/file/1000")));

    // Both failing: main, fallback, main, then the end with the error.
    auto bad =
        WebFileSystem::GetWebFileRequest(Url("/status/404"), "http://127.0.0.1:1/x", (dir / "c").string(), 2, 10);
    ASSERT_TRUE(RunUntilDone(bad));
    EXPECT_TRUE(bad->HasError());
    EXPECT_EQ(bad->requestCount(), 3);
    EXPECT_EQ(bad->requestURL(), Url("/status/404"));
    // One retry from the first request and two from the second make 3.
    EXPECT_EQ(log.Count("Try again request : "), 3);
    EXPECT_FALSE(std::filesystem::exists(dir / "c"));
}

TEST_F(WebFileSystemTest, NoRetriesEndsAtTheFirstFailure) {
    auto r = WebFileSystem::GetWebFileRequest(Url("/status/500"), Url("/file/10"), (dir / "d").string(), 0, 10);
    ASSERT_TRUE(RunUntilDone(r));
    EXPECT_TRUE(r->HasError());
    EXPECT_EQ(r->requestCount(), 1);
    EXPECT_FALSE(log.Has("Try again request"));
}

TEST_F(WebFileSystemTest, StalledAttemptAbortsRemovesThePartialFileAndRetries) {
    auto path = dir / "e.bin";
    std::string url = Url("/stall-once/e/100000/30000");
    auto r = WebFileSystem::GetWebFileRequest(url, url, path.string(), 1, 1);
    bool sawPartial = false, goneAfterAbort = false;
    ASSERT_TRUE(PumpUntil(
        [&] {
            WebFileSystem::Update();
            // Looks at the first attempt only: the peer stops after 30000 of 100000 bytes, and the
            // partial file must be there.
            if (r->DownloadedBytes() >= 30000 && r->requestCount() == 1)
                sawPartial = sawPartial || std::filesystem::exists(path);
            // The timeout is logged but the retry has not begun. The abort and the new attempt
            // must fall into separate updates, or this state is never seen.
            if (log.Has("Web file request timeout : ") && r->requestCount() == 1)
                goneAfterAbort = !std::filesystem::exists(path);
            return r->IsDone();
        },
        std::chrono::seconds(15)));
    EXPECT_TRUE(sawPartial);
    EXPECT_TRUE(goneAfterAbort);
    EXPECT_TRUE(log.HasExact("Web file request timeout : " + url));
    EXPECT_FALSE(r->HasError());
    EXPECT_EQ(r->requestCount(), 2);
    EXPECT_TRUE(ReadFile(path) == Pattern(100000));
}

TEST_F(WebFileSystemTest, LastDisposeAbandonsARunningDownload) {
    auto path = dir / "f.bin";
    auto r = WebFileSystem::GetWebFileRequest(Url("/stall/100000/20000"), "", path.string(), 0, 30);
    ASSERT_TRUE(PumpUntil([&] {
        WebFileSystem::Update();
        return r->DownloadedBytes() >= 20000;
    }));
    r->Dispose();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(r->DownloadedBytes(), 0u);
    WebFileSystem::Update();
    EXPECT_EQ(WebFileSystem::GetRequestTotalCount(), 0);

    // Asked for again before the table's next Update: a fresh download, not the abandoned one.
    auto first = WebFileSystem::GetWebFileRequest(Url("/file/5000"), "", path.string(), 0, 30);
    first->Dispose();
    auto again = WebFileSystem::GetWebFileRequest(Url("/file/5000"), "", path.string(), 0, 30);
    EXPECT_NE(again, first);
    EXPECT_EQ(again->RefCount, 1);
    EXPECT_EQ(WebFileSystem::GetRequestTotalCount(), 1);
    ASSERT_TRUE(RunUntilDone(again));
    EXPECT_FALSE(again->HasError());
    EXPECT_TRUE(ReadFile(path) == Pattern(5000));
}

TEST_F(WebFileSystemTest, ArgumentsAndEmptyFallback) {
    EXPECT_THROW(WebFileSystem::GetWebFileRequest(Url("/file/1"), "", "", 0, 1), std::invalid_argument);
    // Built directly, so it is not in the table and needs its own Update calls.
    WebFileRequest plain(Url("/status/500"), "");
    EXPECT_EQ(plain.DownloadProgress(), 0.0f);
    EXPECT_FALSE(plain.IsDone());
    plain.SendRequest((dir / "g").string(), 1, 10);
    // The second attempt goes to the empty address and fails like any other.
    ASSERT_TRUE(PumpUntil([&] {
        plain.Update();
        return plain.IsDone();
    }));
    EXPECT_TRUE(plain.HasError());
    // The empty address proves that the second attempt took the fallback.
    EXPECT_EQ(plain.requestURL(), "");
}

} // namespace
