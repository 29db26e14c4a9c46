#pragma once
// Application, device and memory facts, and buttons that change the game's time scale.
#include "console/ConsoleAttribute.h"

#include <glm/glm.hpp>
#include <string>

namespace VFramework::Console {

class AppInfoWindow : public IConsoleWindow {
public:
    void OnGUI() override;
    void Release() override {}
    // "没网络", "移动网络", "局域网" or empty.
    static std::string GetNetworkState();
    // Real time since start as "{0}天{1}小时{2}分".
    static std::string GetElapseTime();
    // Levels 0..9: 0, 0.2, 0.4, 0.6, 0.8, 1, 2, 3, 4, 5.
    static void SetTimeScale(int timeScaleLevel);

    glm::vec2 _scrollPos{0, 0};
    int _timeScaleLevel = 5;
};

} // namespace VFramework::Console
