/*
 * Drives the bridge through its public requests on a chosen platform and compares exact log lines,
 * the calls the recording host receives and the replies given to the callbacks. One table of
 * requests feeds both the host route and the unsupported route, so a row is checked against two
 * outcomes. Callbacks are installed after StartOn, because each start makes a new bridge. Replies
 * are envelopes whose data may itself be JSON text, so some tests decode twice. The speaker tests
 * step the engine until enough real time has passed for the timers to fire.
 */
#include "BridgeTestSupport.h"
#include "bridge/BridgeSettings.h"
#include "bridge/MessageInfo.h"
#include "engine/core/Application.h"
#include "engine/core/BuildSettings.h"
#include "engine/core/Scenes.h"
#include "engine/ui/Stage.h"
#include "engine/ui/Timers.h"

#include <functional>

using namespace Parlor::Testing;
using namespace VFramework::Bridge;
using Json = nlohmann::json;
using Strings = std::vector<std::string>;
using Call = std::pair<std::string, std::string>;

namespace {

class BridgeTest : public BridgeFixture {};

// Replaces only the first placeholder, and a line without one comes back unchanged. With
// "Android", "{0} apiGetIp" becomes "Android apiGetIp".
std::string Fill(std::string line, const std::string& platform) {
    if (auto at = line.find("{0}"); at != std::string::npos) line.replace(at, 3, platform);
    return line;
}

// ---- creation

TEST_F(BridgeTest, CreationChoosesTheRouteByPlatform) {
    // The two flags are not opposites: Android has a host bridge object, the desktops simulate,
    // and iOS has neither, though its requests still go to the host.
    struct Case {
        const char* platform;
        bool simulation;
        bool hostBridge;
    } cases[] = {{"WindowsEditor", true, false}, {"WindowsPlayer", true, false}, {"OSXEditor", true, false},
                 {"OSXPlayer", true, false},     {"LinuxPlayer", true, false},   {"LinuxEditor", true, false},
                 {"Android", false, true},       {"IPhonePlayer", false, false}};
    for (const Case& c : cases) {
        // The count is taken by hand because StartOn calls Mark() only after creation, so Logged()
        // would miss the very lines counted here.
        size_t before = log.lines.size();
        StartOn(c.platform);
        ASSERT_NE(bridge, nullptr) << c.platform;
        EXPECT_EQ(NativeBridge::isSimulationMode, c.simulation) << c.platform;
        EXPECT_EQ(bridge->hostBridge != nullptr, c.hostBridge) << c.platform;
        if (c.simulation) {
            EXPECT_EQ(Engine::Application::qualityLevel(), 2) << c.platform;
        }
        // The mode is the last line of creation on each platform. Android logs one line more
        // before it, the one naming the host bridge, hence two lines there and one elsewhere.
        EXPECT_EQ(log.lines.back().message, Red(std::string("isSimulationMode:") + (c.simulation ? "True" : "False")));
        EXPECT_EQ(log.lines.size() - before, c.hostBridge ? 2u : 1u) << c.platform;
        Engine::GameObject* go = Engine::GameObject::Find("nativeBridge");
        ASSERT_NE(go, nullptr);
        EXPECT_TRUE(go->persistent());
        EXPECT_EQ(go->GetComponent<NativeBridge>(), bridge);
    }
}

TEST_F(BridgeTest, AndroidMakesTheHostBridgeOfTheConfiguredClass) {
    // StartOn restarts and creates in one go. The steps are spelled out here because the class
    // name must be set after the restart and before the bridge is made.
    platform = "Android";
    Restart();
    Engine::BuildSettings::Set(BridgeSettings::kHostBridgeClassKey, "com.example.game.HostBridge");
    NativeBridge::InitializeOnLoad();
    NativeBridge* b = NativeBridge::Instance();
    ASSERT_TRUE(b->hostBridge);
    EXPECT_EQ(b->hostBridge->className(), "com.example.game.HostBridge");
    EXPECT_TRUE(log.Contains(Red("platform:Android, hostBridge:com.example.game.HostBridge")));
}

TEST_F(BridgeTest, StartupHookCreatesTheBridgeUnlessASceneHoldsOne) {
    // The test never calls InitializeOnLoad itself: the hook registered here has to make the
    // bridge during Restart(true). The scene files must also be on disk before that restart.
    RegisterBridgeStartupHook();
    std::ofstream(data() / "scenes" / "list.json") << R"({"scenes":["Start"]})";
    WriteScene("Start", R"({"objects":[{"name":"Camera"}]})");
    Restart(true);
    Engine::GameObject* made = Engine::GameObject::Find("nativeBridge");
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->persistent());
    EXPECT_EQ(NativeBridge::Instance(), made->GetComponent<NativeBridge>());

