/*
 * Runs WebSocket connections as chains of asynchronous steps on the shared event loop. Open starts
 * a session that resolves, connects, does TLS for wss and then the WebSocket handshake; after that
 * one read is renewed after each piece while Flush sends the queue one message at a time. Each
 * step's handler holds the WebSocket alive and first checks whether the connection has ended
 * meanwhile. Endings go through Fail or Closed, which share the `finished` flag, so only the first
 * one raises an event.
 */
#include "engine/web/WebSocket.h"

#include "engine/web/detail/Loop.h"

#include "engine/base/Debug.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Engine::Web {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

constexpr auto kConnectTimeout = std::chrono::seconds(30);
std::chrono::milliseconds g_defaultSilence{30000};

// Weak pointers, so the list never keeps a connection alive; it exists for ShutdownSockets to find
// them. The vector is left allocated so that it stays usable during static destruction.
std::vector<std::weak_ptr<WebSocket>>& Live() {
    static auto* live = new std::vector<std::weak_ptr<WebSocket>>();
    return *live;
}

// One context serves all wss sessions. It checks the certificate chain against the system's
// default authorities; the host name is checked per connection in OnConnect.
ssl::context& TlsContext() {
    static ssl::context* ctx = [] {
        auto* c = new ssl::context(ssl::context::tls_client);
        c->set_default_verify_paths();
        c->set_verify_mode(ssl::verify_peer);
        return c;
    }();
    return *ctx;
}

struct Outgoing {
    bool text;
    std::vector<uint8_t> data;
};

} // namespace

// What the connection needs of a stream, whatever its layers.
struct WebSocket::Session {
    explicit Session(WebSocket* o) : owner(o) {}
    virtual ~Session() = default;
    virtual void Start() = 0;
    virtual void Flush() = 0;
    virtual void Shut() = 0;

    // Ends the connection with OnError, once.
    void Fail(std::string_view text) {
        if (finished) return;
        // End comes before the event, so a handler already sees state Closed, and a Send or Close
        // made from inside it returns at once.
        End();
        if (!silent) owner->OnError.Invoke(*owner, text);
    }
    // Ends the connection with OnClosed, once.
    void Closed(uint16_t code, std::string_view reason) {
        if (finished) return;
        End();
        if (!silent) owner->OnClosed.Invoke(*owner, code, reason);
    }
    void SetState(WebSocketState state) { owner->state_ = state; }
    void End() {
        // Set before Shut, because the operations it cancels still run their handlers later, and
        // those return on this flag.
        finished = true;
        SetState(WebSocketState::Closed);
        queue.clear();
        Shut();
    }
    // The session belongs to the WebSocket, so a handler that captures this pointer keeps both
    // alive until its operation completes.
    std::shared_ptr<WebSocket> Keep() { return owner->shared_from_this(); }
    // A connect given up by Close ends with the posted close event only.
    bool Gone() const { return finished || connectAbandoned; }

    WebSocket* owner;
    std::deque<Outgoing> queue;
    // The stream allows one message write at a time; this holds back the next until OnWrite.
    bool writing = false;
    // Requested means Close was called and new sends are refused; started means the queue has
    // drained and the close frame is on its way.
    bool closeRequested = false;
    bool closeStarted = false;
    uint16_t closeCode = 1000;
    std::string closeReason;
    bool finished = false;
    bool silent = false;
    bool connectAbandoned = false;
    bool pinging = false;
    std::chrono::steady_clock::time_point lastHeard{};
    std::optional<std::chrono::milliseconds> silence;
    size_t maxMessage = 16 * 1024 * 1024;
    size_t droppedBytes = 0; // of the message being dropped for its size
    bool dropping = false;
};

namespace {

// Also bounds the overshoot: the buffer can pass the message limit by at most one piece before it
// is emptied.
constexpr size_t kReadPiece = 64 * 1024;

// A message this large is not read through even to be dropped.
size_t HardMessageCap(size_t limit) { return limit > SIZE_MAX / 4 ? SIZE_MAX : limit * 4; }

template <class Ws, bool Secure>
struct SessionT final : WebSocket::Session {
    template <class... StreamArgs>
    SessionT(WebSocket* o, StreamArgs&&... args)
        : Session(o), resolver(Detail::Io().get_executor()), keepAlive(Detail::Io().get_executor()),
          ws(Detail::Io().get_executor(), std::forward<StreamArgs>(args)...) {}

