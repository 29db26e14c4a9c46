// The launcher: start-up, the game start sequence, tear-down and a second game.
#include "assets/modules/ResourceManager.h"
#include "assets/modules/SceneManager.h"
#include "audio/AudioManager.h"
#include "bridge/MessageInfo.h"
#include "engine/render/Camera.h"
#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/ui/Stage.h"
#include "engine/ui/Timers.h"
#include "engine/ui/UIConfig.h"
#include "framework/core/Logger.h"
#include "launcher/GameBundleManager.h"
#include "launcher/SimulatedStart.h"
#include "logcapture/LoggerCatch.h"
#include "lua/LuaManager.h"
#include "net/NetworkManager.h"
#include "support/Listen.h"
#include "scene/CameraManager.h"
#include "scene/SceneAnimManager.h"

#include "tests/launcher/LauncherFixture.h"
#include <chrono>
#include <fstream>
#include <thread>

using namespace VFramework;
using Parlor::Testing::LauncherFixture;

namespace {

// The reply is JSON within JSON: the game information is turned into text first and then stored as
// the string "data" of the envelope. Code 1 stands for success and 0 makes the launcher ask again.
// The title is what the offline lookup uses, while the bundle path gives the story's file name and
// folder.
std::string Reply(const std::string& bundlePath, int code = 1, const std::string& title = "午夜来客") {
    Bridge::GameInfo info = Bridge::MakeDemoGameInfo("demo.bundle");
    info.bundlePath = bundlePath;
    info.script_info.name = title;
    info.script_info.id = "42";
    Bridge::MessageInfo m;
    m.code = code;
    m.data = Bridge::ToJson(info);
    m.msg = "发送成功";
    return Bridge::ToJson(m);
}

using Launch = LauncherFixture;

} // namespace

TEST_F(Launch, StartUpCreatesTheModulesAndBindsTheBridge) {
    // The modules exist before the first frame, because Restart in the fixture has already loaded
    // the start scene.
    ASSERT_NE(launcher(), nullptr);
    ASSERT_NE(bridge(), nullptr);
    EXPECT_TRUE(log.Contains("_CreateGameModules"));
    EXPECT_TRUE(log.Contains("Create game module : VFramework.Network.NetworkManager"));
    EXPECT_EQ(Engine::UI::UIConfig::defaultFont, "SourceHanSansCN-Regular");
    EXPECT_EQ(Engine::Application::targetFrameRate(), 60);
    Step();
    EXPECT_TRUE(log.Contains("Launcher Start"));
    EXPECT_TRUE(bool(bridge()->OnApiGameInfo));
    EXPECT_TRUE(Bridge::NativeBridge::isSimulationMode) << "Linux is a desktop";
    EXPECT_FALSE(log.Contains("apiGameInfo")) << "no request in simulation mode";
}

TEST_F(Launch, AGameInfoReplyRunsTheStartSequence) {
    Step();
    launcher()->GetGameInfo(Reply("/downloads/a/b/demo.bundle"));
    // These values are set within GetGameInfo, before any frame. The path
    // /downloads/a/b/demo.bundle is split into the folder /downloads/a/b and the name demo,
    // without its extension.
    EXPECT_EQ(VEngine::Versions::CurStory, "demo");
    EXPECT_EQ(VEngine::Versions::StoryName, "demo");
    EXPECT_EQ(VEngine::Versions::DownloadDataPath, "/downloads/a/b");
    EXPECT_TRUE(
        log.Contains("GetGameInfo bundleFile:/downloads/a/b/demo.bundle bundlePath:/downloads/a/b fileName:demo"));
    // The start sequence is spread over frames, so the story is waited for; at 0.02 s a step, 200
    // steps are 4 s of engine time.
    ASSERT_TRUE(StepUntil([&] { return log.Contains("story started"); }, 200));
    EXPECT_TRUE(log.Contains("Initialize: Success"));
    EXPECT_TRUE(log.Contains("common main loaded"));
    EXPECT_TRUE(Launcher::_isGameStart);
}

