/*
 * Collects log text so that the net tests can check it. The recorder hooks VLog and the engine log
 * when built, appends each line to a separate list, and unhooks when destroyed; the queries search
 * a list by substring or by whole text.
 */
#pragma once
// Shared by the net tests: the log of VLog and of the engine, and the peers.
#include "engine/base/Debug.h"
#include "engine/web/Web.h"
#include "engine/web/peers/Peer.h"
#include "framework/core/VLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Parlor::Testing {

// Every line of VLog (its routes) and of the engine log while alive.
class NetLog {
public:
    NetLog() {
        Engine::Debug::SetConsoleOutput(false);
        VFramework::Core::VLog::ResetForTests();
        // Both handlers capture this, so they must be removed before the lists they fill are
        // destroyed; the destructor body does so, as members die after it.
        VFramework::Core::VLog::RegisterCallback([this](VFramework::Core::ELogLevel level, const std::string& info) {
            lines.push_back({int(level), info});
        });
        id_ = Engine::Debug::AddLogMessageHandler([this](const std::string& m, const std::string&, Engine::LogType t) {
            engine.push_back({int(t), m});
        });
    }
    ~NetLog() {
        Engine::Debug::RemoveLogMessageHandler(id_);
        VFramework::Core::VLog::ResetForTests();
    }
    struct Line {
        int level;
        std::string text;
    };
    int Count(const std::string& text) const { return CountIn(lines, text); }
    bool Has(const std::string& text) const { return Count(text) > 0; }
    bool HasExact(const std::string& text) const {
        for (auto& l : lines)
            if (l.text == text) return true;
        return false;
    }
    bool EngineHas(const std::string& text) const { return CountIn(engine, text) > 0; }
    std::vector<Line> lines;
    std::vector<Line> engine;

private:
    static int CountIn(const std::vector<Line>& list, const std::string& text) {
        int n = 0;
        // Adds 1 per matching line, even if the text occurs in it twice.
        for (auto& l : list) n += l.text.find(text) != std::string::npos;
        return n;
    }
    int id_ = 0;
};

} // namespace Parlor::Testing
