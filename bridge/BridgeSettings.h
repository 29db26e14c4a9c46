#pragma once
// Settings of the host bridge. Both values are build settings
// (resources/BuildSettings.json, or --set KEY=VALUE on the player):
//
//   "HostBridgeClass"     fully qualified name of the host's Android bridge class
//   "DefaultStoryBundle"  story bundle file name of the simulated game information
#include <functional>
#include <string>

namespace VFramework::Bridge {

struct BridgeSettings {
    static constexpr const char* kHostBridgeClassKey = "HostBridgeClass";
    static constexpr const char* kDefaultStoryBundleKey = "DefaultStoryBundle";
    static constexpr const char* kDefaultHostBridgeClass = "com.parlor.host.NativeBridge";
    static constexpr const char* kDefaultStoryBundleName = "demo.bundle";

    static std::string HostBridgeClass();
    static std::string DefaultStoryBundle();

    // The version system's platform folder name for the simulated bundle path.
    // Wired by whoever owns the version registry; unset or empty: the
    // engine's platform name.
    static inline std::function<std::string()> platformFolderProvider;
    static std::string PlatformFolder();
};

} // namespace VFramework::Bridge