TEST_F(Launch, ASecondReplyWhileAGameRunsOnlyUpdatesTheStoredValues) {
    Step();
    launcher()->GetGameInfo(Reply("/x/demo.bundle"));
    ASSERT_TRUE(StepUntil([&] { return log.Contains("story started"); }, 200));
    launcher()->GetGameInfo(Reply("/y/other.bundle"));
    // The stored values follow the newest reply even though the running game is still "demo", so
    // they need not describe the story being played.
    EXPECT_EQ(VEngine::Versions::CurStory, "other");
    EXPECT_EQ(VEngine::Versions::DownloadDataPath, "/y");
    // Some frames in which a wrongly started second sequence could show itself before the count is
    // taken.
    Step(5);
    EXPECT_EQ(log.Count("story started"), 1);
}

TEST_F(Launch, AFailureCodeAsksAgainTwoSecondsLaterOnRealTime) {
    Step();
    launcher()->GetGameInfo(Reply("/x/demo.bundle", 0));
    EXPECT_FALSE(Launcher::_isGameStart);
    // A step is 0.02 s: 99 of them stay just under the two seconds, and the two after the check
    // bring the total to 2.02 s.
    Step(99); // 1.98 s
    EXPECT_FALSE(log.Contains("获取房间数据异常，0, 重新获取"));
    Step(2);
    EXPECT_TRUE(log.Contains("获取房间数据异常，0, 重新获取"));
    EXPECT_TRUE(log.Contains("ApiGameInfo")) << "the request goes out again";
}

TEST_F(Launch, AnEmptyReplyStartsTheGameWithoutGameInformation) {
    Step();
    // With no reply there is no path to take a story from, so "firstStory", which the fixture sets
    // to "demo", decides.
    launcher()->GetGameInfo("");
    ASSERT_TRUE(StepUntil([&] { return log.Contains("story started"); }, 200));
    EXPECT_TRUE(log.Contains("当前gameInfo is IsNullOrEmpty"));
}

TEST_F(Launch, OfflineOrWindowsLooksTheStoryUpByTitle) {
    Step();
    // Set before the reply, since GetGameInfo reads it while it works out the names. CurStory
    // still comes from the file name, "container", but StoryName comes from looking the title up
    // in GameBundles.json, which gives "harbor".
    VEngine::Versions::OfflineMode = true;
    launcher()->GetGameInfo(Reply("/x/container.bundle", 1, "雾港疑云"));
    EXPECT_EQ(VEngine::Versions::CurStory, "container");
    EXPECT_EQ(VEngine::Versions::StoryName, "harbor");
    EXPECT_TRUE(log.Contains("id: 42, name: 雾港疑云, storyName: harbor"));
    Engine::Runtime::Shutdown(); // before the sequence looks for "harbor"
}

TEST_F(Launch, AnUnknownTitleOfflineKeepsTheStoryName) {
    Step();
    VEngine::Versions::OfflineMode = true;
    // A marker value: the title in the reply is not in the table, so finding the marker again
    // proves that the failed lookup wrote nothing, not even an empty name.
    VEngine::Versions::StoryName = "previous";
    launcher()->GetGameInfo(Reply("/x/container.bundle", 1, "无名"));
    EXPECT_EQ(VEngine::Versions::StoryName, "previous");
    EXPECT_TRUE(log.Contains("找不到剧本《无名》id[42]对应的bundle名字, 可能会导致后面出现异常!"));
}

TEST_F(Launch, CustomLoadPathAliases) {
    // The root Assets/GameRes/ and the last extension are removed, so LuaMain.lua.txt keeps its
    // .lua. Paths under Scenes and Prefabs are cut down to the bare file name, which means that
    // two files of the same name in different folders there share an alias.
    struct Case {
        const char* path;
        const char* alias;
    } cases[] = {
        {"Assets/GameRes/UI/Main.png", "UI/Main"},
        {"Assets/GameRes/Scenes/Hall.glb", "Hall"},
        {"Assets/GameRes/Prefabs/Roles/hero.prefab.glb", "hero.prefab"},
        {"Assets/GameRes/MainModules/LuaSrc/LuaMain.lua.txt", "MainModules/LuaSrc/LuaMain.lua"},
        {"noextension", "noextension"},
        // The root is removed in one pass: a root that the removal joins together stays.
        {"Assets/GameAssets/GameRes/Res/UI/a.png", "Assets/GameRes/UI/a"},
    };
    // In the last case the root is found inside the path: "Assets/Game" and "Res/UI/a.png" are
    // left, which join to Assets/GameRes/UI/a.png. That is not searched again; only .png is
    // dropped.
    for (auto& c : cases) EXPECT_EQ(launcher()->LoadByNameWithoutExtension(c.path), c.alias) << c.path;
}

