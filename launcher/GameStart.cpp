// The game start sequence: the game information reply, the start task and
// the custom load path.
#include "assets/InitializeVersions.h"
#include "assets/UpdateVersions.h"
#include "assets/Versions.h"
#include "assets/modules/ResourceManager.h"
#include "bridge/MessageInfo.h"
#include "bridge/NativeBridge.h"
#include "engine/core/Application.h"
#include "engine/ui/Timers.h"
#include "framework/core/Logger.h"
#include "launcher/GameBundleManager.h"
#include "launcher/Launcher.h"
#include "lua/LuaManager.h"

#include <nlohmann/json.hpp>

namespace VFramework {

using Core::Logger;
using VEngine::Versions;

namespace {

// Turns the host's game information reply into a running Lua game. An accepted reply fills the
// story names and download folder in Versions and is kept as raw text; the first one also launches
// the start coroutine, which initializes the versions, updates them outside simulation mode and
// then starts Lua. An empty reply skips the checks and starts with the values already stored. A
// failed step is noted in startState and startFailure, which the launcher's methods share.
bool IsWindows() {
    auto p = Engine::Application::platform();
    return p == Engine::RuntimePlatform::WindowsPlayer || p == Engine::RuntimePlatform::WindowsEditor;
}

// A string member, or an error naming it.
bool ReadString(const nlohmann::json& object, const char* key, std::string& out) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        Logger::LogError(std::string("GetGameInfo: \"") + key + "\" is missing or not a string");
        return false;
    }
    out = it->get<std::string>();
    return true;
}

const char* StatusName(VEngine::OperationStatus status) {
    switch (status) {
    case VEngine::OperationStatus::Idle: return "Idle";
    case VEngine::OperationStatus::Processing: return "Processing";
    case VEngine::OperationStatus::Success: return "Success";
    case VEngine::OperationStatus::Failed: return "Failed";
    }
    return "Unknown";
}

// "/data/s/abc.bin" gives "/data/s"; a path without a slash comes back whole.
std::string FolderOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(0, slash);
}

// The dot is sought only after the last slash, so "a.b/story" gives "story", and "x/story.tar.gz"
// gives "story.tar".
std::string StemOf(const std::string& path) {
    auto slash = path.rfind('/');
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    auto dot = file.rfind('.');
    return dot == std::string::npos ? file : file.substr(0, dot);
}

} // namespace

void Launcher::GetGameInfo(const std::string& paramJsonStr) {
    if (!paramJsonStr.empty() && !AcceptGameInfo(paramJsonStr)) return;
    if (_isGameStart) return; // a later reply only updates the stored values
    // Set before the coroutine is launched, so a second reply can't launch another. A refused
    // reply has returned by now, which leaves the start open for a later one.
    _isGameStart = true;
    startState = StartState::Waiting;
    startFailure.clear();
    StartCoroutine(StartGame());
}

bool Launcher::AcceptGameInfo(const std::string& paramJsonStr) {
    auto envelope = Bridge::FromJson<Bridge::MessageInfo>(paramJsonStr);
    if (envelope.code != 1) {
        int code = envelope.code;
        // The callback copies the code because the envelope is gone when the timer fires, and it
        // looks the bridge up only then, since there may be none by that time.
        auto retry = Engine::UI::TimerCallback::Make([code] {
            Logger::LogError("获取房间数据异常，{0}, 重新获取", code);
            if (auto* bridge = Bridge::NativeBridge::Instance()) bridge->ApiGameInfo("");
        });
        Engine::UI::Timers::Add(2.0f, 1, retry);
        return false;
    }
    // The data member is itself JSON text inside the envelope. With exceptions turned off,
    // malformed text gives a discarded value, which the next check refuses.
    nlohmann::json data = nlohmann::json::parse(envelope.data, nullptr, false);
    if (data.is_discarded() || !data.is_object()) {
        Logger::LogError("GetGameInfo: the reply's data is not a JSON object");
        return false;
    }
    std::string bundleFile;
    if (!ReadString(data, "bundlePath", bundleFile)) return false;
    std::string folder = FolderOf(bundleFile);
    std::string name = StemOf(bundleFile);
    Versions::CurStory = name;
    // Here the story name comes from the title table, which Init must fill before the lookup;
    // elsewhere it is the bundle file's stem.
    if (Versions::OfflineMode || IsWindows()) {
        GameBundleManager::Init(false);
        auto info = data.find("script_info");
        std::string id, title;
        if (info == data.end() || !info->is_object()) {
            Logger::LogError("GetGameInfo: \"script_info\" is missing or not an object");
            return false;
        }
        if (!ReadString(*info, "id", id) || !ReadString(*info, "name", title)) return false;
        std::string storyName = GameBundleManager::GetStoryNBundleameByScriptName(title);
        Logger::Log("id: " + id + ", name: " + title + ", storyName: " + storyName);
        // An unknown title doesn't refuse the reply: StoryName keeps its earlier value and the
        // start goes on.
        if (storyName.empty())
            Logger::LogError("找不到剧本《" + title + "》id[" + id + "]对应的bundle名字, 可能会导致后面出现异常!");
        else
            Versions::StoryName = storyName;
    } else {
        Versions::StoryName = name;
    }
    Logger::Log("GetGameInfo bundleFile:" + bundleFile + " bundlePath:" + folder + " fileName:" + name);
    Versions::DownloadDataPath = folder;
    // Stored only after every check has passed, so a refused reply never replaces the text that
    // Lua is given.
    gameInfo = paramJsonStr;
    return true;
}

