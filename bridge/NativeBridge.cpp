/*
 * Carries requests from the game to the host app and replies from the host back to the game, with
 * replies built in the process standing in for the host in simulation mode. The Api requests pass
 * through Dispatch, which picks the phone host, a simulated reply or a log line by platform and
 * mode; closing the game takes its own path through Close. Host replies enter by ReceiveMessage
 * and simulated ones call the same lower-case handlers directly, so both end in the same callback
 * fields. Awake sets the mode and the Android host object that the routes depend on, so it has to
 * run before any request.
 */
#include "bridge/NativeBridge.h"

#include "assets/modules/SceneManager.h"

#include "bridge/BridgeSettings.h"
#include "bridge/MessageInfo.h"
#include "bridge/Platforms.h"
#include "engine/base/Debug.h"
#include "engine/base/Format.h"
#include "engine/core/GameObject.h"
#include "engine/core/HostMessages.h"
#include "engine/core/Runtime.h"
#include "engine/core/Scenes.h"
#include "engine/core/TypeRegistry.h"
#include "engine/ui/Stage.h"
#include "framework/core/Logger.h"

#include <random>

namespace VFramework::Bridge {
namespace {

using Core::Logger;
using Engine::RuntimePlatform;

const Core::Color kRed{1, 0, 0, 1};

// A function-local static is built on first use, so it does not depend on the initialisation order
// of other source files.
Engine::Ref<NativeBridge>& InstanceRef() {
    static Engine::Ref<NativeBridge> instance;
    return instance;
}

// Empty until SetSceneChanger fills it; Close takes the scene module's route while it is empty.
NativeBridge::SceneChanger& Changer() {
    static NativeBridge::SceneChanger changer;
    return changer;
}

// The scene module changes the main scene, so the story's main and additive
// scenes are released; the engine's own change serves only before the module
// exists. A load that fails still lets the close go on: a game that cannot
// close is worse than one that closes without its loading screen.
void ModuleSceneChange(const std::string& scene, std::function<void()> loaded) {
    auto* module = Scene::SceneManager::Instance();
    if (!module) {
        auto op = Engine::Scenes::LoadSceneAsync(scene, Engine::LoadSceneMode::Single);
        // Captures by value, because the load may finish long after this function and its
        // parameters are gone.
        auto finish = [scene, loaded](Engine::AsyncOperation& o) {
            if (!o.error.empty())
                Engine::Debug::LogError("ApiCloseGame: the scene " + scene + " did not load; closing without it");
            loaded();
        };
        // The operation can already be done when it is returned. Then finish runs at once;
        // otherwise it waits as the completed handler. Only one of the two branches is taken, so
        // the close is not continued twice.
        if (op->isDone)
            finish(*op);
        else
            op->completed = finish;
        return;
    }
    // The scene name and the continuation are copied into the callback here too, since it may run
    // after this call has returned.
    module->ChangeMainScene(scene, true, [scene, loaded](VEngine::Scene& s) {
        if (!s.error.empty())
            Engine::Debug::LogError("ApiCloseGame: the scene " + scene + " did not load; closing without it");
        loaded();
    });
}

// Both ends are included, so the result is 0 to 5 and a simulated voice report may have no
// speakers at all. The generator is seeded once and kept between calls.
int RandomTalkUsers() {
    static std::mt19937 rng{std::random_device{}()};
    return std::uniform_int_distribution<int>(0, 5)(rng);
}

std::string PlatformName() { return Platforms::CurrentName(); }

// Calls a copy, so a callback that replaces itself does not destroy the running
// function; what it throws is logged, so the callbacks after it still run.
template <class Fn, class... Args>
void Invoke(const Fn& field, Args&&... args) {
    // An unset field copies to an empty function, which tests false, so a reply nobody listens to
    // is dropped without an error.
    if (Fn copy = field) Engine::CallLogged([&] { copy(std::forward<Args>(args)...); });
}

// Both host routes end here. A phone build without an installed host call
// function loses every request, which is worth a line in the log.
void SendToHost(const std::string& method, const std::string& parameter) {
    if (!Engine::HostMessages::CallHost(method, parameter))
        Engine::Debug::LogWarning("NativeBridge: no host call function is installed; " + method + " was not sent");
}

} // namespace

// Accepts only the static method name "callAndroid"; another name is logged and the request is
// dropped. The class name serves only the error text here, as the request itself goes out through
// SendToHost.
void HostBridgeObject::CallStatic(std::string_view staticMethod, const std::string& method,
                                  const std::string& parameter) const {
    if (staticMethod != "callAndroid") {
        Engine::Debug::LogError(className_ + " has no static method " + std::string(staticMethod));
        return;
    }
    SendToHost(method, parameter);
}

// Null before the first Awake and again after the current instance's OnDestroy, so callers have to
// test it.
NativeBridge* NativeBridge::Instance() { return InstanceRef().Get(); }

// Does nothing when a bridge already exists, which keeps a second one from taking over the
// instance. The object is kept across scene loads because Close itself changes the scene and the
// bridge must still be there to finish the close.
void NativeBridge::InitializeOnLoad() {
    if (!Engine::FindObjectsOfType<NativeBridge>().empty()) return;
    Engine::GameObject* go = Engine::GameObject::Create("nativeBridge");
    go->AddComponent<NativeBridge>();
    Engine::DontDestroyOnLoad(go);
}

// Replaces the whole scene change of Close. The changer receives the scene name and a continuation
// it has to call, or the close stops there; an empty changer brings back the default route.
void NativeBridge::SetSceneChanger(SceneChanger changer) { Changer() = std::move(changer); }

void NativeBridge::Awake() {
    InstanceRef() = this;
    RuntimePlatform p = Platforms::Current();
    // The simulation test comes first, so a platform that counts as simulated gets no host object.
    // A platform matching neither branch, such as an iPhone, needs none either: callIos goes
    // straight to SendToHost.
    if (Platforms::IsSimulationPlatform(p)) {
        Engine::Application::SetQualityLevel(2);
        isSimulationMode = true;
    } else if (p == RuntimePlatform::Android) {
        std::string className = BridgeSettings::HostBridgeClass();
        Logger::Log(Engine::Format("platform:{0}, hostBridge:{1}", PlatformName(), className), kRed);
        hostBridge = std::make_shared<HostBridgeObject>(className);
    }
    Logger::Log(Engine::Format("isSimulationMode:{0}", isSimulationMode), kRed);
}

void NativeBridge::OnDestroy() {
    if (_apiUserVoiceCallback) Engine::UI::Timers::Remove(_apiUserVoiceCallback);
    if (_randomUserVoiceCallback) Engine::UI::Timers::Remove(_randomUserVoiceCallback);
    // Clears the reference only if it still points here. Awake overwrites it without a check, so
    // an older bridge destroyed late must not wipe out a newer one.
    if (InstanceRef().Get() == this) InstanceRef() = nullptr;
}

// Finds the handler by exact, case-sensitive name and returns false only for an unknown one. True
// means the name was recognised, not that a callback was set or ran. A new host reply needs a row
// in this table, or its message is refused.
bool NativeBridge::ReceiveMessage(std::string_view method, const std::string& text) {
    using Handler = void (NativeBridge::*)(const std::string&);
    static const std::pair<std::string_view, Handler> kHandlers[] = {
        {"apiGameInfo", &NativeBridge::apiGameInfo},
        {"apiHttpRequest", &NativeBridge::apiHttpRequest},
        {"apiSendGroupTextMsg", &NativeBridge::apiSendGroupTextMsg},
        {"apiGroupMsgListener", &NativeBridge::apiGroupMsgListener},
        {"apiUserVoiceListener", &NativeBridge::apiUserVoiceListener},
        {"apiChooseImage", &NativeBridge::apiChooseImage},
        {"apiSharePic", &NativeBridge::apiSharePic},
        {"apiGetIp", &NativeBridge::apiGetIp},
    };
    for (auto& [name, handler] : kHandlers) {
        if (name == method) {
            (this->*handler)(text);
            return true;
        }
    }
    // These two take no text, so their signature does not fit the handler table and they are
    // matched by hand.
    if (method == "apiDidBecomeActiveNotification")
        apiDidBecomeActiveNotification();
    else if (method == "apiWillResignActiveNotification")
        apiWillResignActiveNotification();
    else
        return false;
    return true;
}

// ---- routes

void NativeBridge::Dispatch(Order order, const std::string& hostMethod, const std::string& parameter,
                            std::string_view name, const std::function<void()>& simulate) {
    // The order matters only on a phone with isSimulationMode set: SimulationFirst then answers
    // inside the game, while PlatformFirst asks the host. On other platforms both simulate if the
    // mode is on. NoSimulation requests pass an empty function and so end in the log line there.
    // The simulation runs before Dispatch returns, which is why callers can capture their
    // parameters by reference, and why a simulated reply reaches its callback before the request
    // call has ended.
    RuntimePlatform p = Platforms::Current();
    if (order == Order::SimulationFirst && isSimulationMode && simulate) return simulate();
    if (p == RuntimePlatform::Android) return CallAndroid(hostMethod, parameter);
    if (p == RuntimePlatform::IPhonePlayer) return callIos(hostMethod, parameter);
    if (order == Order::PlatformFirst && isSimulationMode && simulate) return simulate();
    LogUnsupported(name);
}

// Without a host object, which Awake makes only in its Android branch, the request is dropped with
// no log line.
void NativeBridge::CallAndroid(const std::string& method, const std::string& parameter) {
    if (hostBridge) hostBridge->CallStatic("callAndroid", method, parameter);
}

void NativeBridge::callIos(const std::string& apiName, const std::string& paramJsonStr) {
    SendToHost(apiName, paramJsonStr);
}

void NativeBridge::LogUnsupported(std::string_view name) {
    Logger::Log(Engine::Format("当前平台:{0}, 没有", PlatformName()) + std::string(name) + "接口的实现", kRed);
}

// ---- requests

void NativeBridge::ApiGameInfo(const std::string& paramJsonStr) {
    Logger::Log("{0} ApiGameInfo", PlatformName());
    // The host always gets an empty parameter; the caller's text is a
    // ready-made reply for the simulation (the test panel passes one).
    Dispatch(Order::SimulationFirst, "apiGameInfo", "", "apiGameInfo", [&] {
        apiGameInfo(!paramJsonStr.empty() ? paramJsonStr
                                          : MessageInfo::GetApiGameInfoDemo(BridgeSettings::DefaultStoryBundle()));
    });
}

void NativeBridge::ApiHttpRequest(const std::string& paramJsonStr) {
    Logger::Log("ApiHttpRequest: " + paramJsonStr);
    // The simulated reply is built from the parameter, and the producer throws
    // std::invalid_argument when that is not a JSON object. Nothing on this route catches it, so
    // in simulation it reaches the caller.
    Dispatch(Order::PlatformFirst, "apiHttpRequest", paramJsonStr, "ApiHttpRequest",
             [&] { apiHttpRequest(MessageInfo::GetApiHttpRequest(paramJsonStr)); });
}

// The simulated answer goes to the group message handler, so ScirptsOnApiSendGroupTextMsg is not
// called in simulation; only a host reply reaches it.
void NativeBridge::ApiSendGroupTextMsg(const std::string& paramJsonStr) {
    Logger::Log("ApiSendGroupTextMsg: " + paramJsonStr);
    // In simulation the sent text comes back as an incoming group message.
    Dispatch(Order::SimulationFirst, "apiSendGroupTextMsg", paramJsonStr, "ApiSendGroupTextMsg",
             [&] { apiGroupMsgListener(MessageInfo::GetApiGroupTextMsg(paramJsonStr)); });
}

void NativeBridge::ApiLeaveGroup(const std::string& paramJsonStr) {
    Logger::Log("ApiLeaveGroup: " + paramJsonStr);
    Dispatch(Order::NoSimulation, "apiLeaveGroup", paramJsonStr, "ApiLeaveGroup", {});
}

void NativeBridge::ApiGroupMsgListener(const std::string& paramJsonStr) {
    Logger::Log("ApiGroupMsgListener: " + paramJsonStr);
    Dispatch(Order::NoSimulation, "apiGroupMsgListener", paramJsonStr, "ApiGroupMsgListener", {});
}

void NativeBridge::ApiRemoveGroupMsgListener(const std::string& paramJsonStr) {
    Logger::Log("ApiRemoveGroupMsgListener: " + paramJsonStr);
    Dispatch(Order::NoSimulation, "apiRemoveGroupMsgListener", paramJsonStr, "ApiRemoveGroupMsgListener", {});
}

void NativeBridge::ApiSwitchVoiceService(const std::string& paramJsonStr) {
    Logger::Log("ApiSwitchVoiceService: " + paramJsonStr);
    Dispatch(Order::NoSimulation, "apiSwitchVoiceService", paramJsonStr, "ApiSwitchVoiceService", {});
}

void NativeBridge::ApiSwitchMyMic(const std::string& paramJsonStr) {
    Logger::Log("apiSwitchMyMic: " + paramJsonStr);
    Dispatch(Order::NoSimulation, "apiSwitchMyMic", paramJsonStr, "ApiSwitchMyMic", {});
}

void NativeBridge::ApiLeaveViceRoom() {
    Logger::Log("ApiLeaveViceRoom");
    Dispatch(Order::NoSimulation, "apiLeaveViceRoom", "", "ApiLeaveViceRoom", {});
}

void NativeBridge::ApiUserVoiceListener() {
    Logger::Log("ApiUserVoiceListener");
    // Two timers work together: one sends a voice report with _curTalkUsers speakers, the other
    // draws a new count at ten times the interval, so about ten reports in a row share one count.
    Dispatch(Order::SimulationFirst, "apiUserVoiceListener", "", "apiUserVoiceListener", [this] {
        // The same two callbacks every time, so calling again re-arms them.
        Engine::Ref<NativeBridge> self(this);
        // The callback holds a reference it checks on each tick instead of a bare this, as a timer
        // may fire once the bridge is gone.
        if (!_apiUserVoiceCallback)
            _apiUserVoiceCallback = Engine::UI::TimerCallback::Make([self] {
                if (NativeBridge* b = self.Get())
                    b->apiUserVoiceListener(MessageInfo::GetApiUserVoiceListenerDemo(b->_curTalkUsers));
            });
        if (!_randomUserVoiceCallback)
            _randomUserVoiceCallback = Engine::UI::TimerCallback::Make([self] {
                if (NativeBridge* b = self.Get()) b->_curTalkUsers = RandomTalkUsers();
            });
        Engine::UI::Timers::Add(1.0f, 0, _apiUserVoiceCallback);
        Engine::UI::Timers::Add(10.0f, 0, _randomUserVoiceCallback);
    });
}

void NativeBridge::ApiRemoveUserVoiceListener() {
    Logger::Log("{0} ApiRemoveUserVoiceListener", PlatformName());
    Dispatch(Order::SimulationFirst, "apiRemoveUserVoiceListener", "", "apiRemoveUserVoiceListener", [this] {
        // Clearing the fields makes the next ApiUserVoiceListener build new callbacks. Empty
        // fields are skipped, so removing without a listener, as Close may do, has no effect in
        // simulation.
        for (auto* field : {&_apiUserVoiceCallback, &_randomUserVoiceCallback}) {
            if (!*field) continue;
            Engine::UI::Timers::Remove(*field);
            *field = {};
        }
    });
}

void NativeBridge::ApiCloseGameLoad() {
    Logger::Log("{0} apiCloseGameLoad", PlatformName());
    Dispatch(Order::NoSimulation, "apiCloseGameLoad", "", "apiCloseGameLoad", {});
}

// The host is told last, after the scene change and OnCloseGame. The parameter is copied because
// that happens when the load ends, not during this call.
void NativeBridge::ApiCloseGame(const std::string& paramJsonStr) {
    Engine::Ref<NativeBridge> self(this);
    Close([self, paramJsonStr] {
        if (NativeBridge* b = self.Get()) b->TellHostClosed(paramJsonStr);
    });
}

// Goes through the same steps as ApiCloseGame but runs the caller's function at the end, so the
// host is not told and the application does not quit.
void NativeBridge::CloseGameInProcess(std::function<void()> closed) { Close(std::move(closed)); }

// The steps run in a fixed order once the loading scene is there: stop the voice listener, call
// OnCloseGame, then the continuation. On a phone host the first step also sends the removal
// request.
void NativeBridge::Close(std::function<void()> then) {
    Engine::Ref<NativeBridge> self(this);
    auto loaded = [self, then = std::move(then)] {
        NativeBridge* b = self.Get();
        // If the bridge was destroyed during the load, neither OnCloseGame nor the continuation
        // runs.
        if (!b) return;
        b->ApiRemoveUserVoiceListener();
        Logger::Log("{0} OnCloseGame Invoke", PlatformName());
        // The host must hear of the close even when the release fails.
        Engine::Runtime::Guard([&] { Invoke(b->OnCloseGame); });
        // Calling an empty std::function throws, so the continuation is tested first.
        if (then) Engine::Runtime::Guard(then);
    };
    if (Changer())
        Changer()("Loading", loaded);
    else
        ModuleSceneChange("Loading", loaded);
}

void NativeBridge::TellHostClosed(const std::string& paramJsonStr) {
    Logger::Log("{0} apiCloseGame {1}", PlatformName(), paramJsonStr);
    RuntimePlatform p = Platforms::Current();
    // A desktop player has no host to return to, so closing the game ends the application itself.
    if (Platforms::IsDesktopPlayer(p))
        Engine::Application::Quit();
    else if (p == RuntimePlatform::Android)
        CallAndroid("apiCloseGame", paramJsonStr);
    else if (p == RuntimePlatform::IPhonePlayer)
        callIos("apiCloseGame", paramJsonStr);
    else
        LogUnsupported("apiCloseGame");
}

// Packs the arguments into one JSON text that serves the host and the simulation alike. With
// maxCount 3, the simulated reply carries three picture addresses joined by commas.
void NativeBridge::ApiChooseImage(int maxCount, bool isSingle, bool isShowLoading) {
    ChooseImageMode mode{maxCount, isSingle, isShowLoading};
    std::string paramJsonStr = ToJson(mode);
    Logger::Log("{0} apiChooseImage", PlatformName());
    Logger::Log("使用int的模式测试");
    Logger::Log("{0} apiChooseImage paramJsonStr: {1}", PlatformName(), paramJsonStr);
    Dispatch(Order::PlatformFirst, "apiChooseImage", paramJsonStr, "apiChooseImage",
             [&] { apiChooseImage(MessageInfo::GetApiChooseImageDemo(paramJsonStr)); });
}

void NativeBridge::ApiSharePic(const std::string& paramJsonStr) {
    Logger::Log("{0} apiSharePic", PlatformName());
    // A simulated share picks success, failure or "not installed" at random, so repeated calls
    // with the same parameter can give different replies.
    Dispatch(Order::PlatformFirst, "apiSharePic", paramJsonStr, "apiSharePic",
             [&] { apiSharePic(MessageInfo::GetApiSharePicDemo(paramJsonStr)); });
}

void NativeBridge::ApiGetIp(const std::string& paramJsonStr) {
    Logger::Log("{0} apiGetIp", PlatformName());
    Dispatch(Order::PlatformFirst, "apiGetIp", paramJsonStr, "apiGetIp",
             [&] { apiGetIp(MessageInfo::GetApiGetIp(paramJsonStr)); });
}

// ---- replies

void NativeBridge::apiGameInfo(const std::string& paramJsonStr) {
    Logger::Log("apiGameInfo: " + paramJsonStr);
    // The script callback runs before the native one. Each call is guarded on its own, so an
    // exception in the first does not keep the second from the reply.
    Invoke(ScirptsOnApiGameInfo, paramJsonStr);
    Invoke(OnApiGameInfo, paramJsonStr);
}

void NativeBridge::apiHttpRequest(const std::string& paramJsonStr) {
    Logger::Log("apiHttpRequest 返回参数：" + paramJsonStr);
    Invoke(ScirptsOnApiHttpRequest, paramJsonStr);
}

void NativeBridge::apiSendGroupTextMsg(const std::string& paramJsonStr) {
    Logger::Log("apiSendGroupTextMsg 返回参数：" + paramJsonStr);
    Invoke(ScirptsOnApiSendGroupTextMsg, paramJsonStr);
}

void NativeBridge::apiGroupMsgListener(const std::string& paramJsonStr) {
    Logger::Log("apiGroupMsgListener:" + paramJsonStr);
    Invoke(ScirptsOnApiGroupMsgListener, paramJsonStr);
}

// Not logged, unlike the other replies; in simulation it arrives on every tick of the voice timer.
void NativeBridge::apiUserVoiceListener(const std::string& paramJsonStr) {
    Invoke(ScirptsOnApiUserVoiceListener, paramJsonStr);
}

void NativeBridge::apiChooseImage(const std::string& paramJsonStr) {
    Logger::Log("apiChooseImage: " + paramJsonStr);
    Invoke(ScriptsOnApiChooseImage, paramJsonStr);
}

void NativeBridge::apiSharePic(const std::string& paramJsonStr) {
    Logger::Log("apiSharePic: " + paramJsonStr);
    Invoke(ScriptsOnApiSharePic, paramJsonStr);
}

void NativeBridge::apiGetIp(const std::string& paramJsonStr) {
    Logger::Log("apiGetIp: " + paramJsonStr);
    Invoke(ScriptOnApiGetIp, paramJsonStr);
}

// Acts on an iPhone only; elsewhere it just logs that OnApplicationPause is the way to go. The
// stage is paused before the callback, so the script already sees the paused state.
void NativeBridge::apiWillResignActiveNotification() {
    if (Platforms::Current() != RuntimePlatform::IPhonePlayer) {
        Logger::Log("{0} 请走 OnApplicationPause true", PlatformName());
        return;
    }
    Logger::Log("{0}  进入后台 apiWillResignActiveNotification:", PlatformName());
    Engine::UI::Stage::SetApplicationPaused(true);
    Invoke(ScriptOnAppPause, true);
}

void NativeBridge::apiDidBecomeActiveNotification() {
    if (Platforms::Current() != RuntimePlatform::IPhonePlayer) {
        Logger::Log("{0} 请走 OnApplicationPause false", PlatformName());
        return;
    }
    Logger::Log("{0} 进入前台 apiDidBecomeActiveNotification:", PlatformName());
    // The stage resumes and its text is refreshed before the script hears of it, so the callback
    // can work with a running stage.
    Engine::UI::Stage::SetApplicationPaused(false);
    Engine::UI::Stage::ForceTextUpdate();
    Invoke(ScriptOnAppPause, false);
}

void NativeBridge::OnRelease() {
    // Clears the listed fields through their member pointers, so a callback added to that table is
    // released without a change here. ScriptOnAppPause takes a bool instead of a text and is
    // cleared on its own.
    for (const BridgeScriptCallback& c : kBridgeScriptCallbacks) this->*c.field = nullptr;
    ScriptOnAppPause = nullptr;
}

// ---- registration

void RegisterBridgeTypes() {
    Engine::TypeRegistry::Register<NativeBridge>({.module = "Parlor.Game",
                                                  .name = "NativeBridge",
                                                  .fullName = "NativeBridge",
                                                  .bases = {"Engine.Behaviour", "Engine.Component", "Engine.Object"}});
}

// Registers the type before the hook that creates the component. The hook runs after the first
// scene has loaded, so InitializeOnLoad can find a bridge placed in that scene and not add
// another.
void RegisterBridgeStartupHook() {
    RegisterBridgeTypes();
    Engine::Runtime::AddStartupHook(Engine::StartupPhase::AfterFirstSceneLoad,
                                    [] { NativeBridge::InitializeOnLoad(); });
}

} // namespace VFramework::Bridge
