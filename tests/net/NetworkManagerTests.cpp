/*
 * Drives a WebSocket manager against a local peer that echoes what it gets or obeys text commands.
 * The fixture subscribes to the four callbacks and turns each call into a short string, so a test
 * can compare the whole course of a connection as one list. Connecting and sending return at once
 * and events arrive while the test pumps, so a step waits for its event before the next begins.
 * Log lines are checked as well, since some outcomes, such as an undeliverable frame, appear only
 * there.
 */
#include "net/NetTestSupport.h"
#include "net/NetworkManager.h"

#include <gtest/gtest.h>

using namespace VFramework::Network;
using Parlor::Testing::NetLog;
using Parlor::Testing::Peer;
using Parlor::Testing::PeerScript;
using Parlor::Testing::PumpFor;
using Parlor::Testing::PumpUntil;
using Bytes = std::vector<uint8_t>;

namespace {

class NetworkManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The flag is static and outlives the manager of the test before, so it is set to a known
        // value.
        NetworkManager::IsOpen = false;
        nm.ScirptsOnOpenCallback.Add([this] { events.push_back("open"); });
        nm.ScirptsOnCloseCallback.Add([this] { events.push_back("close"); });
        nm.ScirptsOnErrorCallback.Add([this] { events.push_back("error"); });
        nm.ScirptsMessageReceivedCallback.Add([this](const std::string& name, const Bytes& body) {
            events.push_back("msg:" + name + ":" + std::to_string(body.size()));
            bodies.push_back(body);
        });
    }
    void TearDown() override {
        // The callbacks capture this fixture, so they are dropped first, before the web layer
        // stops.
        nm.Release();
        Engine::Web::Shutdown();
    }
    void Connect(Peer& peer) { nm.ConnectServer("127.0.0.1", std::to_string(peer.port())); }
    bool WaitFor(const std::string& event, std::chrono::milliseconds t = std::chrono::seconds(10)) {
        // Searches from the first event on, so waiting for something that has already happened
        // returns at once.
        return PumpUntil([&] { return std::find(events.begin(), events.end(), event) != events.end(); }, t);
    }
    // Layout: name length in two bytes, high first, then the name, then the body. "abc" with 5
    // body bytes gives 00 03 61 62 63 and the body, 10 bytes in all.
    static Bytes Frame(const std::string& name, Bytes body) {
        Bytes out(2 + name.size() + body.size());
        out[0] = uint8_t(name.size() >> 8);
        out[1] = uint8_t(name.size());
        std::copy(name.begin(), name.end(), out.begin() + 2);
        std::copy(body.begin(), body.end(), out.begin() + 2 + long(name.size()));
        return out;
    }

    NetLog log;
    NetworkManager nm;
    std::vector<std::string> events;
    std::vector<Bytes> bodies;
    Peer echo{{PeerScript("engine/web", "ws_peer.py"), "echo"}};
};

TEST_F(NetworkManagerTest, ConnectsFramesMessagesAndClosesCleanly) {
    ASSERT_GT(echo.port(), 0);
    Connect(echo);
    std::string address = "ws://127.0.0.1:" + std::to_string(echo.port());
    EXPECT_EQ(nm.address, address);
    EXPECT_TRUE(log.HasExact("ConnectServer address:" + address));
    EXPECT_TRUE(log.HasExact("Connecting..."));
    ASSERT_TRUE(WaitFor("open"));
    EXPECT_TRUE(NetworkManager::IsOpen);
    EXPECT_TRUE(log.HasExact("WebSocket Open!, ws.id: 1"));

    Bytes frame = Frame("abc", {1, 2, 3, 4, 5});
    nm.SendMessage(&frame);
    EXPECT_TRUE(log.HasExact("===== _webSocket.id: 1 SendMessage, bytes.length: 10, [00 03 61 62 63 01 02 03 04 05]"));
    ASSERT_TRUE(WaitFor("msg:abc:5"));
    EXPECT_EQ(bodies.back(), (Bytes{1, 2, 3, 4, 5}));
    EXPECT_TRUE(log.HasExact(
        "Binary Message received from server. msgName: abc, msgBytes: [01 02 03 04 05], msgBytes.Length: 5"));

    nm.SendStringMessage("hello");
    EXPECT_TRUE(log.HasExact("===== SendStringMessage: hello"));
    ASSERT_TRUE(PumpUntil([&] { return log.Has("Message received: <color=yellow>hello</color>"); }));

    // The flag and the socket change before any pumping. The 200 ms that follow give a late close
    // event the chance to show up.
    nm.Close(true);
    EXPECT_FALSE(NetworkManager::IsOpen);
    EXPECT_EQ(nm.webSocket(), nullptr);
    EXPECT_TRUE(log.HasExact("Close WebSocket"));
    PumpFor(std::chrono::milliseconds(200));
    EXPECT_EQ(events, (std::vector<std::string>{"open", "msg:abc:5"})) << "no close event after Close(true)";
}