TEST_F(Launch, APauseChangeReachesTheStageAndTheScriptsExceptOnIos) {
    using Engine::RuntimePlatform;
    using Engine::UI::Stage;
    Step();
    // The platform is process-wide, so the real one is kept and put back at the end. There is no
    // ASSERT between the two places that could leave the test early.
    const RuntimePlatform own = Engine::Application::platform();
    struct Case {
        RuntimePlatform platform;
        bool paused;
        bool reachesStageAndScripts;
        bool refreshesText;
    } cases[] = {
        {RuntimePlatform::Android, true, true, false},
        {RuntimePlatform::Android, false, true, true},
        {RuntimePlatform::IPhonePlayer, true, false, false},
        {RuntimePlatform::IPhonePlayer, false, false, false},
    };
    for (const Case& c : cases) {
        const char* name = Engine::PlatformName(c.platform);
        Engine::Application::SetPlatform(c.platform);
        // Starts from the opposite state, so that a change can be told from no change: on iOS the
        // stage must still hold !c.paused afterwards.
        Stage::SetApplicationPaused(!c.paused);
        // Taken after the state was set, so only refreshes made by OnApplicationPause are counted.
        const int refreshes = Stage::forcedTextUpdateCount();
        std::vector<std::string> heard;
        // The text records how many refreshes had happened when the scripts were called, which
        // checks the order too: on return to the foreground, "after 1 refreshes" means that the
        // text was refreshed before the scripts heard of it.
        bridge()->ScriptOnAppPause = [&](bool p) {
            heard.push_back(Engine::Format("{0} after {1} refreshes", p, Stage::forcedTextUpdateCount() - refreshes));
        };
        launcher()->OnApplicationPause(c.paused);
        EXPECT_TRUE(log.Contains(Engine::Format("OnApplicationPause:{0}, Application.platform:{1}", c.paused, name)));
        EXPECT_EQ(Stage::applicationPaused(), c.reachesStageAndScripts ? c.paused : !c.paused) << name;
        EXPECT_EQ(Stage::forcedTextUpdateCount() - refreshes, c.refreshesText ? 1 : 0) << name;
        std::vector<std::string> expected;
        if (c.reachesStageAndScripts)
            expected.push_back(Engine::Format("{0} after {1} refreshes", c.paused, c.refreshesText ? 1 : 0));
        // On iOS both lists are empty, so the scripts must not be called at all.
        EXPECT_EQ(heard, expected) << name;
    }
    EXPECT_TRUE(log.Contains("Application.platform:Android, 进入后台 OnApplicationPause true"));
    EXPECT_TRUE(log.Contains("Application.platform:Android, 进入前台 OnApplicationPause false"));
    EXPECT_FALSE(log.Contains("Application.platform:IPhonePlayer, 进入"));
    // The function refers to locals of the loop, which are gone by now, so it must not stay in the
    // bridge.
    bridge()->ScriptOnAppPause = nullptr;
    Engine::Application::SetPlatform(own);
}

TEST_F(Launch, CloseTearsDownAndASecondGameStartsWithTheSameModules) {
    Step();
    launcher()->GetGameInfo(Reply("/x/demo.bundle"));
    ASSERT_TRUE(StepUntil([&] { return log.Contains("story started"); }, 200));
    // Kept to compare with the instance of the second game: closing releases the modules' contents
    // but does not replace the modules.
    auto* lua = Lua::LuaManager::Instance();
    bridge()->ApiCloseGame("{}");
    // Closing goes through a scene change first, so the release is seen only some frames after the
    // call.
    ASSERT_TRUE(StepUntil([&] { return log.Contains("_DeleteGameModules"); }, 100));
    EXPECT_FALSE(Launcher::_isGameStart);
    // The functions that the scripts left in the bridge belong to the closed game's Lua state, so
    // they have to be gone before another game starts.
    EXPECT_FALSE(bool(bridge()->ScirptsOnApiGameInfo)) << "the scripts' callbacks are empty after release";
    EXPECT_NE(launcher(), nullptr) << "the launcher survives the Loading scene";

    launcher()->GetGameInfo(Reply("/x/demo.bundle"));
    ASSERT_TRUE(StepUntil([&] { return log.Count("story started") == 2; }, 200));
    EXPECT_EQ(Lua::LuaManager::Instance(), lua);
    // Still one creation after two games, as the second one uses the modules that start-up made.
    EXPECT_EQ(log.Count("Create game module : VFramework.Network.NetworkManager"), 1);
}

