#pragma once
// The story bundle table: a story's display title to the name of its bundle
// (its manifest and story container). The built-in rows are data: the
// built-in resource "GameBundles" (resources/GameBundles.json), one JSON
// object of title → bundle name.
#include <map>
#include <string>
#include <string_view>

namespace VFramework {

class GameBundleConfig {
public:
    static inline std::map<std::string, std::string, std::less<>> bundleInfoDict;
    static inline bool isInit = false;
    // Fills the built-in rows once.
    static void Init();
};

class GameBundleManager {
public:
    static inline std::map<std::string, std::string, std::less<>> bundleInfoDict;
    // Copies the built-in rows into the run-time table unless isReleased.
    static void Init(bool isReleased);
    // The bundle name for a story title (exact match), or the empty string.
    static std::string GetStoryNBundleameByScriptName(std::string_view name);
};

} // namespace VFramework