TEST_F(NetworkManagerTest, FramingEdgeCasesOverTheWire) {
    Connect(echo);
    ASSERT_TRUE(WaitFor("open"));
    // Name length 1 makes the name "z" and leaves 1048576 - 3 = 1048573 body bytes.
    Bytes exact(1048576, 'z');
    exact[0] = 0;
    exact[1] = 1;
    // All zeros would parse as an empty name, so only the size rejects this one.
    Bytes over(1048577, 0);
    // Three of the seven are dropped: one too large, one without a full length, one with 1 byte of
    // a 5-byte name. The valid frames between them show that the stream goes on.
    const std::vector<Bytes> payloads{Frame("", {}),    exact, over, Frame("next", {9}), Bytes{0}, Bytes{0, 5, 'a'},
                                      Frame("last", {})};
    for (auto& p : payloads) nm.SendMessage(std::span<const uint8_t>(p));
    ASSERT_TRUE(WaitFor("msg:last:0"));
    EXPECT_EQ(events, (std::vector<std::string>{"open", "msg::0", "msg:z:1048573", "msg:next:1", "msg:last:0"}));
    EXPECT_EQ(log.Count("not delivered"), 3);
    EXPECT_TRUE(log.Has("Binary message of 1048577 bytes not delivered"));
}

TEST_F(NetworkManagerTest, CloseFalseStillReportsTheClose) {
    Connect(echo);
    ASSERT_TRUE(WaitFor("open"));
    // The flag falls at once, yet unlike after Close(true) the close event is still delivered.
    nm.Close(false);
    EXPECT_FALSE(NetworkManager::IsOpen);
    ASSERT_TRUE(WaitFor("close"));
    EXPECT_TRUE(log.Has("WebSocket closed! Code: 1000 Message: "));
    EXPECT_EQ(events, (std::vector<std::string>{"open", "close"}));
}

TEST_F(NetworkManagerTest, ServerCloseKeepsIsOpenUntilClose) {
    Connect(echo);
    ASSERT_TRUE(WaitFor("open"));
    nm.SendStringMessage("close:4000:game over");
    ASSERT_TRUE(WaitFor("close"));
    EXPECT_TRUE(log.HasExact("WebSocket closed! Code: 4000 Message: game over"));
    EXPECT_EQ(nm.webSocket(), nullptr);
    // A close from the server drops the socket but leaves the flag up, and with no socket left
    // Close does not lower it either.
    EXPECT_TRUE(NetworkManager::IsOpen);
    nm.Close(true);
    EXPECT_TRUE(NetworkManager::IsOpen) << "Close without a connection only logs";
    EXPECT_EQ(log.Count("Close WebSocket"), 1);
}

TEST_F(NetworkManagerTest, DroppedTcpIsAnError) {
    Connect(echo);
    ASSERT_TRUE(WaitFor("open"));
    // The peer cuts the connection without a close handshake, so error is the one event after
    // open.
    nm.SendStringMessage("drop");
    ASSERT_TRUE(WaitFor("error"));
    EXPECT_TRUE(log.Has("An error occured: <color=red>"));
    EXPECT_EQ(nm.webSocket(), nullptr);
    EXPECT_EQ(events, (std::vector<std::string>{"open", "error"}));
}

