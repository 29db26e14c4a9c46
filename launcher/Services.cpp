/*
 * Queues the launcher layer's start-up work as one hook for the phase after the application
 * starts, then has the bridge register its own. Inside the hook, scene and bridge types are
 * registered before the services are installed.
 */
#include "launcher/Services.h"

#include "assets/Updater.h"
#include "assets/Versions.h"
#include "bridge/BridgeSettings.h"
#include "bridge/NativeBridge.h"
#include "engine/anim/Anim.h"
#include "engine/audio/Audio.h"
#include "engine/content/AssetBundle.h"
#include "engine/core/Runtime.h"
#include "engine/fx/Fx.h"
#include "engine/ui/UI.h"
#include "engine/ui/UIPanel.h"
#include "engine/web/Web.h"
#include "launcher/Launcher.h"

namespace VFramework {

void RegisterGameServices() {
    Engine::Runtime::AddStartupHook(Engine::StartupPhase::AfterAppStart, [] {
        Launcher::RegisterType();
        Bridge::RegisterBridgeTypes();
        Engine::Content::Install();
        Engine::Anim::Install();
        Engine::Fx::Install(); // after the animation step: particles follow posed objects
        Engine::Web::Install();
        Engine::Runtime::AddShutdownHook(Engine::Web::Shutdown);
        Engine::UI::Install();
        Engine::UI::UIPanel::RegisterType();
        Engine::Audio::Install();
        VEngine::Versions::InitializeOnLoad();
        VEngine::Updater::EnsureCreated();
        // A function rather than a copied string, so the platform name is read from Versions
        // whenever the bridge asks.
        Bridge::BridgeSettings::platformFolderProvider = [] { return VEngine::Versions::PlatformName; };
    });
    // Called directly rather than from the hook above, because it registers a start-up hook
    // itself.
    Bridge::RegisterBridgeStartupHook();
}

} // namespace VFramework
