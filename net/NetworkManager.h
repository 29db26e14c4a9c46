#pragma once
// The game's one WebSocket connection to its game server. Received binary
// messages are framed as a 2-byte big-endian name length, the UTF-8 name and
// the body, and handed to ScirptsMessageReceivedCallback as (name, body).
// Every event runs on the main thread, from Engine::Web::Poll().
#include "engine/base/HandlerList.h"
#include "engine/web/WebSocket.h"
#include "framework/core/IModule.h"
#include "framework/core/ModuleSingleton.h"
#include "net/ByteBuffer.h"

#include <any>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace VFramework::Network {

class NetworkManager : public Core::ModuleSingleton<NetworkManager>, public Core::IModule {
public:
    static std::string_view FullName() { return "VFramework.Network.NetworkManager"; }
    using Callback = Engine::HandlerList<void()>;
    using MessageCallback = Engine::HandlerList<void(const std::string&, const std::vector<uint8_t>&)>;

    static constexpr int PackageMaxSize = 1048576;

    NetworkManager();
    ~NetworkManager() override;

    std::string address;
    Callback ScirptsOnOpenCallback;
    MessageCallback MonoMessageReceivedCallback; // reserved; never invoked
    MessageCallback ScirptsMessageReceivedCallback;
    Callback ScirptsOnCloseCallback;
    Callback ScirptsOnErrorCallback;
    // Set when a connection opens, cleared only by Close.
    static inline bool IsOpen = false;
    int socketId = 0;

    // Opens a new connection to ws://host:port. Throws std::invalid_argument
    // (after `address` is set) when that is not a valid address.
    void ConnectServer(const std::string& host, const std::string& port);
    // One binary message; a null array does nothing.
    void SendMessage(const std::vector<uint8_t>* bytes);
    void SendMessage(std::span<const uint8_t> bytes);
    void SendStringMessage(const std::string& s);
    // isClean: detach first, so no close event follows.
    void Close(bool isClean);
    // Empties the callbacks, resets the connection counter, Close(true).
    void Release();

    void OnCreate(const std::any& createParam) override;
    void OnUpdate() override;
    void OnGUI() override;
    void OnDispose() override;

    // The current connection (tests, log capture's view of it).
    const std::shared_ptr<Engine::Web::WebSocket>& webSocket() const { return _webSocket; }
    // Frames one received payload and runs the message callbacks; false (with
    // an error logged) when the payload cannot be framed.
    bool OnHanldeBinaryMessage(std::span<const uint8_t> payload);

private:
    // The connections the module listens to: the current one and those closed
    // with Close(false) whose close event is still to come.
    struct Attached {
        std::weak_ptr<Engine::Web::WebSocket> ws;
        int open = 0, text = 0, binary = 0, closed = 0, error = 0;
    };
    void Attach(const std::shared_ptr<Engine::Web::WebSocket>& ws);
    void Detach(Engine::Web::WebSocket& ws);
    void Ended(Engine::Web::WebSocket& ws);
    bool IsCurrent(const Engine::Web::WebSocket& ws) const { return _webSocket.get() == &ws; }
    void OnOpen(Engine::Web::WebSocket& ws);
    void OnMessage(Engine::Web::WebSocket& ws, std::string_view text);
    void OnClosed(Engine::Web::WebSocket& ws, uint16_t code, std::string_view reason);
    void OnError(Engine::Web::WebSocket& ws, std::string_view text);

    ByteBuffer _receiveBuffer{PackageMaxSize};
    std::shared_ptr<Engine::Web::WebSocket> _webSocket;
    std::vector<Attached> _attached;
};

// A short text form of a byte array for log lines: hex of the first 32 bytes.
std::string BytesToLogText(std::span<const uint8_t> bytes);

} // namespace VFramework::Network
