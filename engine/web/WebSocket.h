#pragma once
// A WebSocket client connection (ws:// and wss://). Events are raised from
// Engine::Web::Poll() with the connection itself as first argument. A
// connection ends with exactly one of OnClosed (a close handshake, by either
// side) or OnError (failed connect, dropped TCP, silence time-out, bad frames).
#include "engine/web/Event.h"
#include "engine/web/Uri.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace Engine::Web {

enum class WebSocketState { Initial, Connecting, Open, Closing, Closed };

class WebSocket : public std::enable_shared_from_this<WebSocket> {
public:
    // Throws std::invalid_argument when `uri` is not a valid ws:// or wss:// URI.
    static std::shared_ptr<WebSocket> Create(std::string_view uri);
    ~WebSocket();
    WebSocket(const WebSocket&) = delete;
    WebSocket& operator=(const WebSocket&) = delete;

    const Uri& uri() const { return uri_; }
    // A number the owner gives the connection, for its log lines.
    int id = 0;

    // Keep-alive: a ping after half the silence time-out without traffic, and
    // an error once `silence` passes with nothing received. Off by default
    // (the library's suggested client settings); set before Open().
    void StartPinging(std::chrono::milliseconds silence = DefaultSilenceTimeout());
    static std::chrono::milliseconds DefaultSilenceTimeout();
    static void SetDefaultSilenceTimeout(std::chrono::milliseconds silence);
    // Largest message delivered (16 MiB by default). A larger one is dropped
    // with a logged warning and the connection goes on; one over four times
    // the limit (the hard cap that bounds the work a peer can force) ends
    // the connection with an error.
    void SetMaxMessageSize(size_t bytes);

    // Connects; OnOpen or OnError follows. Calling it twice does nothing.
    void Open();
    // Queued messages go out in order; sends before OnOpen wait for it, sends
    // after Close or the end of the connection are dropped.
    void SendBinary(std::span<const uint8_t> bytes);
    void SendText(std::string_view text);
    // Starts the close handshake once queued messages are out; OnClosed follows.
    // Closing before the connection opened gives up the connect and raises OnClosed.
    void Close(uint16_t code = 1000, std::string_view reason = {});

    WebSocketState State() const { return state_; }
    bool IsOpen() const { return state_ == WebSocketState::Open; }

    Event<WebSocket&> OnOpen;
    Event<WebSocket&, std::string_view> OnMessage;
    Event<WebSocket&, std::span<const uint8_t>> OnBinary;
    Event<WebSocket&, uint16_t, std::string_view> OnClosed;
    Event<WebSocket&, std::string_view> OnError;

    // Internals shared with the session (WebSocket.cpp).
    struct Session;
    void Abandon(); // shuts the socket without events (Shutdown)

private:
    explicit WebSocket(Uri uri);
    friend struct Session;

    Uri uri_;
    WebSocketState state_ = WebSocketState::Initial;
    std::unique_ptr<Session> session_;
};

} // namespace Engine::Web