    void Start() override {
        const Uri& u = owner->uri();
        resolver.async_resolve(
            u.host, std::to_string(u.port),
            [this, keep = Keep()](beast::error_code ec, Resolver::results_type r) { OnResolve(ec, r); });
    }

    using Resolver = net::ip::basic_resolver<tcp, net::io_context::executor_type>;

    void OnResolve(beast::error_code ec, const Resolver::results_type& results) {
        if (Gone()) return;
        if (ec) return Fail(ec.message());
        // One deadline covers the TCP connect and the TLS handshake, until OnTls lifts it. The
        // name lookup has already finished and does not count.
        beast::get_lowest_layer(ws).expires_after(kConnectTimeout);
        beast::get_lowest_layer(ws).async_connect(
            results, [this, keep = Keep()](beast::error_code e, const tcp::endpoint&) { OnConnect(e); });
    }

    void OnConnect(beast::error_code ec) {
        if (Gone()) return;
        if (ec) return Fail(ec.message());
        if constexpr (Secure) {
            const std::string& host = owner->uri().host;
            // Servers with several sites on one address choose their certificate by this name, so
            // it has to be set before the handshake.
            if (!SSL_set_tlsext_host_name(ws.next_layer().native_handle(), host.c_str()))
                return Fail("TLS: cannot set the server name");
            // Without this, a valid certificate issued for some other host would be accepted.
            ws.next_layer().set_verify_callback(ssl::host_name_verification(host));
            ws.next_layer().async_handshake(ssl::stream_base::client,
                                            [this, keep = Keep()](beast::error_code e) { OnTls(e); });
        } else {
            OnTls({});
        }
    }

    void OnTls(beast::error_code ec) {
        if (Gone()) return;
        if (ec) return Fail(ec.message());
        // The stream's own timeouts take over from the connect timer.
        beast::get_lowest_layer(ws).expires_never();
        // The suggested client settings limit the handshake but not idle time, which is left to
        // WatchSilence.
        ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
        // Pongs and pings count as traffic for the silence time-out.
        ws.control_callback([this](websocket::frame_type, beast::string_view) { Heard(); });
        ws.set_option(websocket::stream_base::decorator(
            [](websocket::request_type& req) { req.set(beast::http::field::user_agent, "Parlor"); }));
        // Messages over the limit are read through and dropped; past the hard
        // cap the stream gives up on the peer (close 1009).
        ws.read_message_max(HardMessageCap(maxMessage));
        ws.binary(true);
        const Uri& u = owner->uri();
        ws.async_handshake(u.Authority(), u.target, [this, keep = Keep()](beast::error_code e) { OnHandshake(e); });
    }

    void OnHandshake(beast::error_code ec) {
        if (Gone()) return;
        if (ec) return Fail(ec.message());
        // Open is set before OnOpen is raised, so a handler's sends start writing straight away.
        SetState(WebSocketState::Open);
        Heard();
        if (silence) WatchSilence();
        owner->OnOpen.Invoke(*owner);
        // A handler may have ended the connection, and then nothing must be read or written.
        // Otherwise the Flush below sends what was queued while connecting.
        if (finished) return;
        Read();
        Flush();
    }

    // Keep-alive. The timer ticks at a quarter of the silence time-out rather
    // than being re-armed per message (a system call each): after half the
    // time-out without traffic a ping goes out, after all of it the connection fails.
    void Heard() { lastHeard = std::chrono::steady_clock::now(); }

    // With a silence of 30 s the timer ticks every 7.5 s: a quiet peer is pinged at the first tick
    // past 15 s and given up at the first one past 30 s, so the failure can come up to a quarter
    // late.
    void WatchSilence() {
        keepAlive.expires_after(*silence / 4);
        keepAlive.async_wait([this, keep = Keep()](beast::error_code ec) {
            if (ec || finished) return;
            auto quiet = std::chrono::steady_clock::now() - lastHeard;
            if (quiet >= *silence) return Fail(beast::error_code(beast::error::timeout).message());
            // `pinging` covers the sending of the ping only, not the wait for its pong, so a peer
            // that stays quiet is pinged again at the next tick.
            if (quiet >= *silence / 2 && !pinging && !closeStarted) {
                pinging = true;
                ws.async_ping({}, [this, keep = Keep()](beast::error_code e) {
                    pinging = false;
                    if (e && !finished) Fail(e.message());
                });
            }
            WatchSilence();
        });
    }