    // Two bridges placed in the first scene: none is made, the last one is the instance.
    WriteScene("Start", R"({"objects":[{"name":"A","components":{"NativeBridge":{}}},
                                       {"name":"B","components":{"NativeBridge":{}}}]})");
    // The hook registered above still applies to this second restart. Finding no "nativeBridge"
    // object shows that it ran into the placed bridges and made none of its own.
    Restart(true);
    EXPECT_EQ(Engine::GameObject::Find("nativeBridge"), nullptr);
    Engine::GameObject* b = Engine::GameObject::Find("B");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(NativeBridge::Instance(), b->GetComponent<NativeBridge>());
    EXPECT_FALSE(b->persistent()) << "a placed bridge is not marked";
}

TEST_F(BridgeTest, InstanceReadsAsNullOnceTheBridgeIsGone) {
    StartOn("LinuxPlayer");
    // The fixture's own bridge pointer must not be used after this line, so the check goes through
    // Instance().
    Engine::DestroyImmediate(bridge->gameObject());
    EXPECT_EQ(NativeBridge::Instance(), nullptr);
}

// ---- requests and their routes

struct RequestCase {
    // Only labels failures. The name in the unsupported message is kept apart because its spelling
    // varies: ApiGameInfo is reported as apiGameInfo, but ApiHttpRequest keeps its capital.
    const char* what;
    std::function<void(NativeBridge&)> call;
    Strings lines;    // log lines before routing; {0} is the platform
    Call sent;        // what the host receives on Android and iOS
    const char* name; // in the unsupported-platform message
};

// Each call takes the bridge as an argument, so a row can run on whichever bridge the last StartOn
// made. Spelling and spacing are compared exactly. The first row passes "caller text" yet expects
// an empty parameter at the host: the game information request does not forward its argument.
std::vector<RequestCase> Requests() {
    // Compared as text both in the log and at the host, so key order and the lack of spaces
    // matter. It is what the arguments 3, false and true must turn into.
    std::string mode = R"({"maxCount":3,"isSingle":false,"isShowLoading":true})";
    return {
        {"ApiGameInfo",
         [](NativeBridge& b) { b.ApiGameInfo("caller text"); },
         {"{0} ApiGameInfo"},
         {"apiGameInfo", ""},
         "apiGameInfo"},
        {"ApiHttpRequest",
         [](NativeBridge& b) { b.ApiHttpRequest(R"({"requestId":"7"})"); },
         {R"(ApiHttpRequest: {"requestId":"7"})"},
         {"apiHttpRequest", R"({"requestId":"7"})"},
         "ApiHttpRequest"},
        {"ApiSendGroupTextMsg",
         [](NativeBridge& b) { b.ApiSendGroupTextMsg(R"({"msg":"hi"})"); },
         {R"(ApiSendGroupTextMsg: {"msg":"hi"})"},
         {"apiSendGroupTextMsg", R"({"msg":"hi"})"},
         "ApiSendGroupTextMsg"},
        {"ApiLeaveGroup",
         [](NativeBridge& b) { b.ApiLeaveGroup("g"); },
         {"ApiLeaveGroup: g"},
         {"apiLeaveGroup", "g"},
         "ApiLeaveGroup"},
        {"ApiGroupMsgListener",
         [](NativeBridge& b) { b.ApiGroupMsgListener("g"); },
         {"ApiGroupMsgListener: g"},
         {"apiGroupMsgListener", "g"},
         "ApiGroupMsgListener"},
        {"ApiRemoveGroupMsgListener",
         [](NativeBridge& b) { b.ApiRemoveGroupMsgListener("g"); },
         {"ApiRemoveGroupMsgListener: g"},
         {"apiRemoveGroupMsgListener", "g"},
         "ApiRemoveGroupMsgListener"},
        {"ApiSwitchVoiceService",
         [](NativeBridge& b) { b.ApiSwitchVoiceService("v"); },
         {"ApiSwitchVoiceService: v"},
         {"apiSwitchVoiceService", "v"},
         "ApiSwitchVoiceService"},
        {"ApiSwitchMyMic",
         [](NativeBridge& b) { b.ApiSwitchMyMic("{\"on\":1}"); },
         {"apiSwitchMyMic: {\"on\":1}"},
         {"apiSwitchMyMic", "{\"on\":1}"},
         "ApiSwitchMyMic"},
        {"ApiLeaveViceRoom",
         [](NativeBridge& b) { b.ApiLeaveViceRoom(); },
         {"ApiLeaveViceRoom"},
         {"apiLeaveViceRoom", ""},
         "ApiLeaveViceRoom"},
        {"ApiUserVoiceListener",
         [](NativeBridge& b) { b.ApiUserVoiceListener(); },
         {"ApiUserVoiceListener"},
         {"apiUserVoiceListener", ""},
         "apiUserVoiceListener"},
        {"ApiRemoveUserVoiceListener",
         [](NativeBridge& b) { b.ApiRemoveUserVoiceListener(); },
         {"{0} ApiRemoveUserVoiceListener"},
         {"apiRemoveUserVoiceListener", ""},
         "apiRemoveUserVoiceListener"},
        {"ApiCloseGameLoad",
         [](NativeBridge& b) { b.ApiCloseGameLoad(); },
         {"{0} apiCloseGameLoad"},
         {"apiCloseGameLoad", ""},
         "apiCloseGameLoad"},
        {"ApiChooseImage",
         [](NativeBridge& b) { b.ApiChooseImage(3, false, true); },
         {"{0} apiChooseImage", "使用int的模式测试", "{0} apiChooseImage paramJsonStr: " + mode},
         {"apiChooseImage", mode},
         "apiChooseImage"},
        {"ApiSharePic",
         [](NativeBridge& b) { b.ApiSharePic(R"({"title":"t","desc":"d","path":"/p.png"})"); },
         {"{0} apiSharePic"},
         {"apiSharePic", R"({"title":"t","desc":"d","path":"/p.png"})"},
         "apiSharePic"},
        {"ApiGetIp", [](NativeBridge& b) { b.ApiGetIp("ip"); }, {"{0} apiGetIp"}, {"apiGetIp", "ip"}, "apiGetIp"},
    };
}

