/*
 * Exercises the WebSocket client against a local Python peer, and the Event type its handlers hang
 * on. Most tests create a connection, attach a Recorder, open it and poll until the expected
 * events have arrived, then compare the whole list, so extra or misplaced events fail too.
 * Handlers are attached before Open so that none is missed. A connection ends with either a closed
 * or an error event, and nothing may follow it. Some texts, such as those starting with close or
 * burst, are commands that the peer acts on.
 */
#include "engine/base/Debug.h"
#include "engine/base/FrameHooks.h"
#include "engine/web/Web.h"
#include "engine/web/peers/Peer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Engine::Web;
using Parlor::Testing::Peer;
using Parlor::Testing::PeerScript;
using Parlor::Testing::PumpFor;
using Parlor::Testing::PumpUntil;

namespace {

// Records every event of one connection as text, in arrival order.
struct Recorder {
    // The handlers capture this, so a Recorder must stay where it is for as long as events can
    // arrive.
    explicit Recorder(const std::shared_ptr<WebSocket>& ws) : ws(ws) {
        ws->OnOpen.Add([this](WebSocket& s) { Note(s, "open"); });
        ws->OnMessage.Add([this](WebSocket& s, std::string_view t) { Note(s, "text:" + std::string(t)); });
        ws->OnBinary.Add([this](WebSocket& s, std::span<const uint8_t> b) {
            Note(s, "binary:" + std::to_string(b.size()));
            // A span does not own its bytes, so they are copied for the checks made after the
            // handler returns.
            last.assign(b.begin(), b.end());
        });
        ws->OnClosed.Add([this](WebSocket& s, uint16_t code, std::string_view reason) {
            Note(s, "closed:" + std::to_string(code) + ":" + std::string(reason));
            // Set by closed and by error alike, so a test can wait for the end without knowing
            // which one comes.
            ended = true;
        });
        ws->OnError.Add([this](WebSocket& s, std::string_view text) {
            Note(s, "error");
            errorText = std::string(text);
            ended = true;
        });
    }
    void Note(WebSocket& s, std::string what) {
        EXPECT_EQ(&s, ws.get()) << "events carry their own connection";
        events.push_back(std::move(what));
    }
    bool Has(const std::string& e) const { return std::find(events.begin(), events.end(), e) != events.end(); }

    std::shared_ptr<WebSocket> ws;
    std::vector<std::string> events;
    std::vector<uint8_t> last;
    std::string errorText;
    bool ended = false;
};

class WebSocketTest : public ::testing::Test {
protected:
    void TearDown() override { Shutdown(); }
    std::shared_ptr<WebSocket> Connect(Peer& peer) {
        // Only creates the connection. The test calls Open itself, after attaching its handlers.
        auto ws = WebSocket::Create("ws://" + peer.base() + "/game");
        return ws;
    }
    Peer echo{{PeerScript("engine/web", "ws_peer.py"), "echo"}};
};

TEST_F(WebSocketTest, EventsArriveInOrderWithTheirConnection) {
    ASSERT_GT(echo.port(), 0);
    auto ws = Connect(echo);
    Recorder rec(ws);
    ws->Open();
    // Sends before the open wait for it and keep their order.
    ws->SendText("hi");
    const uint8_t bytes[] = {1, 2, 3};
    ws->SendBinary(bytes);
    // Nothing has been polled yet, so the connection cannot have moved on and both sends are still
    // waiting.
    EXPECT_EQ(ws->State(), WebSocketState::Connecting);
    // Three events are the open and the two echoes; closing only then keeps the echoes from being
    // cut off.
    ASSERT_TRUE(PumpUntil([&] { return rec.events.size() >= 3; }));
    EXPECT_TRUE(ws->IsOpen());
    ws->Close(1000, "bye");
    ASSERT_TRUE(PumpUntil([&] { return rec.ended; }));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"open", "text:hi", "binary:3", "closed:1000:bye"}));
    EXPECT_EQ(rec.last, std::vector<uint8_t>({1, 2, 3}));
    EXPECT_EQ(ws->State(), WebSocketState::Closed);
}

TEST_F(WebSocketTest, ServerCloseGivesCodeAndReason) {
    auto ws = Connect(echo);
    Recorder rec(ws);
    ws->Open();
    // Asks the peer to close with this code and reason. The command is not echoed, so no text
    // event appears between open and closed.
    ws->SendText("close:4001:round over");
    ASSERT_TRUE(PumpUntil([&] { return rec.ended; }));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"open", "closed:4001:round over"}));
    // Nothing after the end, not even for a late send.
    ws->SendText("late");
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(rec.events.size(), 2u);
}

TEST_F(WebSocketTest, PeerDroppingTcpMidMessageIsAnError) {
    auto ws = Connect(echo);
    Recorder rec(ws);
    ws->Open();
    ws->SendText("drop");
    ASSERT_TRUE(PumpUntil([&] { return rec.ended; }));
    // A connection lost without a close frame is reported as an error, never also as closed.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"open", "error"}));
    EXPECT_FALSE(rec.errorText.empty());
    EXPECT_EQ(ws->State(), WebSocketState::Closed);
}