TEST_F(Launch, LogCaptureComesFirstAndItsListsEmptyAtClose) {
    using VFramework::LogCapture::LoggerCatch;
    const auto& modules = Core::VGEngine::Modules();
    ASSERT_FALSE(modules.empty());
    // The list is ordered by priority, highest first; with -1 the log capture comes before the
    // modules whose start it is to record.
    EXPECT_EQ(modules[0].Module, LoggerCatch::Instance());
    EXPECT_EQ(modules[0].Priority, -1);
    const std::string file = LoggerCatch::Instance()->logPath();
    EXPECT_EQ(std::filesystem::path(file).parent_path(), temp / "persistent" / "Logs")
        << "enableLog keeps a local file";
    Step();
    launcher()->GetGameInfo(Reply("/x/demo.bundle"));
    ASSERT_TRUE(StepUntil([&] { return log.Contains("story started"); }, 200));
    bridge()->ApiCloseGame("{}");
    ASSERT_TRUE(StepUntil([&] { return log.Contains("_DeleteGameModules"); }, 100));
    // The list need not be empty, since closing itself goes on logging; only lines of the closed
    // game must be gone.
    for (auto& line : LoggerCatch::Instance()->logListForSever)
        EXPECT_EQ(line.find("story started"), std::string::npos) << "released with the game";
    Step();
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The file is checked for what the list has lost: release empties the list in memory but does
    // not cut the local file.
    EXPECT_NE(text.find("Log：story started"), std::string::npos) << "the local file keeps the game's lines";
}

// The launcher's switch off: the module is there, captures nothing and makes no file.
class LaunchWithoutLogCatch : public LauncherFixture {
protected:
    // The base class has already started once with capture on, which left modules, logger state
    // and a Logs folder behind. The shutdown comes before the two resets, and the folder is
    // deleted so that one found later can only come from the second start. The settings must be in
    // place before Restart, because start-up reads them.
    void SetUp() override {
        LauncherFixture::SetUp();
        // Start again, as a fresh process would, with the switch off.
        Engine::Runtime::Shutdown();
        Core::VGEngine::ResetForTests();
        Core::VLog::ResetForTests();
        std::filesystem::remove_all(temp / "persistent" / "Logs");
        Engine::BuildSettings::Set("firstStory", "demo");
        Engine::BuildSettings::Set("enableLogCatch", "false");
        Restart(true);
    }
};

TEST_F(LaunchWithoutLogCatch, TheModuleKeepsNothing) {
    using VFramework::LogCapture::LoggerCatch;
    Step(2);
    ASSERT_NE(LoggerCatch::Instance(), nullptr);
    // The switch affects what the module does, not whether it exists: it keeps its first place, so
    // the order of the others is the same in both settings.
    EXPECT_EQ(Core::VGEngine::Modules()[0].Module, LoggerCatch::Instance());
    EXPECT_TRUE(LoggerCatch::Instance()->logListForSever.empty());
    EXPECT_FALSE(std::filesystem::exists(temp / "persistent" / "Logs"));
}