TEST_F(BridgeTest, AndroidAndIosSendEveryRequestToTheHost) {
    for (const char* p : {"Android", "IPhonePlayer"}) {
        for (const RequestCase& r : Requests()) {
            StartOn(p);
            // The host belongs to the fixture and outlives StartOn. Without clearing, the second
            // row would see two calls and the comparison with a single one would fail.
            host.calls.clear();
            r.call(*bridge);
            Strings expected;
            for (auto& line : r.lines) expected.push_back(Fill(line, p));
            EXPECT_EQ(Logged(), expected) << p << " " << r.what;
            EXPECT_EQ(host.calls, std::vector<Call>{r.sent}) << p << " " << r.what;
        }
    }
}

TEST_F(BridgeTest, DesktopWithoutSimulationReportsEveryRequestAsUnsupported) {
    for (const RequestCase& r : Requests()) {
        StartOn("WindowsEditor");
        // This must follow StartOn, which clears the flag itself but then creates the bridge, and
        // creation on a desktop switches it on again.
        NativeBridge::isSimulationMode = false; // a script switched it off
        r.call(*bridge);
        Strings expected;
        for (auto& line : r.lines) expected.push_back(Fill(line, "WindowsEditor"));
        // Requests log their own lines before choosing a route, so the red message comes last.
        // ApiLeaveGroup gives "ApiLeaveGroup: g" and then the message.
        expected.push_back(Red(std::string("当前平台:WindowsEditor, 没有") + r.name + "接口的实现"));
        EXPECT_EQ(Logged(), expected) << r.what;
        EXPECT_TRUE(host.calls.empty()) << "desktops never call the host: " << r.what;
    }
}

