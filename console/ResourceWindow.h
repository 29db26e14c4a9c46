#pragma once
// The version system's cached scenes and assets with their reference counts.
#include "console/ConsoleAttribute.h"

#include <glm/glm.hpp>
#include <memory>
#include <string>
#include <vector>

namespace VEngine {
class Loadable;
}

namespace VFramework::Console {

class ResourceWindow : public IConsoleWindow {
public:
    ResourceWindow() { _cacheAssets.reserve(1000); }
    void OnGUI() override;
    void Release() override {}
    void FilterInfos();

    std::vector<std::shared_ptr<VEngine::Loadable>> _cacheAssets;
    std::string _filterKey;
    glm::vec2 _scrollPos{0, 0};
};

} // namespace VFramework::Console