TEST_F(Launch, TheSceneModulesTickBetweenTheSceneModuleAndTheLuaManagerAndReleaseOnClose) {
    using VFramework::SceneAnim::CameraFollow;
    using VFramework::SceneAnim::CameraManager;
    using VFramework::SceneAnim::SceneAnimManager;
    std::vector<std::string> order;
    // One above the highest priority the loop may meet, so the first module passes: -1 < 1. After
    // that each priority must be strictly lower than the one before, which rules out duplicates as
    // well.
    int32_t last = 1;
    for (const auto& w : Core::VGEngine::Modules()) {
        // Modules of other types add nothing, so the list shows the relative order of these four
        // and not that they are direct neighbours.
        if (dynamic_cast<Scene::SceneManager*>(w.Module)) order.push_back("scene");
        if (dynamic_cast<SceneAnimManager*>(w.Module)) order.push_back("sceneAnim");
        if (dynamic_cast<CameraManager*>(w.Module)) order.push_back("camera");
        if (dynamic_cast<Lua::LuaManager*>(w.Module)) order.push_back("lua");
        EXPECT_LT(w.Priority, last) << "created with 0: each one lower";
        last = w.Priority;
    }
    EXPECT_EQ(order, (std::vector<std::string>{"scene", "sceneAnim", "camera", "lua"}));
    ASSERT_TRUE(Engine::GameObject::Find("RoleRoots"));

    Step();
    launcher()->GetGameInfo(Reply("/x/demo.bundle"));
    ASSERT_TRUE(StepUntil([&] { return log.Contains("story started"); }, 200));
    // The start scene brings no camera of its own, so the test makes one for the camera module to
    // work on.
    Engine::GameObject* cam = Engine::GameObject::Create("Main Camera");
    cam->AddComponent<Engine::Render::Camera>();
    Engine::DontDestroyOnLoad(cam); // the close loads "Loading" before the release
    CameraManager::Instance()->PlayEnterAnim(0);
    // Makes sure that the follow component was really added; otherwise its absence after the close
    // would prove nothing.
    ASSERT_EQ(cam->GetComponents<CameraFollow>().size(), 1u);
    // Any non-empty function will do: it gives the release something to clear.
    SceneAnimManager::Instance()->CameraEndFun = [](std::optional<std::string>) {};
    bridge()->ApiCloseGame("{}");
    ASSERT_TRUE(StepUntil([&] { return log.Contains("_DeleteGameModules"); }, 100));
    EXPECT_TRUE(cam->GetComponents<CameraFollow>().empty());
    EXPECT_FALSE(bool(SceneAnimManager::Instance()->CameraEndFun));
    EXPECT_TRUE(Engine::GameObject::Find("RoleRoots")) << "the roots persist across the Loading scene";
}

TEST_F(Launch, TheSimulatedLocalStartFeedsTheBridge) {
    Step();
    SimulatedStart start;
    start.bundle = "demo";
    start.local = true;
    std::string error;
    // Enter takes the place of the native side and feeds the reply in itself, so GetGameInfo is
    // not called here. The error text is shown only when it fails.
    ASSERT_TRUE(start.Enter(&error)) << error;
    ASSERT_TRUE(StepUntil([&] { return log.Contains("story started"); }, 200));
    EXPECT_TRUE(log.Contains("OnApiGameInfo") || Launcher::_isGameStart);
}

TEST_F(Launch, ThePanelsPlayFlowEditsTheRecord) {
    SimulatedStart start;
    start.story = "午夜来客";
    start.players = 3;
    start.hasMaster = true;
    start.dmIndex = 1;
    start.role = "123";
    start.room = "77";
    start.gameAddr = "127.0.0.1:9000";
    std::string reply;
    ASSERT_TRUE(start.BuildReply(reply, nullptr));
    // Unpacked in the same two steps in which the reply is built: first the envelope, then the
    // JSON text in its data field.
    auto envelope = Bridge::FromJson<Bridge::MessageInfo>(reply);
    auto info = Bridge::FromJson<Bridge::GameInfo>(envelope.data);
    EXPECT_EQ(info.myUid, "100023");
    // The room number is used twice, with the prefix r_ for the room and bare for the play record.
    EXPECT_EQ(info.room_id, "r_77");
    EXPECT_EQ(info.play_record_detail_id, "77");
    EXPECT_EQ(info.game_addr, "127.0.0.1:9000");
    EXPECT_FALSE(info.host.has_value()) << "switch index 1 always clears the host";
    Bridge::GameInfo demo = Bridge::MakeDemoGameInfo("demo");
    // Three players take entries 1, 2 and 3, so the demo list needs at least four; entry 0 is
    // passed over, and the first role of the result is therefore entry 1.
    ASSERT_GE(demo.role_list.size(), 4u);
    ASSERT_EQ(info.role_list.size(), 3u) << "entries 1..3 of the demo list";
    EXPECT_EQ(info.role_list[0].script_role_detail.id, demo.role_list[1].script_role_detail.id);

    // The role has to be a number. A bad one makes BuildReply return false, and a caller that does
    // not want the reason may pass null for the error.
    start.role = "abc";
    EXPECT_FALSE(start.BuildReply(reply, nullptr));
}

