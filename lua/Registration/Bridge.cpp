// The host bridge: requests, reply handlers and the script callbacks.
#include "bridge/NativeBridge.h"
#include "lua/Registration/Registration.h"

namespace VFramework::Lua::Registration {

using namespace Engine::Lua;

// Exposes the host bridge to Lua as the global-style class name "NativeBridge", reached through
// its singleton. The script callbacks listed in a shared table become fields first; the chain
// after that adds the base class, the simulation flag, the request and reply methods and three
// more callback fields. Scripts assign functions to the fields and call the methods, so both
// directions of the traffic meet in this one class.
void RegisterBridge(LuaEnv& env) {
    using Bridge::NativeBridge;
    // Held in a named variable because the loop below has to add fields to the same class before
    // the chain continues.
    Class<NativeBridge> bridge(env, "NativeBridge");
    // Each row supplies the Lua name and the member it stands for, so a callback added to
    // kBridgeScriptCallbacks appears in Lua without an edit here.
    for (const Bridge::BridgeScriptCallback& c : Bridge::kBridgeScriptCallbacks) bridge.Field(c.fieldName, c.field);
    // Lua names are case-sensitive: ApiHttpRequest and apiHttpRequest are separate entries bound
    // to separate members, so the case of the first letter must be kept.
    bridge.Base<Engine::Behaviour>()
        .Singleton(&NativeBridge::Instance)
        .StaticField("isSimulationMode", &NativeBridge::isSimulationMode)
        .Method("ApiHttpRequest", &NativeBridge::ApiHttpRequest)
        .Method("ApiSendGroupTextMsg", &NativeBridge::ApiSendGroupTextMsg)
        .Method("ApiLeaveGroup", &NativeBridge::ApiLeaveGroup)
        .Method("ApiGroupMsgListener", &NativeBridge::ApiGroupMsgListener)
        .Method("ApiRemoveGroupMsgListener", &NativeBridge::ApiRemoveGroupMsgListener)
        .Method("ApiSwitchVoiceService", &NativeBridge::ApiSwitchVoiceService)
        .Method("ApiSwitchMyMic", &NativeBridge::ApiSwitchMyMic)
        .Method("ApiLeaveViceRoom", &NativeBridge::ApiLeaveViceRoom)
        .Method("ApiUserVoiceListener", &NativeBridge::ApiUserVoiceListener)
        .Method("ApiRemoveUserVoiceListener", &NativeBridge::ApiRemoveUserVoiceListener)
        .Method("ApiGameInfo", &NativeBridge::ApiGameInfo)
        .Method("ApiCloseGameLoad", &NativeBridge::ApiCloseGameLoad)
        .Method("ApiCloseGame", &NativeBridge::ApiCloseGame)
        .Method("ApiChooseImage", &NativeBridge::ApiChooseImage)
        .Method("ApiSharePic", &NativeBridge::ApiSharePic)
        .Method("ApiGetIp", &NativeBridge::ApiGetIp)
        .Method("apiHttpRequest", &NativeBridge::apiHttpRequest)
        .Method("apiSendGroupTextMsg", &NativeBridge::apiSendGroupTextMsg)
        .Method("apiUserVoiceListener", &NativeBridge::apiUserVoiceListener)
        .Method("apiGroupMsgListener", &NativeBridge::apiGroupMsgListener)
        .Method("apiGameInfo", &NativeBridge::apiGameInfo)
        .Method("apiChooseImage", &NativeBridge::apiChooseImage)
        .Method("apiSharePic", &NativeBridge::apiSharePic)
        .Method("apiGetIp", &NativeBridge::apiGetIp)
        .Method("apiDidBecomeActiveNotification", &NativeBridge::apiDidBecomeActiveNotification)
        .Method("apiWillResignActiveNotification", &NativeBridge::apiWillResignActiveNotification)
        .Method("OnRelease", &NativeBridge::OnRelease)
        .Field("OnApiGameInfo", &NativeBridge::OnApiGameInfo)
        .Field("OnCloseGame", &NativeBridge::OnCloseGame)
        .Field("ScriptOnAppPause", &NativeBridge::ScriptOnAppPause);
}

} // namespace VFramework::Lua::Registration
