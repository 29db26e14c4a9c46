#pragma once
// The host bridge: the one place through which the game talks to the native
// host application. Request operations (Api…) go to the host by the route of
// the platform; the host answers through the reply handlers (api…), which
// hand the text to the callback registered for it.
//
// Routes: Android calls the host bridge class's static "callAndroid" with the
// method name and the parameter; iOS calls the native entry `callIos` with
// the same; in simulation mode (desktops) a call with a demo reply answers
// itself before it returns. Both host routes reach the call function the
// host installed through include/parlor/host.h; the host's replies reach
// this component on the scene object "nativeBridge".
#include "engine/core/Component.h"
#include "engine/ui/Timers.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace VFramework::Bridge {

// The instance of the host's Android bridge class, made when the bridge is
// created on Android. Its static calls go to the host's call function.
class HostBridgeObject {
public:
    explicit HostBridgeObject(std::string className) : className_(std::move(className)) {}
    const std::string& className() const { return className_; }
    // "callAndroid" with (method name, parameter); the host's answer is not used.
    void CallStatic(std::string_view staticMethod, const std::string& method, const std::string& parameter) const;

private:
    std::string className_;
};

class NativeBridge : public Engine::Behaviour {
public:
    using StringCallback = std::function<void(const std::string&)>;

    // Android only: the host bridge object every Android call goes through.
    std::shared_ptr<HostBridgeObject> hostBridge;
    StringCallback ScirptsOnApiHttpRequest;
    StringCallback ScirptsOnApiSendGroupTextMsg;
    StringCallback ScirptsOnApiGroupMsgListener;
    StringCallback ScirptsOnApiUserVoiceListener;
    StringCallback ScirptsOnApiGameInfo;
    StringCallback OnApiGameInfo;      // the launcher's
    std::function<void()> OnCloseGame; // the launcher's release
    StringCallback ScriptsOnApiChooseImage;
    StringCallback ScriptsOnApiSharePic;
    StringCallback ScriptOnApiGetIp;
    std::function<void(bool)> ScriptOnAppPause;

    // The bridge created last; null before creation and once it is destroyed.
    static NativeBridge* Instance();
    static inline bool isSimulationMode = false;

    // Start-up hook: after the first scene has loaded, makes the persistent
    // object "nativeBridge" unless an active scene object already holds a bridge.
    static void InitializeOnLoad();

    // Requests. Each logs its line, then routes (see the file comment).
    void ApiGameInfo(const std::string& paramJsonStr);
    void ApiHttpRequest(const std::string& paramJsonStr);
    void ApiSendGroupTextMsg(const std::string& paramJsonStr);
    void ApiLeaveGroup(const std::string& paramJsonStr);
    void ApiGroupMsgListener(const std::string& paramJsonStr);
    void ApiRemoveGroupMsgListener(const std::string& paramJsonStr);
    void ApiSwitchVoiceService(const std::string& paramJsonStr);
    void ApiSwitchMyMic(const std::string& paramJsonStr);
    void ApiLeaveViceRoom();
    void ApiUserVoiceListener();
    void ApiRemoveUserVoiceListener();
    void ApiCloseGameLoad();
    // Changes to the "Loading" scene; once there, stops the speaker reports,
    // runs OnCloseGame and tells the host (desktop players quit).
    void ApiCloseGame(const std::string& paramJsonStr);
    // The same close without the host: once OnCloseGame has run, `closed` is
    // called instead (the story loop restarts the game in this process).
    void CloseGameInProcess(std::function<void()> closed);
    void ApiChooseImage(int maxCount, bool isSingle, bool isShowLoading);
    void ApiSharePic(const std::string& paramJsonStr);
    void ApiGetIp(const std::string& paramJsonStr);

    // Replies. Each logs its line (apiUserVoiceListener none) and passes the
    // text unchanged to its callback when one is set.
    void apiGameInfo(const std::string& paramJsonStr);
    void apiHttpRequest(const std::string& paramJsonStr);
    void apiSendGroupTextMsg(const std::string& paramJsonStr);
    void apiGroupMsgListener(const std::string& paramJsonStr);
    void apiUserVoiceListener(const std::string& paramJsonStr);
    void apiChooseImage(const std::string& paramJsonStr);
    void apiSharePic(const std::string& paramJsonStr);
    void apiGetIp(const std::string& paramJsonStr);
    // Application state notifications; the host sends them on iOS only.
    void apiDidBecomeActiveNotification();
    void apiWillResignActiveNotification();

