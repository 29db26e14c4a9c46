#pragma once
// The GUI pass's state, shared by the controls (engine/gui only).
#include "engine/core/Rect.h"

#include <glm/glm.hpp>

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace Engine::Gui::detail {

constexpr int kDefaultFontSize = 20;
constexpr float kAtlasFontSize = 40; // glyphs are rasterised once at this size and scaled

struct PassState {
    bool inPass = false;
    // Layout stack: true for a horizontal group, false for a scroll view.
    struct Level {
        bool row;
        int items = 0;
    };
    std::vector<Level> levels;
    std::vector<size_t> scopes; // levels' size at each window's start
    std::map<std::string, int> ids;
    std::map<std::string, Rect> controls, lastControls;
    std::unordered_map<unsigned, glm::vec2> scrollShown;
    bool recordTexts = false;
    std::vector<std::string> texts, lastTexts;

    int NextId(const std::string& text) { return ids[text]++; }
    bool InRow() const { return !levels.empty() && levels.back().row; }
    void PushRow(bool row) { levels.push_back({row}); }
    bool PopRow(bool row);
    void BeginScope() { scopes.push_back(levels.size()); }
    void EndScope();
};

PassState& P();

// Starts the pass (input, new frame, the full-screen host window) when it has not started.
void BeginPass();
// A row's items after the first go on the same line.
void BeforeItem();
// Font size in pixels for the next items of the current window (0: default).
void UseFontSize(int pixels);
// Characters not yet in the atlas join it before the next pass.
void NoteText(const std::string& utf8);
// Remembers the last item's rectangle under `text` (tests find controls by it).
void RecordControl(const std::string& text);
void DrawRichText(const std::string& text, int baseSize);
void Shutdown();

} // namespace Engine::Gui::detail