Engine::Task Launcher::StartGame() {
    // Installed first, so that path lookups from initialization onwards can already go through the
    // hook.
    SetupCustomLoad();
    auto init = Versions::InitializeAsync();
    co_await Engine::WaitUntilDone(init.get());
    Logger::Log("Initialize: {0}", StatusName(init->status));
    // The failure is only recorded: the update and the Lua start still run.
    if (init->status != VEngine::OperationStatus::Success)
        NoteStartFailure("the story '" + Versions::StoryName + "' could not be registered: " + init->error);
    if (!Versions::SimulationMode) {
        auto update = Versions::UpdateAsync();
        co_await Engine::WaitUntilDone(update.get());
        // An unsuccessful update isn't noted as a start failure; Override is skipped, while
        // Dispose runs either way.
        if (update->status == VEngine::OperationStatus::Success) {
            update->Override();
            Logger::Log("Success to update versions with version: {0}", Versions::ManifestsVersion());
        }
        update->Dispose();
    }
    Logger::Log("Manifests Version: {0}", Versions::ManifestsVersion());
    Logger::Log("PlayerDataPath: {0}", Versions::PlayerDataPath);
    Logger::Log("DownloadDataPath: {0}", Versions::DownloadDataPath);

    try {
        StartLuaGame();
    } catch (const std::exception& e) {
        NoteStartFailure(e.what()); // the game did not start
        throw;                      // the task runner logs it
    }
    // Only Waiting becomes Started, so a failure noted during initialization survives a Lua start
    // that went through.
    if (startState == StartState::Waiting) startState = StartState::Started;
    co_await Engine::NextFrame();
}

// The order matters: the handler is read after OnInit, so one bound during that call is seen, and
// it gets the game information before StartGame runs. Without a handler or a stored reply, the
// game starts all the same.
void Launcher::StartLuaGame() {
    Lua::LuaManager::Instance()->OnInit();
    Bridge::NativeBridge* bridge = Bridge::NativeBridge::Instance();
    bool bound = bridge && bridge->ScirptsOnApiGameInfo;
    Logger::Log("NativeBridge.Instance.ScirptsOnApiGameInfo:{0} gameInfo:{1}", bound ? "LuaFunction" : "null",
                gameInfo);
    if (gameInfo.empty())
        Logger::Log("当前gameInfo is IsNullOrEmpty", Core::Color{1, 0, 0, 1});
    else if (bound)
        bridge->ScirptsOnApiGameInfo(gameInfo);
    Lua::LuaManager::Instance()->StartGame();
}

// The first reason wins: if initialization fails and Lua then throws, startFailure still tells of
// the initialization.
void Launcher::NoteStartFailure(const std::string& reason) {
    if (startState == StartState::Failed) return;
    startState = StartState::Failed;
    startFailure = reason;
}

void Launcher::SetupCustomLoad() {
    // The hook sits in a static member and can outlive this launcher, so it holds a Ref instead of
    // a bare this; once Get gives null, paths pass through unchanged.
    Engine::Ref<Launcher> self(this);
    Versions::customLoadPath = [self](const std::string& assetPath) {
        Launcher* l = self.Get();
        return l ? l->LoadByNameWithoutExtension(assetPath) : assetPath;
    };
}

// A path containing any load key, at any position, shrinks to its bare file name: with the key
// "Lua", "Assets/Lua/main.lua" gives "main". Other paths lose their extension and every occurrence
// of the location root: with the root "Assets/", "Assets/ui/icon.png" gives "ui/icon".
std::string Launcher::LoadByNameWithoutExtension(const std::string& assetPath) const {
    for (const std::string& key : loadKeys)
        if (assetPath.find(key) != std::string::npos) return StemOf(assetPath);
    std::string path = assetPath;
    if (auto dot = path.rfind('.'); dot != std::string::npos) path.resize(dot);
    // One pass, left to right: text that the removal joins into a new root stays.
    const std::string& root = Resource::ResourceManager::LocationRoot;
    // An empty root would match at every position and erase nothing, so the loop would never end.
    if (!root.empty())
        for (auto at = path.find(root); at != std::string::npos; at = path.find(root, at)) path.erase(at, root.size());
    return path;
}

} // namespace VFramework
