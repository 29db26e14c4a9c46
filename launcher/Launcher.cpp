/*
 * Drives one game session from the engine's life-cycle callbacks. Awake settles the three
 * switches, configures the application and creates the modules, so log capture starts with final
 * values. Start then hooks two bridge callbacks: a game-information reply goes to GetGameInfo and
 * a close request goes to Release. Release asks the existing modules to let go of their contents,
 * so the same launcher and callbacks can take the next reply. Those callbacks hold an Engine::Ref
 * and check Get() for null before they touch the launcher.
 */
#include "launcher/Launcher.h"

#include "assets/PlayerSettings.h"
#include "assets/Versions.h"
#include "assets/modules/ResourceManager.h"
#include "assets/modules/SceneManager.h"
#include "audio/AudioManager.h"
#include "bridge/NativeBridge.h"
#include "console/DeveloperConsole.h"
#include "engine/core/Application.h"
#include "engine/core/BuildSettings.h"
#include "engine/core/GameObject.h"
#include "engine/core/Resources.h"
#include "engine/core/TypeRegistry.h"
#include "engine/ui/Stage.h"
#include "engine/ui/UIConfig.h"
#include "engine/ui/UIPackage.h"
#include "engine/ui/UIPanel.h"
#include "framework/core/FrameworkException.h"
#include "framework/core/Logger.h"
#include "framework/core/VGEngine.h"
#include "launcher/ExternalImageLoader.h"
#include "logcapture/LoggerCatch.h"
#include "lua/LuaManager.h"
#include "net/HttpClient.h"
#include "net/NetworkManager.h"
#include "scene/CameraManager.h"
#include "scene/SceneAnimManager.h"

#include <nlohmann/json.hpp>