TEST_F(WebSocketTest, SilentPeerTripsTheSilenceTimeout) {
    Peer silent({PeerScript("engine/web", "ws_peer.py"), "silent"});
    auto ws = Connect(silent);
    Recorder rec(ws);
    // May be set before Open. The peer completes the handshake and then says nothing, so open
    // still arrives and the 600 ms limit ends the connection afterwards.
    ws->StartPinging(std::chrono::milliseconds(600));
    ws->Open();
    ASSERT_TRUE(PumpUntil([&] { return rec.ended; }, std::chrono::seconds(10)));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"open", "error"}));
    EXPECT_NE(rec.errorText.find("timeout"), std::string::npos) << rec.errorText;
}

TEST_F(WebSocketTest, PingsKeepAQuietButLivePeerOpen) {
    auto ws = Connect(echo);
    Recorder rec(ws);
    // With a limit of 400 ms, the 1300 ms of pumping below cover three periods with 100 ms to
    // spare.
    ws->StartPinging(std::chrono::milliseconds(400));
    ws->Open();
    // Three silence periods with no traffic of ours: the peer's pongs keep it up.
    PumpFor(std::chrono::milliseconds(1300));
    EXPECT_EQ(rec.events, std::vector<std::string>{"open"});
    EXPECT_TRUE(ws->IsOpen());
}

TEST_F(WebSocketTest, LargeMessagesRoundTripOversizeIsDroppedAndPastTheCapFails) {
    auto ws = Connect(echo);
    Recorder rec(ws);
    // The limit is inclusive: a message of exactly 2097152 bytes must pass and one of 2097153 must
    // not.
    ws->SetMaxMessageSize(2 * 1024 * 1024);
    ws->Open();
    std::vector<uint8_t> big(2 * 1024 * 1024);
    // i * 7 alone repeats every 256 bytes and would hide a lost or swapped block. The shift adds 1
    // for each 8192 bytes, so byte 0 is 0 while byte 8192 is 1.
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7 + (i >> 13));
    ws->SendBinary(big);
    ASSERT_TRUE(PumpUntil([&] { return rec.Has("binary:" + std::to_string(big.size())); }));
    EXPECT_EQ(rec.last, big);

    // Over the limit: dropped and logged, and the next message is framed normally.
    std::vector<std::string> warnings;
    int handler = Engine::Debug::AddLogMessageHandler([&](const std::string& m, const std::string&, Engine::LogType t) {
        if (t == Engine::LogType::Warning) warnings.push_back(m);
    });
    ws->SendBinary(std::vector<uint8_t>(big.size() + 1, 0x11));
    ws->SendText("after");
    // Also stops when the connection ends, so a wrong failure shows up in the event list below
    // without waiting out the time limit.
    ASSERT_TRUE(PumpUntil([&] { return rec.Has("text:after") || rec.ended; }));
    // Log messages are queued, so they are delivered while the handler is still attached; removing
    // it first would lose the warning.
    Engine::Debug::DeliverQueued();
    Engine::Debug::RemoveLogMessageHandler(handler);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"open", "binary:2097152", "text:after"}));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "WebSocket: dropped a message of 2097153 bytes, over the limit of 2097152 bytes");
    EXPECT_TRUE(ws->IsOpen());

    // Past the hard cap (four times the limit) the connection ends.
    ws->SendBinary(std::vector<uint8_t>(4 * big.size() + 1, 0x5a));
    ASSERT_TRUE(PumpUntil([&] { return rec.ended; }));
    EXPECT_EQ(rec.events.back(), "error");
}

TEST_F(WebSocketTest, ManyMessagesArriveInOrder) {
    auto ws = Connect(echo);
    std::vector<uint32_t> seen;
    ws->OnBinary.Add([&](WebSocket&, std::span<const uint8_t> b) {
        // In a lambda this assert leaves only the handler, which keeps the lines below from
        // reading a short message.
        ASSERT_EQ(b.size(), 16u);
        // The first four bytes hold the message's number, highest byte first: 0, 0, 1, 2 gives
        // 258.
        seen.push_back(uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]);
    });
    ws->Open();
    // Asks for 20000 messages of 16 bytes each.
    ws->SendText("burst:20000:16");
    ASSERT_TRUE(PumpUntil([&] { return seen.size() >= 20000; }));
    // Stops at the first number out of place, since one lost message would shift all that follow.
    for (uint32_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], i);
}

TEST_F(WebSocketTest, RefusedConnectIsAnErrorWithoutOpen) {
    auto ws = WebSocket::Create("ws://127.0.0.1:1/");
    Recorder rec(ws);
    ws->Open();
    ASSERT_TRUE(PumpUntil([&] { return rec.ended; }));
    // The connect itself failed, so error stands alone, with no open before it and no closed after
    // it.
    EXPECT_EQ(rec.events, std::vector<std::string>{"error"});
}

