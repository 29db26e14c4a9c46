/*
 * Records engine log messages as pooled entries and draws those that pass the kind switches and
 * the search text. HandleLog appends to _logs and marks the shown list dirty; OnGUI draws the
 * controls, then has UpdateShown refilter if anything changed. shown_ holds plain pointers to
 * entries owned by _logs, so code that returns entries to the pool must also set shownDirty_, and
 * UpdateShown must run before the list is read.
 */
#include "console/GameLogWindow.h"

#include "console/ConsoleGUI.h"
#include "framework/reference/ReferencePool.h"

#include <algorithm>

namespace VFramework::Console {

using Engine::LogType;
using Engine::Gui::GUILayout;
using Reference::ReferencePool;

GameLogWindow::GameLogWindow() {
    handler_ = Engine::Debug::AddLogMessageHandler(
        [this](const std::string& m, const std::string& st, LogType t) { HandleLog(m, st, t); });
}

GameLogWindow::~GameLogWindow() {
    // Unhooked first, because the handler captures this and would append to a list being freed.
    Engine::Debug::RemoveLogMessageHandler(handler_);
    // Deleted, not pooled: the pool may already be gone at the end of the run.
    for (LogWrapper* log : _logs) delete log;
}

void GameLogWindow::HandleLog(const std::string& message, const std::string& stackTrace, LogType type) {
    auto* log = ReferencePool::Spawn<LogWrapper>();
    // Set on each spawn, since OnRelease resets the text and line count but not the type.
    log->Type = type;
    ++_totalCount;
    bool isError = type == LogType::Error || type == LogType::Assert || type == LogType::Exception;
    // The number counts messages since the last clear and is no index: when message 2001 arrives,
    // the entry marked [1] is dropped.
    log->Log = "[" + std::to_string(_totalCount) + "]" + message;
    if (isError) log->Log += "\n" + stackTrace;
    // A message with a two-line trace, "[7]failed\na\nb", has two breaks and so 3 lines.
    log->lines = 1 + int(std::count(log->Log.begin(), log->Log.end(), '\n'));
    if (type == LogType::Warning)
        ++_warinngCount;
    else if (type == LogType::Log)
        ++_logCount;
    else
        ++_errorCount;
    _logs.push_back(log);
    shownDirty_ = true;
    // Each call adds one entry, so dropping one is enough to hold the limit.
    if (int(_logs.size()) > LOG_MAX_COUNT) {
        ReferencePool::Release(_logs.front());
        _logs.erase(_logs.begin());
    }
}

bool GameLogWindow::Shown(const LogWrapper& log) const {
    // The search covers the whole stored text, number and stack trace included, so "[12]" finds
    // message 12.
    if (!_filterKey.empty() && log.Log.find(_filterKey) == std::string::npos) return false;
    switch (log.Type) {
    case LogType::Warning: return _showWarning;
    case LogType::Log: return _showLog;
    default: return _showError;
    }
}

void GameLogWindow::OnGUI() {
    GUILayout::BeginHorizontal();
    GUILayout::Space(80);
    if (GUILayout::Button("Clear", ConsoleGUI::ButtonStyle, 100)) {
        _totalCount = _logCount = _warinngCount = _errorCount = 0;
        // Back to the pool: the entries are owned here, so dropping them would leak.
        for (LogWrapper* log : _logs) ReferencePool::Release(log);
        _logs.clear();
        shownDirty_ = true;
    }
    _showLog = ConsoleGUI::Toggle("Log(" + std::to_string(_logCount) + ")", _showLog);
    _showWarning = ConsoleGUI::Toggle("Warning(" + std::to_string(_warinngCount) + ")", _showWarning);
    _showError = ConsoleGUI::Toggle("Error(" + std::to_string(_errorCount) + ")", _showError);
    GUILayout::EndHorizontal();
    GUILayout::BeginHorizontal();
    GUILayout::Label("搜索关键字 : ", ConsoleGUI::LableStyle, 200);
    _filterKey = GUILayout::TextField(_filterKey, ConsoleGUI::TextFieldStyle, 500);
    GUILayout::EndHorizontal();

    _scrollPos = ConsoleGUI::BeginScrollView(_scrollPos, 3 * ConsoleGUI::ToolbarStyle.fixedHeight);
    UpdateShown();
    GUILayout::ClippedList(lineStarts_, ConsoleGUI::RichLabelFontSize, [&](int i) {
        const LogWrapper& log = *shown_[i];
        if (log.Type == LogType::Warning)
            ConsoleGUI::YellowLable(log.Log);
        else if (log.Type == LogType::Log)
            ConsoleGUI::Lable(log.Log);
        else
            ConsoleGUI::RedLable(log.Log);
    });
    ConsoleGUI::EndScrollView();
}

void GameLogWindow::UpdateShown() {
    bool flags[3] = {_showLog, _showWarning, _showError};
    // A rebuild searches the text of up to 2000 entries, so an unchanged pass stops here.
    if (!shownDirty_ && std::equal(flags, flags + 3, shownFlags_) && shownKey_ == _filterKey) return;
    std::copy(flags, flags + 3, shownFlags_);
    shownKey_ = _filterKey;
    shownDirty_ = false;
    shown_.clear();
    lineStarts_.assign(1, 0);
    for (const LogWrapper* log : _logs) {
        if (!Shown(*log)) continue;
        shown_.push_back(log);
        // Holds one element more than shown_, the last being the total: entries of 1, 3 and 2
        // lines give 0, 1, 4, 6.
        lineStarts_.push_back(lineStarts_.back() + log->lines);
    }
}

// The log handler stays hooked, so later messages are recorded again, numbered from 1.
void GameLogWindow::Release() {
    shownDirty_ = true;
    for (LogWrapper* log : _logs) ReferencePool::Release(log);
    _logs.clear();
    _totalCount = _logCount = _warinngCount = _errorCount = 0;
}

} // namespace VFramework::Console