    // Reads a message piece by piece, so one over the limit is dropped
    // without ever being held whole.
    void Read() {
        // Beast handles pings, pongs and close frames only while a read is running, so one must
        // stay pending even when no message is expected.
        ws.async_read_some(buffer, kReadPiece, [this, keep = Keep()](beast::error_code ec, size_t) { OnRead(ec); });
    }

    void OnRead(beast::error_code ec) {
        if (finished) return;
        Heard();
        if (ec == websocket::error::closed) return Closed(uint16_t(ws.reason().code), ws.reason().reason.c_str());
        if (ec == net::error::operation_aborted && closeStarted) return; // the close finishes it
        if (ec) return Fail(ec.message());
        // Once over the limit, `dropping` holds until the message ends. With a limit of 100 KiB
        // and 64 KiB pieces, the second piece makes 128 KiB: both are discarded, and a third
        // brings droppedBytes to 192 KiB.
        if (dropping || buffer.size() > maxMessage) {
            dropping = true;
            droppedBytes += buffer.size();
            buffer.consume(buffer.size());
        }
        if (ws.is_message_done()) Deliver();
        // Once the close handshake runs it reads up to the peer's close frame itself.
        if (!finished && !closeStarted) Read();
    }

    void Deliver() {
        if (dropping) {
            Engine::Debug::LogWarning("WebSocket: dropped a message of " + std::to_string(droppedBytes) +
                                      " bytes, over the limit of " + std::to_string(maxMessage) + " bytes");
            dropping = false;
            droppedBytes = 0;
            return;
        }
        // A flat buffer is contiguous, so the message goes out as one view without a copy. The
        // view ends with the consume below; a handler that wants to keep the data has to copy it.
        auto data = buffer.cdata();
        const auto* bytes = static_cast<const uint8_t*>(data.data());
        if (ws.got_text())
            owner->OnMessage.Invoke(*owner, std::string_view(reinterpret_cast<const char*>(bytes), data.size()));
        else
            owner->OnBinary.Invoke(*owner, std::span<const uint8_t>(bytes, data.size()));
        buffer.consume(buffer.size());
    }

    // The one place where writes begin; sends, OnWrite, OnHandshake and Close all come here. The
    // close handshake is tried only with an empty queue, which puts it behind the messages
    // accepted before Close.
    void Flush() override {
        if (writing || finished || owner->State() == WebSocketState::Connecting) return;
        if (!queue.empty()) {
            writing = true;
            // The stream keeps its last frame type, so it is set again for each message.
            ws.text(queue.front().text);
            ws.async_write(net::buffer(queue.front().data),
                           [this, keep = Keep()](beast::error_code ec, size_t) { OnWrite(ec); });
        } else if (closeRequested && !closeStarted) {
            closeStarted = true;
            ws.async_close(websocket::close_reason(websocket::close_code(closeCode), closeReason),
                           [this, keep = Keep()](beast::error_code ec) { OnClose(ec); });
        }
    }

    void OnWrite(beast::error_code ec) {
        writing = false;
        // End has already emptied the queue in this case, and popping an empty deque is undefined.
        if (finished) return;
        if (ec) return Fail(ec.message());
        // The write used this element's bytes, so it may go only now.
        queue.pop_front();
        Flush();
    }

    void OnClose(beast::error_code ec) {
        if (finished) return;
        if (ec) return Fail(ec.message());
        auto code = uint16_t(ws.reason().code);
        // A close frame without a code reads as 0; the code and reason given to Close are then
        // reported instead.
        if (code == 0) return Closed(closeCode, closeReason);
        Closed(code, ws.reason().reason.c_str());
    }

    // Pending operations are cancelled, not waited for: their handlers run from a later poll.
    // After an abandoned connect this runs a second time, through End.
    void Shut() override {
        resolver.cancel();
        keepAlive.cancel();
        beast::get_lowest_layer(ws).close();
    }