    // Forgets the nine script callbacks (the launcher's two stay).
    void OnRelease();

    // The close sequence's scene change: load `scene` as the main scene and
    // call `loaded` once it is there. Default: the engine's single-mode load
    // of the built-in scene; the scene module replaces it when it exists.
    using SceneChanger = std::function<void(const std::string& scene, std::function<void()> loaded)>;
    static void SetSceneChanger(SceneChanger changer);

    // Engine callbacks.
    void Awake() override;
    void OnDestroy() override;
    bool ReceiveMessage(std::string_view method, const std::string& text) override;

    // Simulation state, readable for diagnostics and tests.
    int curTalkUsers() const { return _curTalkUsers; }
    bool isReportingSpeakers() const { return bool(_apiUserVoiceCallback); }

private:
    enum class Order { SimulationFirst, PlatformFirst, NoSimulation };
    // Steps 2 of every request: the route for `order`; `simulate` is the
    // simulation reply (empty: none).
    void Dispatch(Order order, const std::string& hostMethod, const std::string& parameter, std::string_view name,
                  const std::function<void()>& simulate);
    void CallAndroid(const std::string& method, const std::string& parameter);
    static void callIos(const std::string& apiName, const std::string& paramJsonStr);
    static void LogUnsupported(std::string_view name);
    // The close up to the host: scene change, speaker reports, OnCloseGame.
    void Close(std::function<void()> then);
    void TellHostClosed(const std::string& paramJsonStr);

    Engine::UI::TimerCallback _apiUserVoiceCallback;
    Engine::UI::TimerCallback _randomUserVoiceCallback;
    int _curTalkUsers = 1;
};

// The scripts' string callbacks of the bridge, one entry each: the field's
// name as the scripts see it, the entry-table function bound to it (Lua
// manager), the reply handler that calls it, and the field. Binding,
// release, registration and tests all walk this one table; the pause
// callback (a bool) is ScriptOnAppPause, bound from "OnAppPause".
struct BridgeScriptCallback {
    const char* fieldName;
    const char* entryName;
    const char* replyHandler;
    NativeBridge::StringCallback NativeBridge::*field;
};

inline constexpr BridgeScriptCallback kBridgeScriptCallbacks[] = {
    {"ScirptsOnApiHttpRequest", "OnApiHttpRequest", "apiHttpRequest", &NativeBridge::ScirptsOnApiHttpRequest},
    {"ScirptsOnApiSendGroupTextMsg", "OnApiSendGroupTextMsg", "apiSendGroupTextMsg",
     &NativeBridge::ScirptsOnApiSendGroupTextMsg},
    {"ScirptsOnApiGroupMsgListener", "OnApiGroupMsgListener", "apiGroupMsgListener",
     &NativeBridge::ScirptsOnApiGroupMsgListener},
    {"ScirptsOnApiUserVoiceListener", "OnApiUserVoiceListener", "apiUserVoiceListener",
     &NativeBridge::ScirptsOnApiUserVoiceListener},
    {"ScirptsOnApiGameInfo", "OnApiGameInfo", "apiGameInfo", &NativeBridge::ScirptsOnApiGameInfo},
    {"ScriptsOnApiChooseImage", "OnApiChooseImage", "apiChooseImage", &NativeBridge::ScriptsOnApiChooseImage},
    {"ScriptsOnApiSharePic", "OnApiSharePic", "apiSharePic", &NativeBridge::ScriptsOnApiSharePic},
    {"ScriptOnApiGetIp", "OnApiGetIp", "apiGetIp", &NativeBridge::ScriptOnApiGetIp},
};
inline constexpr const char* kBridgePauseEntryName = "OnAppPause";

// Registers NativeBridge with the type registry (scenes and scripts name it).
void RegisterBridgeTypes();
// Registers the types and the start-up hook that creates the bridge object
// after the first scene has loaded. Call once, before Engine::Runtime::Start.
void RegisterBridgeStartupHook();

} // namespace VFramework::Bridge