TEST_F(NetworkManagerTest, PingSilenceIsAnError) {
    // Set before Connect so that the new socket runs with it; 600 ms keeps the wait short.
    Engine::Web::WebSocket::SetDefaultSilenceTimeout(std::chrono::milliseconds(600));
    Peer silent({PeerScript("engine/web", "ws_peer.py"), "silent"});
    Connect(silent);
    ASSERT_TRUE(WaitFor("error"));
    EXPECT_EQ(events, (std::vector<std::string>{"open", "error"}));
}

TEST_F(NetworkManagerTest, HundredThousandMessagesArriveInOrder) {
    Connect(echo);
    ASSERT_TRUE(WaitFor("open"));
    VFramework::Core::VLog::ResetForTests(); // the log of 100,000 lines is not under test here
    std::vector<uint32_t> seen;
    nm.ScirptsMessageReceivedCallback.Clear();
    nm.ScirptsMessageReceivedCallback.Add([&](const std::string& name, const Bytes& b) {
        // A failed ASSERT leaves just this lambda, so the message is not counted and the wait
        // below runs out.
        ASSERT_EQ(name, "m");
        ASSERT_EQ(b.size(), 4u);
        // Four bytes, high first: 00 01 86 9F is 99999, the last number expected.
        seen.push_back(uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]);
    });
    nm.SendStringMessage("framed:100000:7");
    ASSERT_TRUE(PumpUntil([&] { return seen.size() >= 100000; }, std::chrono::seconds(60)));
    for (uint32_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], i);
}

TEST_F(NetworkManagerTest, ConnectionsAreNumberedFromOneAfterRelease) {
    Connect(echo);
    EXPECT_EQ(nm.webSocket()->id, 1);
    auto first = nm.webSocket();
    Connect(echo);
    EXPECT_EQ(nm.webSocket()->id, 2);
    EXPECT_EQ(nm.socketId, 2);
    ASSERT_TRUE(WaitFor("open"));
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(std::count(events.begin(), events.end(), "open"), 1) << "the replaced connection is not heard";
    // The replaced connection was not closed by the module.
    EXPECT_TRUE(first->IsOpen());
    first->Close();

    nm.Release();
    EXPECT_EQ(nm.socketId, 0);
    EXPECT_TRUE(nm.ScirptsOnOpenCallback.empty());
    EXPECT_TRUE(nm.ScirptsMessageReceivedCallback.empty());
    EXPECT_EQ(nm.webSocket(), nullptr);
    // Release set the counter to 0, so numbering starts over at 1.
    Connect(echo);
    EXPECT_EQ(nm.webSocket()->id, 1);
}

TEST_F(NetworkManagerTest, BadAddressFailsAfterSettingIt) {
    // The address is stored before the failure, while the counter moves only for a socket that was
    // made.
    EXPECT_THROW(nm.ConnectServer("bad host", "80"), std::invalid_argument);
    EXPECT_EQ(nm.address, "ws://bad host:80");
    EXPECT_THROW(nm.ConnectServer("127.0.0.1", "http"), std::invalid_argument);
    EXPECT_EQ(nm.socketId, 0);
    EXPECT_EQ(nm.webSocket(), nullptr);
}

TEST_F(NetworkManagerTest, SendingWithoutConnectionOnlyLogs) {
    Bytes b{1, 2, 3};
    nm.SendMessage(&b);
    // -1 is the id shown without a socket; the line is logged even though nothing can be sent.
    EXPECT_TRUE(log.HasExact("===== _webSocket.id: -1 SendMessage, bytes.length: 3, [01 02 03]"));
    size_t before = log.lines.size();
    nm.SendMessage(nullptr);
    EXPECT_EQ(log.lines.size(), before) << "a null array does nothing";
    nm.SendStringMessage("x");
    EXPECT_TRUE(log.HasExact("===== SendStringMessage: x"));
    nm.Close(false);
    EXPECT_TRUE(log.HasExact("Close WebSocket"));
}

TEST_F(NetworkManagerTest, DisposeReleases) {
    Connect(echo);
    ASSERT_TRUE(WaitFor("open"));
    nm.OnDispose();
    EXPECT_EQ(nm.socketId, 0);
    EXPECT_FALSE(NetworkManager::IsOpen);
    EXPECT_TRUE(nm.ScirptsOnCloseCallback.empty());
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(events, std::vector<std::string>{"open"});
}

} // namespace