TEST_F(Launch, ReleaseSkipsModulesThatAreGone) {
    Step();
    // Release is then called directly, with no game started, and has to look each module up again
    // and go on when one is missing; reaching the log line shows that it got to the end.
    Core::VGEngine::DeleteModule<Network::NetworkManager>();
    Core::VGEngine::DeleteModule<Lua::LuaManager>();
    launcher()->Release();
    EXPECT_TRUE(log.Contains("_DeleteGameModules"));
    EXPECT_FALSE(Launcher::_isGameStart);
}

TEST_F(Launch, TheStartStateSaysWhetherTheGameStarted) {
    Step();
    EXPECT_EQ(Launcher::startState, Launcher::StartState::Waiting);
    launcher()->GetGameInfo(Reply("/x/demo.bundle"));
    // Waits for the end of Waiting rather than for Started, so a failed start ends the wait at
    // once and is reported by the next line.
    ASSERT_TRUE(StepUntil([&] { return Launcher::startState != Launcher::StartState::Waiting; }, 200));
    EXPECT_EQ(Launcher::startState, Launcher::StartState::Started);

    // A story with no manifest fails at its registration, the first reason kept.
    bridge()->ApiCloseGame("{}");
    // A reply that comes while a game runs only updates the stored values, so the next one has to
    // wait until the close has reset this flag.
    ASSERT_TRUE(StepUntil([&] { return !Launcher::_isGameStart; }, 100));
    launcher()->GetGameInfo(Reply("/x/nosuch.bundle"));
    // The state must have gone back to Waiting by now; if it still said Started from the first
    // game, this wait would end without a frame.
    ASSERT_TRUE(StepUntil([&] { return Launcher::startState != Launcher::StartState::Waiting; }, 200));
    EXPECT_EQ(Launcher::startState, Launcher::StartState::Failed);
    EXPECT_NE(Launcher::startFailure.find("the story 'nosuch' could not be registered"), std::string::npos)
        << Launcher::startFailure;

    // An entry chunk that raises fails the start with its error.
    bridge()->ApiCloseGame("{}");
    ASSERT_TRUE(StepUntil([&] { return !Launcher::_isGameStart; }, 100));
    // This entry script raises while it is being loaded, before it could return its table, so the
    // error comes from the chunk itself and not from Start. The engine is restarted after the
    // packing.
    PackStory("broken", "error('entry exploded')");
    Restart(true);
    Step();
    launcher()->GetGameInfo(Reply("/x/broken.bundle"));
    ASSERT_TRUE(StepUntil([&] { return Launcher::startState != Launcher::StartState::Waiting; }, 200));
    EXPECT_EQ(Launcher::startState, Launcher::StartState::Failed);
    // Only a part is compared, because Lua puts the place of the error in front of the message.
    EXPECT_NE(Launcher::startFailure.find("entry exploded"), std::string::npos) << Launcher::startFailure;
}

