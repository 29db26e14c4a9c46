// The game-server connection and the HTTP JSON client.
#include "lua/Registration/Registration.h"
#include "net/HttpClient.h"
#include "net/NetworkManager.h"

namespace VFramework::Lua::Registration {

using namespace Engine::Lua;

namespace {
using Network::HttpClient;
using Network::NetworkManager;

// Bytes arrive as a Lua string; nil sends nothing, as a null array does.
void SendBytes(NetworkManager* n, std::optional<std::vector<uint8_t>> bytes) {
    // The pointer refers to the vector inside the parameter and is good only until this function
    // returns. An optional that holds an empty vector still gives a non-null pointer; only one
    // without a value gives null.
    n->SendMessage(bytes ? &*bytes : nullptr);
}
// IsOpen is a static data member, while StaticProperty is given functions, hence this pair.
// Assigning it from a script changes the flag alone and does not connect or close anything.
bool IsOpen() { return NetworkManager::IsOpen; }
void SetIsOpen(bool open) { NetworkManager::IsOpen = open; }
// Passes an empty std::any, as the method takes no create parameter from the script.
void HttpOnCreate(HttpClient* h) { h->OnCreate(std::any()); }
} // namespace

void RegisterNetwork(LuaEnv& env) {
    // The callbacks are fields, so scripts assign their handlers directly. The strings are the
    // names scripts use and must stay exactly as spelled.
    Class<NetworkManager>(env, "VFramework.Network.NetworkManager")
        .Singleton(+[] { return NetworkManager::Instance(); })
        .Method("ConnectServer", &NetworkManager::ConnectServer)
        .RawMethod("SendMessage", &Free<&SendBytes>::Call)
        .Method("SendStringMessage", &NetworkManager::SendStringMessage)
        .Method("Close", &NetworkManager::Close)
        .Method("Release", &NetworkManager::Release)
        .Method("OnDispose", &NetworkManager::OnDispose)
        .Field("ScirptsOnOpenCallback", &NetworkManager::ScirptsOnOpenCallback)
        .Field("MonoMessageReceivedCallback", &NetworkManager::MonoMessageReceivedCallback)
        .Field("ScirptsMessageReceivedCallback", &NetworkManager::ScirptsMessageReceivedCallback)
        .Field("ScirptsOnCloseCallback", &NetworkManager::ScirptsOnCloseCallback)
        .Field("ScirptsOnErrorCallback", &NetworkManager::ScirptsOnErrorCallback)
        .StaticProperty("IsOpen", &IsOpen, &SetIsOpen);
    // Like NetworkManager, reached through its Instance function, with no constructor registered
    // here.
    Class<HttpClient>(env, "VFramework.Network.HttpClient")
        .Singleton(+[] { return HttpClient::Instance(); })
        .RawMethod("OnCreate", &Free<&HttpOnCreate>::Call)
        .Method("OnDispose", &HttpClient::OnDispose)
        .Method("OnGUI", &HttpClient::OnGUI)
        .Method("OnUpdate", &HttpClient::OnUpdate)
        .Method("Post", &HttpClient::Post);
}

} // namespace VFramework::Lua::Registration
