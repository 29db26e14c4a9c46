/*
 * Looks up two build settings, passing the header's defaults along with their keys, and picks the
 * platform folder name, where a wired provider goes before the engine's own name.
 */
#include "bridge/BridgeSettings.h"

#include "engine/core/Application.h"
#include "engine/core/BuildSettings.h"

namespace VFramework::Bridge {

std::string BridgeSettings::HostBridgeClass() {
    return Engine::BuildSettings::GetString(kHostBridgeClassKey, kDefaultHostBridgeClass);
}

std::string BridgeSettings::DefaultStoryBundle() {
    return Engine::BuildSettings::GetString(kDefaultStoryBundleKey, kDefaultStoryBundleName);
}

std::string BridgeSettings::PlatformFolder() {
    // Calling an unset std::function would throw, so it is tested first.
    if (platformFolderProvider) {
        std::string folder = platformFolderProvider();
        if (!folder.empty()) return folder; // not filled yet: the engine's name keeps the path well-formed
    }
    return Engine::PlatformName(Engine::Application::platform());
}

} // namespace VFramework::Bridge
