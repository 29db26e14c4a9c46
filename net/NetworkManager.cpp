/*
 * Keeps one current WebSocket and routes its events to the script callbacks. ConnectServer creates
 * a socket, Attach registers the handlers and records their ids in _attached, and Detach uses
 * those ids to remove them. OnClosed and OnError both finish in Ended, which detaches the socket
 * and drops it if it is still current. _webSocket owns the current connection, while _attached
 * holds weak references and may also list older sockets that are still closing.
 */
#include "net/NetworkManager.h"

#include "engine/base/Format.h"
#include "framework/core/VLog.h"
#include "net/MessageFraming.h"

#include <algorithm>
#include <stdexcept>

namespace VFramework::Network {

using Core::VLog;
using Engine::Web::WebSocket;

std::string BytesToLogText(std::span<const uint8_t> bytes) {
    static const char* hex = "0123456789ABCDEF";
    constexpr size_t kShown = 32;
    size_t shown = std::min(bytes.size(), kShown);
    // After the opening bracket each byte takes two digits and a separator, and the last separator
    // becomes the closing bracket: the bytes 0A FF need 2 * 3 + 1 = 7 characters, [0A FF]. Empty
    // input gets 2 characters, [].
    std::string out(shown == 0 ? 2 : shown * 3 + 1, ' ');
    out.front() = '[';
    for (size_t i = 0; i < shown; ++i) {
        out[i * 3 + 1] = hex[bytes[i] >> 4];
        out[i * 3 + 2] = hex[bytes[i] & 15];
    }
    if (bytes.size() > kShown) out += " ...";
    out.back() = ']';
    return out;
}

NetworkManager::NetworkManager() = default;

NetworkManager::~NetworkManager() {
    // Detach erases from _attached, so the loop walks a copy. The handlers capture this and must
    // be removed before the manager is gone.
    for (auto& a : std::vector<Attached>(_attached))
        if (auto ws = a.ws.lock()) Detach(*ws);
}

void NetworkManager::ConnectServer(const std::string& host, const std::string& port) {
    address = "ws://" + host + ":" + port;
    VLog::Log("ConnectServer address:" + address);
    // Created before the old socket is touched, so a throw leaves the current connection and
    // socketId as they were; address has already been overwritten.
    auto ws = WebSocket::Create(address); // throws for an address that is no URI
    ws->id = ++socketId;
    // The replaced connection stays open but is no longer heard: its events
    // would otherwise end the new connection or reach the scripts as theirs.
    if (_webSocket) Detach(*_webSocket);
    _webSocket = ws;
    ws->StartPinging();
    // The handlers go on before Open, so that they are in place for the socket's first event.
    Attach(ws);
    ws->Open();
    VLog::Log("Connecting...");
}

void NetworkManager::Attach(const std::shared_ptr<WebSocket>& ws) {
    // Entries whose socket was destroyed without a final event are dropped here, since Detach can
    // no longer match them.
    std::erase_if(_attached, [](const Attached& a) { return a.ws.expired(); });
    Attached a;
    a.ws = ws;
    a.open = ws->OnOpen.Add([this](WebSocket& s) { OnOpen(s); });
    a.text = ws->OnMessage.Add([this](WebSocket& s, std::string_view t) { OnMessage(s, t); });
    a.binary = ws->OnBinary.Add([this](WebSocket&, std::span<const uint8_t> b) { OnHanldeBinaryMessage(b); });
    a.closed = ws->OnClosed.Add([this](WebSocket& s, uint16_t code, std::string_view r) { OnClosed(s, code, r); });
    a.error = ws->OnError.Add([this](WebSocket& s, std::string_view t) { OnError(s, t); });
    _attached.push_back(a);
}

void NetworkManager::Detach(WebSocket& ws) {
    for (size_t i = 0; i < _attached.size(); ++i) {
        Attached& a = _attached[i];
        if (a.ws.lock().get() != &ws) continue;
        ws.OnOpen.Remove(a.open);
        ws.OnMessage.Remove(a.text);
        ws.OnBinary.Remove(a.binary);
        ws.OnClosed.Remove(a.closed);
        ws.OnError.Remove(a.error);
        _attached.erase(_attached.begin() + long(i));
        return;
    }
}

// After its last event a connection is forgotten, and no longer listened to.
void NetworkManager::Ended(WebSocket& ws) {
    // A socket closed with Close(false) can end after ConnectServer has set a new one; the
    // identity test keeps that new one in place.
    if (IsCurrent(ws)) _webSocket.reset();
    Detach(ws);
}

void NetworkManager::OnOpen(WebSocket& ws) {
    VLog::Log("WebSocket Open!, ws.id: " + std::to_string(ws.id));
    IsOpen = true;
    ScirptsOnOpenCallback.Invoke();
}

bool NetworkManager::OnHanldeBinaryMessage(std::span<const uint8_t> payload) {
    FramedMessage msg;
    std::string error;
    if (!FrameMessage(_receiveBuffer, payload, msg, error)) {
        VLog::Error(Engine::Format("Binary message of {0} bytes not delivered: {1}", payload.size(), error));
        return false;
    }
    // Built by hand: this line is written for every message.
    VLog::Log("Binary Message received from server. msgName: " + msg.name + ", msgBytes: " + BytesToLogText(msg.body) +
              ", msgBytes.Length: " + std::to_string(msg.body.size()));
    ScirptsMessageReceivedCallback.Invoke(msg.name, msg.body);
    return true;
}

// Text messages are logged and go no further; the script message callback receives binary ones.
void NetworkManager::OnMessage(WebSocket&, std::string_view text) {
    VLog::Log(Engine::Format("Message received: <color=yellow>{0}</color>", text));
}

void NetworkManager::OnClosed(WebSocket& ws, uint16_t code, std::string_view reason) {
    // A callback may call Close or ConnectServer and so release _webSocket; keep holds the socket
    // alive until Ended has used it.
    auto keep = ws.shared_from_this();
    VLog::Log(Engine::Format("WebSocket closed! Code: {0} Message: {1}", code, reason));
    ScirptsOnCloseCallback.Invoke();
    Ended(ws);
}

// An error is treated as the end of the connection: Ended detaches the socket, so a close event
// that follows is not passed to the scripts.
void NetworkManager::OnError(WebSocket& ws, std::string_view text) {
    auto keep = ws.shared_from_this();
    VLog::Log(Engine::Format("An error occured: <color=red>{0}</color>", text));
    ScirptsOnErrorCallback.Invoke();
    Ended(ws);
}

void NetworkManager::SendMessage(const std::vector<uint8_t>* bytes) {
    if (bytes) SendMessage(std::span<const uint8_t>(*bytes));
}

void NetworkManager::SendMessage(std::span<const uint8_t> bytes) {
    // Without a connection the log shows id -1 and the bytes are dropped; nothing is queued for a
    // later connection.
    int id = _webSocket ? _webSocket->id : -1;
    VLog::Log("===== _webSocket.id: " + std::to_string(id) +
              " SendMessage, bytes.length: " + std::to_string(bytes.size()) + ", " + BytesToLogText(bytes));
    if (_webSocket) _webSocket->SendBinary(bytes);
}

void NetworkManager::SendStringMessage(const std::string& s) {
    VLog::Log("===== SendStringMessage: " + s);
    if (_webSocket) _webSocket->SendText(s);
}

void NetworkManager::Close(bool isClean) {
    if (_webSocket) {
        if (isClean) Detach(*_webSocket);
        _webSocket->Close();
        _webSocket.reset();
        IsOpen = false;
    }
    VLog::Log("Close WebSocket");
}

void NetworkManager::Release() {
    ScirptsOnOpenCallback.Clear();
    MonoMessageReceivedCallback.Clear();
    ScirptsMessageReceivedCallback.Clear();
    ScirptsOnCloseCallback.Clear();
    ScirptsOnErrorCallback.Clear();
    // ConnectServer increments before use, so the next socket gets id 1 again.
    socketId = 0;
    Close(true);
}

void NetworkManager::OnCreate(const std::any&) {}
void NetworkManager::OnUpdate() {}
void NetworkManager::OnGUI() {}
void NetworkManager::OnDispose() { Release(); }

} // namespace VFramework::Network
