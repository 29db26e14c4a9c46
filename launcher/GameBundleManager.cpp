/*
 * Loads the built-in table of story titles and bundle names once, copies it into the run-time
 * table for builds that are not released, and answers lookups from that copy, so a lookup before
 * Init finds nothing.
 */
#include "launcher/GameBundleManager.h"

#include "engine/core/Resources.h"
#include "framework/core/Logger.h"

#include <nlohmann/json.hpp>

namespace VFramework {

void GameBundleConfig::Init() {
    if (isInit) return;
    // Set before loading, so a missing or malformed table is reported once and not tried again.
    isInit = true;
    nlohmann::json rows;
    if (!Engine::Resources::LoadJson("GameBundles", rows) || !rows.is_object()) {
        Core::Logger::LogError("GameBundles: the built-in story table is missing or not a JSON object");
        return;
    }
    for (auto& [title, bundle] : rows.items())
        if (bundle.is_string()) bundleInfoDict[title] = bundle.get<std::string>();
}

void GameBundleManager::Init(bool isReleased) {
    if (isReleased) return;
    GameBundleConfig::Init();
    for (auto& [title, bundle] : GameBundleConfig::bundleInfoDict) bundleInfoDict[title] = bundle;
}

std::string GameBundleManager::GetStoryNBundleameByScriptName(std::string_view name) {
    auto it = bundleInfoDict.find(name);
    return it == bundleInfoDict.end() ? std::string() : it->second;
}

} // namespace VFramework