TEST_F(WebSocketTest, SecureConnectToAPlainPeerFailsTheTlsHandshake) {
    // The echo peer speaks plain WebSocket, so the TLS handshake fails before any upgrade and open
    // is not raised.
    auto ws = WebSocket::Create("wss://" + echo.base() + "/");
    Recorder rec(ws);
    ws->Open();
    ASSERT_TRUE(PumpUntil([&] { return rec.ended; }));
    EXPECT_EQ(rec.events, std::vector<std::string>{"error"});
}

TEST_F(WebSocketTest, CloseBeforeOpenGivesUpTheConnect) {
    auto ws = Connect(echo);
    Recorder rec(ws);
    ws->Open();
    // No poll has run since Open, so there is no peer to answer the close; the code and reason
    // reported are the ones given here.
    ws->Close(1000, "never mind");
    EXPECT_TRUE(rec.events.empty()) << "events come from Poll only";
    ASSERT_TRUE(PumpUntil([&] { return rec.ended; }));
    // Keeps polling past the end to show that the abandoned connect raises neither open nor error
    // later.
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(rec.events, std::vector<std::string>{"closed:1000:never mind"});
}

TEST_F(WebSocketTest, HandlersDetachOneByOne) {
    auto ws = Connect(echo);
    std::vector<std::string> calls;
    int a = ws->OnMessage.Add([&](WebSocket&, std::string_view) { calls.push_back("a"); });
    ws->OnMessage.Add([&](WebSocket&, std::string_view) { calls.push_back("b"); });
    ws->Open();
    ws->SendText("one");
    ASSERT_TRUE(PumpUntil([&] { return calls.size() == 2; }));
    // Add returns the id that Remove takes. Removing works once; the second try finds nothing and
    // returns false.
    EXPECT_TRUE(ws->OnMessage.Remove(a));
    EXPECT_FALSE(ws->OnMessage.Remove(a));
    ws->SendText("two");
    // Two calls from the first message plus one from the second, as only b is still attached.
    ASSERT_TRUE(PumpUntil([&] { return calls.size() == 3; }));
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "b"}));
}

TEST_F(WebSocketTest, InstalledHookPollsInTheEventsPhase) {
    Install();
    Install(); // once only
    auto ws = Connect(echo);
    int opens = 0;
    ws->OnOpen.Add([&](WebSocket&) { ++opens; });
    ws->Open();
    // Runs the frame phase by itself, since PumpUntil polls the client directly and would hide a
    // hook that is not there. The bound of 5000 rounds of at least 1 ms keeps a failure from
    // hanging.
    for (int i = 0; i < 5000 && opens == 0; ++i) {
        Engine::FrameHooks::Run(Engine::FramePhase::Events);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(opens, 1);
    // The hook belongs to the process, not the fixture, so it is taken out before other tests run.
    Uninstall();
    EXPECT_FALSE(IsInstalled());
}

TEST(WebSocketUri, BadAddressesAreRejected) {
    // Among these, 65536 is one past the highest port, 12ab has characters after its digits, and
    // the last address lacks its closing bracket.
    for (const char* bad : {"http://127.0.0.1:80/", "ws://", "ws://:80", "ws://host:0", "ws://host:65536",
                            "ws://host:12ab", "ws://a b:80", "ws://user@host:80", "127.0.0.1:80", "ws://[::1:80"}) {
        EXPECT_THROW(WebSocket::Create(bad), std::invalid_argument) << bad;
    }
    auto ws = WebSocket::Create("wss://example.org/path?q=1");
    // No port is given, so wss falls back to 443. Likewise an address without a path gets the
    // target / below.
    EXPECT_EQ(ws->uri().port, 443);
    EXPECT_EQ(ws->uri().target, "/path?q=1");
    EXPECT_EQ(WebSocket::Create("ws://[::1]:9000")->uri().Authority(), "[::1]:9000");
    EXPECT_EQ(WebSocket::Create("ws://h:9")->uri().target, "/");
}

TEST(WebEvent, HandlersMayRemoveThemselvesAndAddOthersWhileRunning) {
    Event<int> ev;
    std::vector<std::string> calls;
    int self = 0;
    // The id is known only once Add has returned, so the handler captures self by reference and
    // reads it when it runs.
    self = ev.Add([&](int v) {
        calls.push_back("self" + std::to_string(v));
        ev.Remove(self);
        // Runs after the handler has removed itself, so its captures must stay alive until the
        // call returns.
        ev.Add([&](int w) { calls.push_back("added" + std::to_string(w)); });
    });
    int later = ev.Add([&](int v) { calls.push_back("later" + std::to_string(v)); });
    // A handler added during an Invoke still runs in that same Invoke, after those already there:
    // self1, later1, added1. With self and later removed, the second Invoke gives only added2.
    ev.Invoke(1);
    ev.Remove(later);
    ev.Invoke(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"self1", "later1", "added1", "added2"}));
    EXPECT_EQ(ev.Count(), 1u);
}

} // namespace
