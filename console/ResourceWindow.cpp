/*
 * Lists the cached scenes and assets whose path or URL contains the search text, with their
 * reference counts. Each OnGUI pass refills _cacheAssets from the live caches before drawing it.
 * The list holds shared pointers, so a listed object stays in memory at least until the next
 * refill.
 */
#include "console/ResourceWindow.h"

#include "assets/Asset.h"
#include "assets/Scene.h"
#include "assets/Versions.h"
#include "console/ConsoleGUI.h"

namespace VFramework::Console {

using Engine::Gui::GUILayout;

void ResourceWindow::FilterInfos() {
    // Clearing keeps the capacity reserved by the constructor, so refilling up to 1000 entries
    // allocates no new array.
    _cacheAssets.clear();
    auto wanted = [this](const VEngine::Loadable& l) {
        return _filterKey.empty() || l.pathOrURL.find(_filterKey) != std::string::npos;
    };
    for (auto& scene : VEngine::Scene::CacheScene)
        if (scene && wanted(*scene)) _cacheAssets.push_back(scene);
    for (auto& [path, asset] : VEngine::Asset::Cache)
        if (asset && wanted(*asset)) _cacheAssets.push_back(asset);
}

void ResourceWindow::OnGUI() {
    // Runs before the text field is read, so an edited search text takes effect on the next pass.
    FilterInfos();
    GUILayout::BeginHorizontal();
    GUILayout::Label("搜索关键字 : ", ConsoleGUI::LableStyle, 200);
    _filterKey = GUILayout::TextField(_filterKey, ConsoleGUI::TextFieldStyle, 500);
    GUILayout::EndHorizontal();
    // Counts the asset cache alone; neither scenes nor the search text affect it.
    ConsoleGUI::Lable("资源对象缓存总数：" + std::to_string(VEngine::Asset::Cache.size()));
    ConsoleGUI::Lable("资源ManifestExtension：" + VEngine::Versions::ManifestsVersion());
    _scrollPos = ConsoleGUI::BeginScrollView(_scrollPos, ConsoleGUI::ToolbarStyle.fixedHeight +
                                                             float(ConsoleGUI::LableStyle.fontSize));
    for (auto& l : _cacheAssets) {
        std::string line = "Asset： " + l->pathOrURL + " 引用：" + std::to_string(l->reference.count);
        if (l->status == VEngine::LoadableStatus::FailedToLoad)
            ConsoleGUI::RedLable(line);
        else
            ConsoleGUI::Lable(line);
    }
    ConsoleGUI::EndScrollView();
}

} // namespace VFramework::Console
