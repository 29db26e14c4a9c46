#pragma once
// The console's log: every engine log line since start-up, the newest 2000
// kept, with counters by kind, kind filters and a case-sensitive search.
#include "console/ConsoleAttribute.h"
#include "engine/base/Debug.h"
#include "framework/reference/IReference.h"

#include <glm/glm.hpp>
#include <string>
#include <vector>

namespace VFramework::Console {

class LogWrapper : public Reference::IReference {
public:
    Engine::LogType Type = Engine::LogType::Log;
    std::string Log;
    int lines = 1; // lines of Log, for the list's clipping
    void OnRelease() override {
        Log.clear();
        lines = 1;
    }
};

class GameLogWindow : public IConsoleWindow {
public:
    static constexpr int LOG_MAX_COUNT = 2000;
    GameLogWindow();
    ~GameLogWindow() override;
    void OnGUI() override;
    void Release() override;
    // The engine log-message handler.
    void HandleLog(const std::string& message, const std::string& stackTrace, Engine::LogType type);

    std::vector<LogWrapper*> _logs;
    int _totalCount = 0, _logCount = 0, _warinngCount = 0, _errorCount = 0;
    bool _showLog = true, _showWarning = true, _showError = true;
    glm::vec2 _scrollPos{0, 0};
    std::string _filterKey;

private:
    bool Shown(const LogWrapper& log) const;
    void UpdateShown();
    int handler_ = 0;
    // The entries the list shows and their first lines, rebuilt when the
    // entries, the switches or the search text change.
    std::vector<const LogWrapper*> shown_;
    std::vector<int> lineStarts_;
    bool shownDirty_ = true;
    bool shownFlags_[3] = {};
    std::string shownKey_;
};

} // namespace VFramework::Console