namespace VFramework {

using Core::Logger;
using Core::VGEngine;

namespace {

// A function-local static is built on first use, so Current() does not depend on the order in
// which source files initialise their globals.
Engine::Ref<Launcher>& CurrentRef() {
    static Engine::Ref<Launcher> current;
    return current;
}

bool IsIos() { return Engine::Application::platform() == Engine::RuntimePlatform::IPhonePlayer; }
const char* PlatformText() { return Engine::PlatformName(Engine::Application::platform()); }

} // namespace

Launcher* Launcher::Current() { return CurrentRef().Get(); }

void Launcher::RegisterType() {
    Engine::TypeDesc d;
    d.module = "Parlor.Game";
    d.name = "Launcher";
    d.fullName = "VFramework.Launcher";
    // Ancestors run from nearest to root. The Cloneable template between Launcher and Behaviour is
    // not listed.
    d.bases = {"Engine.Behaviour", "Engine.Component", "Engine.Object"};
    Engine::TypeRegistry::Register<Launcher>(std::move(d));
}

// Takes a key only when its value is a JSON boolean; a missing key, 1 or "true" leaves the field
// as it was. The values must be in place before Awake, which uses them as fallbacks.
void Launcher::Deserialize(const nlohmann::json& fields) {
    // A scene may pin the switches; build settings still win when present.
    if (auto it = fields.find("enableLog"); it != fields.end() && it->is_boolean()) enableLog = *it;
    if (auto it = fields.find("enableLogCatch"); it != fields.end() && it->is_boolean()) enableLogCatch = *it;
    if (auto it = fields.find("enbaleShowConsole"); it != fields.end() && it->is_boolean()) enbaleShowConsole = *it;
}

// ---- start-up ---------------------------------------------------------------

void Launcher::Awake() {
    // Set first, so code run by the steps below can already find this launcher through Current().
    CurrentRef() = Engine::Ref<Launcher>(this);
    // The current field value is the fallback. With enableLog false in the scene and no build
    // setting it stays false; a build setting of true turns it on.
    enableLog = Engine::BuildSettings::GetBool("enableLog", enableLog);
    enableLogCatch = Engine::BuildSettings::GetBool("enableLogCatch", enableLogCatch);
    enbaleShowConsole = Engine::BuildSettings::GetBool("enbaleShowConsole", enbaleShowConsole);

    Engine::UI::UIConfig::defaultFont = "SourceHanSansCN-Regular";
    InitAppliaction();
    if (enbaleShowConsole) Console::DeveloperConsole::Initialize("Parlor.Game");
    // InitAppliaction has already run, so a PlayerSettings error is logged under the value this
    // flag had before.
    Logger::enableLog = enableLog;
    // The route outlives this launcher (the module host is process-wide), so it
    // holds nothing of it.
    VGEngine::Initialize(this, &Launcher::HandleVFrameworkLog);
    // Needs the settled switches, because enableLog and enableLogCatch go into the log capture
    // module's creation parameters.
    _CreateGameModules();
    // The packaged-file reader (Engine::PackagedFiles) needs no set-up.
    // Bundles stay under the version system's control, not the UI packages'.
    Engine::UI::UIConfig::unloadBundleOnDispose = false;
    ExternalImageLoader::RegisterAsLoaderExtension();
}

void Launcher::InitAppliaction() {
    Engine::Application::SetRunInBackground(true);
    Engine::Application::SetBackgroundLoadingPriority(Engine::ThreadPriority::High);
    Engine::Application::SetTargetFrameRate(60);
    Engine::Application::SetSleepTimeout(Engine::SleepTimeout::NeverSleep);

    // Both Versions flags are assigned from this object on every path, so with no usable resource
    // they take the defaults of PlayerSettings.
    VEngine::PlayerSettings settings;
    nlohmann::json j;
    if (Engine::Resources::Exists(VEngine::PlayerSettings::ResourceName) &&
        Engine::Resources::LoadJson(VEngine::PlayerSettings::ResourceName, j)) {
        std::string error;
        if (!settings.ReadJson(j, &error)) {
            Logger::LogError("PlayerSettings: " + error);
            // Starts again from defaults, so fields filled before the read failed cannot reach
            // Versions.
            settings = VEngine::PlayerSettings{};
        }
    }
    VEngine::Versions::OfflineMode = settings.offlineMode;
    VEngine::Versions::BinaryMode = settings.binaryMode;
}

void Launcher::_CreateGameModules() {
    Logger::Log("_CreateGameModules");
    // The fixed order of the nine modules.
    VGEngine::CreateModule<LogCapture::LoggerCatch>(LogCapture::CreateParameters{enableLog, enableLogCatch}, 0);
    VGEngine::CreateModule<Network::NetworkManager>(0);
    VGEngine::CreateModule<Network::HttpClient>(0);
    // Set before the module is created, so the root path is already there when ResourceManager
    // starts up.
    Resource::ResourceManager::LocationRoot = "Assets/GameRes/";
    VGEngine::CreateModule<Resource::ResourceManager>(0);
    VGEngine::CreateModule<Audio::AudioManager>(0);
    VGEngine::CreateModule<Scene::SceneManager>(0);
    VGEngine::CreateModule<SceneAnim::SceneAnimManager>(0);
    VGEngine::CreateModule<SceneAnim::CameraManager>(0);
    VGEngine::CreateModule<Lua::LuaManager>(0);
}

void Launcher::Start() {
    Logger::Log("Launcher Start");
    Bridge::NativeBridge* bridge = Bridge::NativeBridge::Instance();
    // Without a bridge neither callback is hooked and no request is sent, so this launcher gets no
    // game information or close event from it.
    if (!bridge) {
        Logger::LogError("Launcher Start: no nativeBridge object; host replies cannot arrive");
        return;
    }
    // The callbacks stay in the bridge and may be called after this launcher has gone. Capturing
    // the Ref instead of "this" lets them do nothing in that case.
    Engine::Ref<Launcher> self(this);
    bridge->OnApiGameInfo = [self](const std::string& text) {
        if (Launcher* l = self.Get()) l->GetGameInfo(text);
    };
    // Sent after OnApiGameInfo is set, so even an immediate reply finds its handler. In simulation
    // mode nothing is requested here; SimulatedStart::Enter makes the call with a reply it has
    // built.
    if (!Bridge::NativeBridge::isSimulationMode) bridge->ApiGameInfo("");
    bridge->OnCloseGame = [self] {
        if (Launcher* l = self.Get()) l->Release();
    };
}

void Launcher::Update() { VGEngine::Update(); }

void Launcher::OnGUI() {
    // Module GUI (VGEngine::DrawModulesGUIContent) is deliberately not called.
    if (enbaleShowConsole) Console::DeveloperConsole::Draw();
}

// Static, so the module host can keep it without a launcher instance. Exceptions are logged as
// errors. Every case returns, so the throw is reached only by a level that matches no case, and
// its message is that level's number.
void Launcher::HandleVFrameworkLog(Core::ELogLevel logLevel, const std::string& log) {
    switch (logLevel) {
    case Core::ELogLevel::Log: Logger::Log(log); return;
    case Core::ELogLevel::Warning: Logger::LogWarning(log); return;
    case Core::ELogLevel::Error:
    case Core::ELogLevel::Exception: Logger::LogError(log); return;
    }
    throw FrameworkException(Engine::Format("{0}", int(logLevel)));
}

void Launcher::OnApplicationFocus(bool focused) { Logger::Log("OnApplicationFocus:{0}", focused); }

void Launcher::OnApplicationPause(bool paused) {
    Logger::Log("OnApplicationPause:{0}, Application.platform:{1}", paused, PlatformText());
    // On iOS the host reports pause changes itself.
    if (IsIos()) return;
    // The UI stage is told before the script handler, so the handler runs with the stage already
    // in its new state.
    Engine::UI::Stage::SetApplicationPaused(paused);
    if (paused) {
        Logger::Log("Application.platform:{0}, 进入后台 OnApplicationPause true", PlatformText());
    } else {
        Logger::Log("Application.platform:{0}, 进入前台 OnApplicationPause false", PlatformText());
        Engine::UI::Stage::ForceTextUpdate();
    }
    Bridge::NativeBridge* bridge = Bridge::NativeBridge::Instance();
    // A pause can come before the bridge exists or before a handler is set. The stage has been
    // updated by then, and just the script call is skipped.
    if (bridge && bridge->ScriptOnAppPause) bridge->ScriptOnAppPause(paused);
}

// ---- tear-down --------------------------------------------------------------

void Launcher::Release() {
    // "Main_View" stays loaded across games; the other UI packages are dropped before the modules
    // are released.
    Engine::UI::UIPackage::RemoveAllPackagesExcept("Main_View");
    _DeleteGameModules();
    // Comes after _DeleteGameModules, whose ResourceManager step still unloads assets.
    VEngine::Versions::Release();
    // The flag is static and belongs to no single launcher, so it must be cleared by hand when a
    // game ends.
    _isGameStart = false;
    OpenTestPanel();
}

void Launcher::_DeleteGameModules() {
    Logger::Log("_DeleteGameModules");
    // The connection goes first so the Lua manager's next start binds its
    // network callbacks to cleared fields.
    // A module that was never made (or already disposed) has nothing to release.
    if (auto* net = Network::NetworkManager::Instance()) net->Release();
    if (auto* audio = Audio::AudioManager::Instance()) audio->ReleaseAll();
    if (auto* scenes = Scene::SceneManager::Instance()) scenes->Release();
    if (auto* sceneAnim = SceneAnim::SceneAnimManager::Instance()) sceneAnim->Release();
    if (auto* cameras = SceneAnim::CameraManager::Instance()) cameras->Release();
    if (auto* logs = LogCapture::LoggerCatch::Instance()) logs->Release();
    if (auto* lua = Lua::LuaManager::Instance()) lua->Release();
    // Placed after the other modules, so assets they have just let go of can count as unused.
    if (auto* resources = Resource::ResourceManager::Instance()) resources->UnloadUnusedAssets();
    // Runs after the module releases, so it also stops coroutines those steps may have started.
    VGEngine::StopAllCoroutines();
    // Guarded by the same switch as Initialize in Awake, so a console that was not set up is not
    // released.
    if (enbaleShowConsole) Console::DeveloperConsole::Release();
}

// Does nothing when a real host runs the game or when the scene has no "UITestPanel" object, so
// Release can call it unconditionally.
void Launcher::OpenTestPanel() {
    if (!Bridge::NativeBridge::isSimulationMode) return;
    Engine::GameObject* panel = Engine::GameObject::Find("UITestPanel");
    if (!panel) return;
    panel->SetActive(true);
    // The panel's UI content, not only its object: the panel hid it to play.
    if (auto* ui = panel->GetComponent<Engine::UI::UIPanel>(); ui && ui->ui()) ui->ui()->visible = true;
}

} // namespace VFramework