TEST_F(BridgeTest, CallsWithoutASimulationRouteAreUnsupportedEvenInSimulation) {
    StartOn("WindowsEditor");
    // Guards the point of the test: if simulation were off, the unsupported message would prove
    // nothing about a missing simulation route.
    ASSERT_TRUE(NativeBridge::isSimulationMode);
    bridge->ApiLeaveGroup("{}");
    EXPECT_EQ(Logged(), Strings({"ApiLeaveGroup: {}", Red("当前平台:WindowsEditor, 没有ApiLeaveGroup接口的实现")}));
    // Without a new mark the next comparison would still hold the two lines of the first call.
    Mark();
    bridge->ApiSwitchMyMic("on");
    EXPECT_EQ(Logged(), Strings({"apiSwitchMyMic: on", Red("当前平台:WindowsEditor, 没有ApiSwitchMyMic接口的实现")}));
}

TEST_F(BridgeTest, AndroidWithoutTheHostBridgeDropsCallsSilently) {
    StartOn("Android");
    // The platform stays Android while the object that carries the calls is gone. Each request
    // then leaves only its own log line, with no unsupported message and no host call.
    bridge->hostBridge.reset();
    bridge->ApiGetIp("x");
    bridge->ApiGameInfo("");
    EXPECT_EQ(Logged(), Strings({"Android apiGetIp", "Android ApiGameInfo"}));
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(BridgeTest, ARequestWithoutAnInstalledHostIsReported) {
    for (const char* p : {"Android", "IPhonePlayer"}) {
        StartOn(p);
        // Repeated in each pass for clarity of state; StartOn does not install the host, which
        // only SetUp does. The warning checked below is the sole trace of the lost request besides
        // its own log line.
        parlor_set_host_call(nullptr, nullptr);
        bridge->ApiLeaveViceRoom();
        EXPECT_EQ(log.lines.back().type, Engine::LogType::Warning) << p;
        EXPECT_TRUE(log.Contains("apiLeaveViceRoom was not sent")) << p;
    }
}

TEST_F(BridgeTest, SimulationSwitchedOnByAScriptOnAndroidOnlyAffectsSimulationFirstCalls) {
    StartOn("Android");
    // Set after creation, so the host bridge still exists and both routes are open. Game
    // information and group text look at this flag first and answer locally; the address and HTTP
    // requests look at the platform first and go to the host.
    NativeBridge::isSimulationMode = true;
    std::string gameInfo, ip, group;
    bridge->ScirptsOnApiGameInfo = [&](const std::string& t) { gameInfo = t; };
    bridge->ScriptOnApiGetIp = [&](const std::string& t) { ip = t; };
    bridge->ScirptsOnApiGroupMsgListener = [&](const std::string& t) { group = t; };
    bridge->ApiGameInfo("");
    bridge->ApiSendGroupTextMsg(R"({"msg":"m"})");
    EXPECT_EQ(FromJson<MessageInfo>(gameInfo).msg, "发送成功");
    EXPECT_FALSE(group.empty());
    EXPECT_TRUE(host.calls.empty());
    bridge->ApiGetIp("p");
    bridge->ApiHttpRequest(R"({"requestId":"1"})");
    EXPECT_EQ(host.calls, (std::vector<Call>{{"apiGetIp", "p"}, {"apiHttpRequest", R"({"requestId":"1"})"}}));
    // The callback is installed, so an empty text shows that no simulated reply came in addition
    // to the host call.
    EXPECT_EQ(ip, "");
}

// ---- simulation replies

TEST_F(BridgeTest, SimulatedGameInformationReachesTheScriptsFirstThenTheLauncher) {
    StartOn("LinuxEditor");
    Strings order;
    std::string scriptsText, launcherText;
    bridge->ScirptsOnApiGameInfo = [&](const std::string& t) { order.push_back("scripts"), scriptsText = t; };
    bridge->OnApiGameInfo = [&](const std::string& t) { order.push_back("launcher"), launcherText = t; };
    bridge->ApiGameInfo("");
    EXPECT_EQ(order, Strings({"scripts", "launcher"}));
    EXPECT_EQ(scriptsText, launcherText);
    // The reply is logged once although two callbacks receive it.
    EXPECT_EQ(Logged(), Strings({"LinuxEditor ApiGameInfo", "apiGameInfo: " + scriptsText}));
    // Two decodes are needed: the envelope's data is a string that holds the game information as
    // JSON.
    GameInfo g = FromJson<GameInfo>(FromJson<MessageInfo>(scriptsText).data);
    EXPECT_TRUE(g.bundlePath.ends_with("/demo.bundle")) << g.bundlePath;

    // The default bundle is a setting; a caller's text is the reply itself.
    Engine::BuildSettings::Set(BridgeSettings::kDefaultStoryBundleKey, "manor.bundle");
    bridge->ApiGameInfo("");
    EXPECT_TRUE(FromJson<GameInfo>(FromJson<MessageInfo>(launcherText).data).bundlePath.ends_with("/manor.bundle"));
    std::string envelope = R"({"code":1,"msg":"发送成功","data":"{}"})";
    // In simulation an empty argument asks for the demo reply, while this text is passed on
    // unchanged, even though its data holds no game information.
    bridge->ApiGameInfo(envelope);
    EXPECT_EQ(scriptsText, envelope);
    EXPECT_EQ(launcherText, envelope);
}

TEST_F(BridgeTest, SimulatedGroupTextComesBackAsAnIncomingMessage) {
    StartOn("WindowsPlayer");
    std::string incoming;
    bool sendReply = false;
    bridge->ScirptsOnApiGroupMsgListener = [&](const std::string& t) { incoming = t; };
    bridge->ScirptsOnApiSendGroupTextMsg = [&](const std::string&) { sendReply = true; };
    bridge->ApiSendGroupTextMsg(R"({"msg":"大家好"})");
    // The simulated message arrives through the group listener, as if another player had sent it,
    // and the callback named after the request stays unused.
    EXPECT_FALSE(sendReply);
    Json message = Json::parse(FromJson<MessageInfo>(incoming).data);
    EXPECT_EQ(message["text"], "大家好");
    EXPECT_EQ(Logged().back(), "apiGroupMsgListener:" + incoming);

    // A parameter the producer cannot read fails the call; nothing is delivered.
    incoming.clear();
    // The reply is built before any callback runs, so a throw here leaves the listener's text as
    // it was cleared above. The array in the next line is valid JSON but not an object, and is
    // refused too.
    EXPECT_THROW(bridge->ApiSendGroupTextMsg("plain text"), std::invalid_argument);
    EXPECT_THROW(bridge->ApiHttpRequest("[]"), std::invalid_argument);
    EXPECT_EQ(incoming, "");
}

TEST_F(BridgeTest, SimulatedRepliesOfThePlatformFirstCalls) {
    StartOn("OSXEditor");
    std::string http, images, share, ip;
    bridge->ScirptsOnApiHttpRequest = [&](const std::string& t) { http = t; };
    bridge->ScriptsOnApiChooseImage = [&](const std::string& t) { images = t; };
    bridge->ScriptsOnApiSharePic = [&](const std::string& t) { share = t; };
    bridge->ScriptOnApiGetIp = [&](const std::string& t) { ip = t; };

    bridge->ApiHttpRequest(R"({"requestId":"req-1","url":"x"})");
    // The reply carries the request id in msg, which lets a script match it to its request.
    EXPECT_EQ(FromJson<MessageInfo>(http).msg, "req-1");
    EXPECT_EQ(Logged().back(), "apiHttpRequest 返回参数：" + http);

    Mark();
    bridge->ApiChooseImage(3, false, true);
    std::string mode = R"({"maxCount":3,"isSingle":false,"isShowLoading":true})";
    // The line with the type comes from the producer as it reads maxCount back from the JSON, so
    // it falls between the request's lines and the reply.
    EXPECT_EQ(Logged(), Strings({"OSXEditor apiChooseImage", "使用int的模式测试",
                                 "OSXEditor apiChooseImage paramJsonStr: " + mode, "maxCount: 3, type: Int64",
                                 "apiChooseImage: " + images}));
    std::string addresses = FromJson<MessageInfo>(images).data;
    // The addresses are joined by commas, so three pictures give two.
    EXPECT_EQ(std::count(addresses.begin(), addresses.end(), ','), 2);

    Mark();
    bridge->ApiSharePic("{}");
    // The simulated outcome is random, so only the set of codes can be checked here.
    int code = FromJson<MessageInfo>(share).code;
    EXPECT_TRUE(code == 0 || code == 1 || code == 2);
    EXPECT_EQ(Logged(), Strings({"OSXEditor apiSharePic", "apiSharePic: " + share}));

    Mark();
    bridge->ApiGetIp("");
    EXPECT_EQ(FromJson<MessageInfo>(ip).msg, "模拟获取ip成功");
    EXPECT_EQ(Logged(), Strings({"OSXEditor apiGetIp", "apiGetIp: " + ip}));
}

// ---- simulated speaker reports

TEST_F(BridgeTest, SpeakerReportsEverySecondOfRealTimeUntilRemoved) {
    StartOn("WindowsEditor");
    std::vector<SpeakerInfo> reports;
    bridge->ScirptsOnApiUserVoiceListener = [&](const std::string& t) {
        reports.push_back(FromJson<SpeakerInfo>(FromJson<MessageInfo>(t).data));
    };
    // Reports must follow real time. At this scale the 3.5 seconds run below are only 0.875
    // seconds of game time, in which a timer on game time would never fire.
    Engine::Time::SetTimeScale(0.25f); // game time does not matter
    bridge->ApiUserVoiceListener();
    // RunFor works in whole steps and may overshoot its end a little, so it stops short of the
    // full second.
    RunFor(0.98);
    EXPECT_TRUE(reports.empty()) << "the first report comes after one second";
    // Brings the total to 3.5 seconds, with reports due at 1, 2 and 3. Stopping halfway between
    // two reports keeps the count clear of step rounding.
    RunFor(3.5 - 0.98);
    bridge->ApiRemoveUserVoiceListener();
    ASSERT_EQ(reports.size(), 3u);
    for (auto& r : reports) EXPECT_EQ(r.speakers.size(), 1u);
    EXPECT_FALSE(bridge->isReportingSpeakers());
    EXPECT_EQ(Engine::UI::Timers::Count(), 0);
    // Two more reports would fall in this time if a timer had survived the removal.
    RunFor(2);
    EXPECT_EQ(reports.size(), 3u);
    // The request's own line is spelled with a capital A, so only a logged report would match this
    // lower-case text.
    EXPECT_FALSE(log.Contains("apiUserVoiceListener")) << "speaker reports are not logged";
}

TEST_F(BridgeTest, ListeningAgainReArmsTheSameTimers) {
    StartOn("WindowsEditor");
    int reports = 0;
    bridge->ScirptsOnApiUserVoiceListener = [&](const std::string&) { ++reports; };
    bridge->ApiUserVoiceListener();
    RunFor(0.6);
    // Had the first timer kept running, it would have fired at 1.0 second, within the 1.2 seconds
    // run in all before the first check. The next 0.5 seconds reach 1.1 after this call, enough
    // for exactly one report.
    bridge->ApiUserVoiceListener();
    // One timer sends the reports and one changes the speaker count. Four here would mean the
    // second call had added a new pair.
    EXPECT_EQ(Engine::UI::Timers::Count(), 2);
    RunFor(0.6);
    EXPECT_EQ(reports, 0) << "re-armed: a full second from the second call";
    RunFor(0.5);
    EXPECT_EQ(reports, 1);
}

TEST_F(BridgeTest, TheSpeakerCountChangesEveryTenSeconds) {
    // Twenty steps make a second, so the 11.5 seconds of this test take about 230 steps.
    delta = 0.05;
    StartOn("WindowsEditor");
    std::vector<size_t> counts;
    bridge->ScirptsOnApiUserVoiceListener = [&](const std::string& t) {
        counts.push_back(FromJson<SpeakerInfo>(FromJson<MessageInfo>(t).data).speakers.size());
    };
    bridge->ApiUserVoiceListener();
    // Stops after the change at 10 seconds and before the report at 11, so the count read next is
    // the one that report must carry.
    RunFor(10.5);
    int now = bridge->curTalkUsers();
    EXPECT_TRUE(now >= 0 && now <= 5);
    RunFor(1.0);
    ASSERT_EQ(counts.size(), 11u);
    // Covers the reports at 1 to 9 seconds. The tenth falls due together with the count change, so
    // its size depends on which timer runs first and is left unchecked.
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(counts[i], 1u);
    EXPECT_EQ(counts.back(), size_t(now));
    bridge->ApiRemoveUserVoiceListener();
    EXPECT_EQ(bridge->curTalkUsers(), now) << "removal keeps the count";
}

TEST_F(BridgeTest, RemovingWithoutListeningOnlyLogs) {
    StartOn("WindowsEditor");
    bridge->ApiRemoveUserVoiceListener();
    // The exact list also rules out an unsupported message: removal has a simulation route even
    // when no timer is running.
    EXPECT_EQ(Logged(), Strings({"WindowsEditor ApiRemoveUserVoiceListener"}));
}

} // namespace
