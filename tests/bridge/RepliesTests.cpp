/*
 * Drives the native bridge from the host's side and checks what reaches the script callbacks, the
 * host and the log. Messages sent with parlor_send_message are queued and take effect in the next
 * Step(), while handlers called directly on the bridge run at once. StartOn must come first, since
 * the platform name decides which route a pause or a close takes. The close tests follow one
 * chain: change to the Loading scene, stop the speaker reports, run OnCloseGame, then tell the
 * host or quit. The log and host.calls serve as the record of order, so many checks compare whole
 * lists.
 */
#include "BridgeTestSupport.h"
#include "engine/core/Application.h"
#include "engine/core/Scenes.h"
#include "engine/ui/Stage.h"
#include "engine/ui/Timers.h"

using namespace Parlor::Testing;
using namespace VFramework::Bridge;
using Strings = std::vector<std::string>;
using Call = std::pair<std::string, std::string>;

namespace {

class RepliesTest : public BridgeFixture {};

// Pairs the name the host sends with a pointer to the callback member it should reach. A member
// pointer needs no bridge object, so the table can be constant and one loop can install, send and
// check each case.
struct ReplyCase {
    const char* method;
    NativeBridge::StringCallback NativeBridge::*field;
    const char* logPrefix; // null: the handler writes no line
};

// The order here is both the order of sending and the expected order of arrival. Log prefixes are
// compared byte for byte, so a trailing space, a missing space or a full-width colon matters.
const ReplyCase kReplies[] = {
    {"apiGameInfo", &NativeBridge::ScirptsOnApiGameInfo, "apiGameInfo: "},
    {"apiHttpRequest", &NativeBridge::ScirptsOnApiHttpRequest, "apiHttpRequest 返回参数："},
    {"apiSendGroupTextMsg", &NativeBridge::ScirptsOnApiSendGroupTextMsg, "apiSendGroupTextMsg 返回参数："},
    {"apiGroupMsgListener", &NativeBridge::ScirptsOnApiGroupMsgListener, "apiGroupMsgListener:"},
    {"apiUserVoiceListener", &NativeBridge::ScirptsOnApiUserVoiceListener, nullptr},
    {"apiChooseImage", &NativeBridge::ScriptsOnApiChooseImage, "apiChooseImage: "},
    {"apiSharePic", &NativeBridge::ScriptsOnApiSharePic, "apiSharePic: "},
    {"apiGetIp", &NativeBridge::ScriptOnApiGetIp, "apiGetIp: "},
};

TEST_F(RepliesTest, HostRepliesArriveNextFrameInOrderAndUnchanged) {
    StartOn("Android");
    Strings got;
    // Each callback keeps its own copy of the method name and puts it before the text, giving
    // entries such as "apiGetIp=" plus the reply. A reply routed to the wrong callback therefore
    // fails even though all the texts are equal.
    for (const ReplyCase& r : kReplies)
        (bridge->*r.field) = [&got, m = std::string(r.method)](const std::string& t) { got.push_back(m + "=" + t); };

    // Escaped quotes and a nested array inside a string: a bridge that parsed and rewrote the
    // reply would probably change these bytes.
    std::string text = R"({"code":1,"msg":"ok","data":"{\"a\":[1,2]}"})";
    for (const ReplyCase& r : kReplies) parlor_send_message("nativeBridge", r.method, text.c_str());
    EXPECT_TRUE(got.empty()) << "replies wait for the next frame";
    Step();
    // With the eight cases, expected gets eight entries but lines only seven, because the voice
    // listener has no prefix.
    Strings expected, lines;
    for (const ReplyCase& r : kReplies) {
        expected.push_back(std::string(r.method) + "=" + text);
        if (r.logPrefix) lines.push_back(r.logPrefix + text);
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(Logged(), lines);
}

TEST_F(RepliesTest, AReplyWithoutItsCallbackIsLoggedAndDropped) {
    StartOn("IPhonePlayer");
    for (const ReplyCase& r : kReplies) parlor_send_message("nativeBridge", r.method, "t");
    Step();
    Strings lines;
    for (const ReplyCase& r : kReplies)
        if (r.logPrefix) lines.push_back(std::string(r.logPrefix) + "t");
    EXPECT_EQ(Logged(), lines) << "every handler is the bridge's: no warning about a missing receiver";

    // Names are matched by case: this differs from the handler apiGameInfo only in its first
    // letter, yet finds no receiver.
    parlor_send_message("nativeBridge", "ApiGameInfo", ""); // a request, not a reply handler
    Step();
    EXPECT_TRUE(log.Contains("SendMessage ApiGameInfo has no receiver"));
}

TEST_F(RepliesTest, ACallbackThatReplacesItselfFinishesSafely) {
    StartOn("Android");
    int first = 0, second = 0;
    // Assigning to the member destroys the std::function stored there while its body is still
    // running. The handler has to keep the callable alive until the call returns, for example by
    // calling a copy.
    bridge->ScirptsOnApiGroupMsgListener = [&](const std::string&) {
        ++first;
        bridge->ScirptsOnApiGroupMsgListener = [&](const std::string&) { ++second; };
    };
    bridge->apiGroupMsgListener("a");
    bridge->apiGroupMsgListener("b");
    // "a" goes to the first callback and "b" to its replacement, so each counter ends at 1.
    EXPECT_EQ(std::pair(first, second), std::pair(1, 1));
}

TEST_F(RepliesTest, ReleaseForgetsTheScriptCallbacksOnly) {
    StartOn("Android");
    int scripts = 0, launcherInfo = 0, closes = 0;
    // One counter serves all the script callbacks, so a single zero at the end shows that none of
    // them was kept.
    auto count = [&](const std::string&) { ++scripts; };
    for (const ReplyCase& r : kReplies) (bridge->*r.field) = count;
    bridge->ScriptOnAppPause = [&](bool) { ++scripts; };
    bridge->OnApiGameInfo = [&](const std::string&) { ++launcherInfo; };
    bridge->OnCloseGame = [&] { ++closes; };
    auto hostBridge = bridge->hostBridge;

    bridge->OnRelease();
    // Sent after the release, so the handlers still run and log; only the script callbacks behind
    // them are gone. The apiGameInfo reply also feeds OnApiGameInfo, which is why launcherInfo
    // reaches 1.
    for (const ReplyCase& r : kReplies) parlor_send_message("nativeBridge", r.method, "late");
    Step();
    bridge->apiDidBecomeActiveNotification();
    EXPECT_EQ(scripts, 0);
    EXPECT_EQ(launcherInfo, 1) << "the launcher's game information callback still works";
    EXPECT_TRUE(log.Contains("apiGroupMsgListener:late"));
    EXPECT_TRUE(bridge->OnCloseGame);
    EXPECT_EQ(bridge->hostBridge, hostBridge);
}

TEST_F(RepliesTest, ReleaseKeepsTheSimulatedSpeakerReportsRunning) {
    StartOn("WindowsEditor");
    bridge->ApiUserVoiceListener();
    bridge->OnRelease();
    EXPECT_TRUE(bridge->isReportingSpeakers());
    RunFor(1.0); // reports still come, and are dropped
    // An exact count catches both a report timer stopped by the release and one started twice.
    EXPECT_EQ(Engine::UI::Timers::Count(), 2);
}

// ---- pause notifications

TEST_F(RepliesTest, PauseNotificationsOutsideIosOnlyLog) {
    StartOn("Android");
    int calls = 0;
    bridge->ScriptOnAppPause = [&](bool) { ++calls; };
    bridge->apiWillResignActiveNotification();
    EXPECT_FALSE(Engine::UI::Stage::applicationPaused());
    // Set by hand to the opposite of what a resume would leave, so a handler that cleared the flag
    // on Android would be noticed.
    Engine::UI::Stage::SetApplicationPaused(true);
    bridge->apiDidBecomeActiveNotification();
    EXPECT_TRUE(Engine::UI::Stage::applicationPaused());
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(Engine::UI::Stage::forcedTextUpdateCount(), 0);
    EXPECT_EQ(Logged(), Strings({"Android 请走 OnApplicationPause true", "Android 请走 OnApplicationPause false"}));
}

TEST_F(RepliesTest, IosPauseAndResumeReachTheStageThenTheScripts) {
    StartOn("IPhonePlayer");
    std::vector<std::pair<bool, bool>> heard; // (paused, stage flag at that moment)
    std::string label = "old";
    bridge->ScriptOnAppPause = [&](bool paused) {
        // Reads the stage flag inside the callback. The pairs {true, true} and {false, false} hold
        // only if the stage changed before the scripts were told.
        heard.emplace_back(paused, Engine::UI::Stage::applicationPaused());
        if (!paused) {
            EXPECT_EQ(label, "set while paused") << "texts are refreshed before the scripts hear";
        }
    };
    parlor_send_message("nativeBridge", "apiWillResignActiveNotification", "");
    Step();
    // Queued between pause and resume. The resume has to run it before ScriptOnAppPause(false),
    // where the label is checked.
    Engine::UI::Stage::DeferTextUpdate(&label, [&] { label = "set while paused"; });
    parlor_send_message("nativeBridge", "apiDidBecomeActiveNotification", "");
    Step();
    EXPECT_EQ(heard, (std::vector<std::pair<bool, bool>>{{true, true}, {false, false}}));
    EXPECT_EQ(Logged(), Strings({"IPhonePlayer  进入后台 apiWillResignActiveNotification:",
                                 "IPhonePlayer 进入前台 apiDidBecomeActiveNotification:"}));
}

// ---- the close sequence

class CloseTest : public BridgeFixture {
protected:
    // The close sequence loads this scene by name, so its file has to exist before a test calls
    // ApiCloseGame.
    void SetUp() override {
        BridgeFixture::SetUp();
        WriteScene("Loading", R"({"objects":[{"name":"LoadingView"}]})");
    }
    // Starts a game scene with one object, then the bridge on `name`.
    void StartGame(const std::string& name) {
        StartOn(name);
        // Belongs to the game scene, so its disappearance later proves that the scene was really
        // replaced.
        Engine::GameObject::Create("GameRoot");
        bridge->OnCloseGame = [this] {
            order.push_back("OnCloseGame");
            EXPECT_NE(Engine::Scenes::GetSceneByName("Loading"), nullptr) << "runs once Loading is there";
        };
        Mark();
    }
    bool LoadingActive() const {
        auto* s = Engine::Scenes::GetActiveScene();
        return s && s->name == "Loading";
    }
    Strings order;
};

TEST_F(CloseTest, EditorChangesToLoadingReleasesAndReportsNoHostRoute) {
    StartGame("WindowsEditor");
    bridge->ApiUserVoiceListener();
    Mark();
    // Returns with nothing done yet: the release and the final report wait for the scene's loaded
    // callback.
    bridge->ApiCloseGame(R"({"reason":"end"})");
    EXPECT_TRUE(Logged().empty()) << "nothing is logged before the scene has loaded";
    EXPECT_TRUE(order.empty());
    ASSERT_TRUE(StepUntil([&] { return !order.empty(); }, 10));
    EXPECT_TRUE(LoadingActive());
    // The order is the contract: speaker reports stop first, then the release callback runs, then
    // the close is reported. The editor has neither a host call nor a quit, so the last line is
    // the red error.
    EXPECT_EQ(Logged(), Strings({"WindowsEditor ApiRemoveUserVoiceListener", "WindowsEditor OnCloseGame Invoke",
                                 R"(WindowsEditor apiCloseGame {"reason":"end"})",
                                 Red("当前平台:WindowsEditor, 没有apiCloseGame接口的实现")}));
    EXPECT_FALSE(bridge->isReportingSpeakers());
    EXPECT_EQ(Engine::GameObject::Find("GameRoot"), nullptr) << "the game scene is gone";
    EXPECT_EQ(NativeBridge::Instance(), bridge) << "the bridge survives the change";
    EXPECT_FALSE(Engine::Application::isQuitting());
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(CloseTest, DesktopPlayersQuit) {
    StartGame("WindowsPlayer");
    bridge->ApiCloseGame("");
    StepUntil([&] { return !order.empty(); }, 10);
    EXPECT_TRUE(Engine::Application::isQuitting());
    EXPECT_FALSE(log.Contains("没有apiCloseGame"));
}

TEST_F(CloseTest, PhonesTellTheHostAfterTheRelease) {
    for (const char* p : {"Android", "IPhonePlayer"}) {
        StartGame(p);
        // Drops whatever starting the bridge sent, which leaves only the calls of the close.
        host.calls.clear();
        // Replaces the callback from StartGame and writes a marker into the host's own list, so
        // one comparison shows the release falling between the two host calls.
        bridge->OnCloseGame = [&] { host.calls.emplace_back("(release)", ""); };
        bridge->ApiCloseGame("bye");
        StepUntil([&] { return host.calls.size() >= 3; }, 10);
        EXPECT_EQ(host.calls,
                  (std::vector<Call>{{"apiRemoveUserVoiceListener", ""}, {"(release)", ""}, {"apiCloseGame", "bye"}}))
            << p;
        EXPECT_TRUE(LoadingActive()) << p;
    }
}

TEST_F(CloseTest, AFailingReleaseOrAMissingSceneStillClosesTheGame) {
    StartGame("Android");
    // Both failures happen in one close: the scene cannot load and the callback throws. Neither
    // may stop the final apiCloseGame, or the player would stay in a game that has ended.
    std::filesystem::remove(data() / "scenes" / "Loading.scene.json");
    bridge->OnCloseGame = [] { throw std::runtime_error("release broke"); };
    bridge->ApiCloseGame("p");
    Step(2);
    EXPECT_TRUE(log.Contains("did not load; closing without it"));
    EXPECT_TRUE(log.Contains("release broke"));
    ASSERT_FALSE(host.calls.empty());
    EXPECT_EQ(host.calls.back(), Call("apiCloseGame", "p"));
}

TEST_F(CloseTest, ASceneChangeThatNeverCompletesNeverReleases) {
    StartGame("Android");
    bridge->OnCloseGame = [this] { order.push_back("OnCloseGame"); };
    std::function<void()> pending;
    // Stands in for the scene module and keeps the completion instead of calling it, so the test
    // decides when the load ends.
    NativeBridge::SetSceneChanger([&](const std::string& scene, std::function<void()> loaded) {
        EXPECT_EQ(scene, "Loading");
        pending = std::move(loaded);
    });
    bridge->ApiCloseGame("p");
    // There is no timeout: after five frames without the completion, nothing has been released or
    // sent.
    Step(5);
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(host.calls.empty());
    pending(); // the scene module reports the load at last
    EXPECT_EQ(order, Strings({"OnCloseGame"}));
    EXPECT_EQ(host.calls.back(), Call("apiCloseGame", "p"));
    // The changer is set on the class and refers to the local pending, so it has to be removed
    // before this test returns.
    NativeBridge::SetSceneChanger({});
}

} // namespace