    Resolver resolver;
    net::steady_timer keepAlive;
    Ws ws;
    // Collects the pieces of one message across reads and is emptied before the next begins.
    beast::flat_buffer buffer;
};

// A concrete executor: the type-erased default costs a copy per operation.
using Executor = net::io_context::executor_type;
using TcpStream = beast::basic_stream<tcp, Executor>;
using PlainSession = SessionT<websocket::stream<TcpStream>, false>;
using TlsSession = SessionT<websocket::stream<beast::ssl_stream<TcpStream>>, true>;

} // namespace

// The session exists from construction, so limits and silence can be set before Open.
WebSocket::WebSocket(Uri uri) : uri_(std::move(uri)) {
    if (uri_.IsSecure())
        session_ = std::make_unique<TlsSession>(this, TlsContext());
    else
        session_ = std::make_unique<PlainSession>(this);
}

// Defined here because Session is incomplete in the header and unique_ptr needs the full type to
// delete it.
WebSocket::~WebSocket() = default;

std::shared_ptr<WebSocket> WebSocket::Create(std::string_view text) {
    auto uri = Uri::Parse(text);
    if (!uri || (uri->scheme != "ws" && uri->scheme != "wss"))
        throw std::invalid_argument("Invalid WebSocket URI: " + std::string(text));
    return std::shared_ptr<WebSocket>(new WebSocket(std::move(*uri)));
}

// Zero or less turns the watch off. OnHandshake looks at the value once to decide whether the
// timer starts.
void WebSocket::StartPinging(std::chrono::milliseconds silence) {
    session_->silence = silence.count() > 0 ? std::optional(silence) : std::nullopt;
}

std::chrono::milliseconds WebSocket::DefaultSilenceTimeout() { return g_defaultSilence; }
void WebSocket::SetDefaultSilenceTimeout(std::chrono::milliseconds silence) { g_defaultSilence = silence; }
// The drop limit is read for each piece, but the hard cap is derived from it once, in OnTls; a
// later change leaves the cap as it was.
void WebSocket::SetMaxMessageSize(size_t bytes) { session_->maxMessage = bytes; }

void WebSocket::Open() {
    // A connection is used once: after it has closed, connecting again takes a new object.
    if (state_ != WebSocketState::Initial) return;
    state_ = WebSocketState::Connecting;
    auto& live = Live();
    std::erase_if(live, [](const std::weak_ptr<WebSocket>& w) { return w.expired(); });
    live.push_back(weak_from_this());
    session_->Start();
}

void WebSocket::SendBinary(std::span<const uint8_t> bytes) {
    if (session_->finished || session_->closeRequested) return;
    // The bytes are copied, so the caller's buffer may go as soon as this returns.
    session_->queue.push_back({false, std::vector<uint8_t>(bytes.begin(), bytes.end())});
    session_->Flush();
}

void WebSocket::SendText(std::string_view text) {
    if (session_->finished || session_->closeRequested) return;
    session_->queue.push_back({true, std::vector<uint8_t>(text.begin(), text.end())});
    session_->Flush();
}

void WebSocket::Close(uint16_t code, std::string_view reason) {
    Session& s = *session_;
    // The first Close wins; the code and reason of a later one are ignored.
    if (s.finished || s.closeRequested) return;
    s.closeRequested = true;
    s.closeCode = code;
    s.closeReason = std::string(reason);
    if (state_ == WebSocketState::Initial || state_ == WebSocketState::Connecting) {
        // Give up the connect; the event still comes from Poll, like every other.
        state_ = WebSocketState::Closing;
        s.connectAbandoned = true;
        s.Shut();
        boost::asio::post(Detail::Io(), [keep = shared_from_this()] {
            keep->session_->Closed(keep->session_->closeCode, keep->session_->closeReason);
        });
        return;
    }
    state_ = WebSocketState::Closing;
    // With a write in progress this does nothing, and OnWrite starts the close handshake after the
    // last queued message.
    s.Flush();
}

void WebSocket::Abandon() {
    // Must be set before End, and covers handlers that still run afterwards.
    session_->silent = true;
    if (!session_->finished) session_->End();
}

namespace Detail {

void ShutdownSockets() {
    // The list is moved out first, so the loop does not depend on Live() staying unchanged while
    // connections are shut.
    auto live = std::move(Live());
    Live().clear();
    for (auto& w : live)
        if (auto ws = w.lock()) ws->Abandon();
}

} // namespace Detail

} // namespace Engine::Web