TEST_F(Launch, CloseGoesToLoadingThroughTheSceneModuleAndReleasesTheStoryScenes) {
    // Both scenes hold one named object, so whether a scene is loaded can be seen by looking for
    // its root.
    std::ofstream(data() / "scenes" / "Hall.scene.json") << R"({"objects": [{"name": "HallRoot"}]})";
    std::ofstream(data() / "scenes" / "Attic.scene.json") << R"({"objects": [{"name": "AtticRoot"}]})";
    Step();
    launcher()->GetGameInfo(Reply("/x/demo.bundle"));
    ASSERT_TRUE(StepUntil([&] { return log.Contains("story started"); }, 200));
    auto* scenes = Scene::SceneManager::Instance();
    auto hall = scenes->ChangeMainScene("Hall");
    // Hall has to be in place as the main scene before Attic is added to it.
    ASSERT_TRUE(StepUntil([&] { return hall->isDone(); }, 100));
    auto attic = scenes->LoadAdditionScene("Attic");
    ASSERT_TRUE(StepUntil([&] { return attic->isDone(); }, 100));

    bridge()->ApiCloseGame("{}");
    ASSERT_TRUE(StepUntil([&] { return log.Contains("_DeleteGameModules"); }, 100));
    ASSERT_NE(VEngine::Scene::main, nullptr);
    EXPECT_EQ(VEngine::Scene::main->sceneName, "Loading");
    // Unloading can take more frames than the release of the modules, so it gets a wait of its
    // own. The handles are kept by the test and can still be asked for their status after the
    // scenes are gone.
    ASSERT_TRUE(StepUntil([&] { return attic->status == VEngine::LoadableStatus::Unloaded; }, 100));
    EXPECT_EQ(hall->status, VEngine::LoadableStatus::Unloaded);
    EXPECT_EQ(Engine::GameObject::Find("HallRoot"), nullptr);
    EXPECT_EQ(Engine::GameObject::Find("AtticRoot"), nullptr);
}

TEST_F(Launch, TheAudioModuleSitsAfterResourcesAndIsReleasedAtClose) {
    // The story is read when the game starts: pack one that plays music.
    const char* musicMain = R"lua(
local M = {}
function M.Start()
    local AM = VFramework.Audio.AudioManager.Instance
    AM:PlayMusic("Assets/GameRes/Audio/theme.wav", true)
    print("story started")
end
return M
)lua";
    // Replaces the "demo" that the fixture packed. Both scripts are listed again because a build
    // takes its whole content from this source.
    Parlor::Pack::Source src;
    src.Add("Assets/GameRes/MainModules/LuaSrc/Common/Main.lua.txt", Parlor::Testing::kCommonMain);
    src.Add("Assets/GameRes/MainModules/LuaSrc/LuaMain.lua.txt", musicMain);
    src.Add("Assets/GameRes/Audio/theme.wav", Parlor::Testing::Wav(Parlor::Testing::Tone(440, 1)));
    auto options = Parlor::Pack::Options::Packaged("demo", data());
    options.binary = true;
    Parlor::Pack::Build(src, options);

    const auto& modules = Core::VGEngine::Modules();
    // Gives the position in priority order, or -1 for a module that is not in the list.
    auto at = [&](Core::IModule* m) {
        for (size_t i = 0; i < modules.size(); ++i)
            if (modules[i].Module == m) return int(i);
        return -1;
    };
    int audio = at(Audio::AudioManager::Instance());
    // Also guards the next line: with -1 or 0, the index audio - 1 would lie outside the list.
    ASSERT_GE(audio, 1);
    EXPECT_EQ(modules[size_t(audio) - 1].Module, Resource::ResourceManager::Instance());
    EXPECT_EQ(modules[size_t(audio) + 1].Module, Scene::SceneManager::Instance());
    EXPECT_EQ(modules[size_t(audio)].Priority, -5);

    Step();
    launcher()->GetGameInfo(Reply("/x/demo.bundle"));
    // The source for the music layer is there before the story has played anything, so the pointer
    // can be taken now and watched while the game starts.
    auto* music = Audio::AudioManager::Instance()->GetAudioSource(Audio::EAudioLayer::Music);
    ASSERT_NE(music, nullptr);
    // The clip decodes on a worker thread while the virtual clock runs.
    ASSERT_TRUE(StepUntil(
        [&] {
            // Steps alone would use up the virtual time before the worker is done. With at least 1
            // ms each, 2000 steps give the decoder two seconds or more of real time.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return music->isPlaying();
        },
        2000));
    bridge()->ApiCloseGame("{}");
    ASSERT_TRUE(StepUntil([&] { return log.Contains("_DeleteGameModules"); }, 100));
    EXPECT_FALSE(music->isPlaying());
    // Stopping is not enough: the source must let go of its clip and the module of its loaded
    // assets, since both belong to the closed story.
    EXPECT_FALSE(music->clip);
    EXPECT_TRUE(Audio::AudioManager::Instance()->assets().empty());
    EXPECT_NE(Engine::GameObject::Find("[AudioManager]"), nullptr) << "kept across the Loading scene";
}
