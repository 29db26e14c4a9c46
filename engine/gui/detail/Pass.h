#pragma once
// The GUI pass's state, shared by the controls (engine/gui only).
#include "engine/core/Rect.h"

#include <glm/glm.hpp>

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

struct SDL_Window;

namespace Engine::Gui::detail {

constexpr int kDefaultFontSize = 20;
constexpr float kAtlasFontSize = 40; // glyphs are rasterised once at this size and scaled

struct PassState {
    bool inPass = false;
    // Layout stack. Rows and columns are groups, scroll views and areas child windows.
    enum class Kind { Row, Column, Scroll, Area };
    struct Level {
        Kind kind;
        int items = 0;
        unsigned id = 0;     // rows and columns: their key in `flex`
        float room = 0;      // the width (row) or height (column) it had at its start
        float flexDrawn = 0; // room given to flexible spaces this pass
        int flexCount = 0;
    };
    // A group's fixed extent and flexible spaces in the previous pass: a
    // flexible space takes its share of the room the fixed items leave.
    struct Flex {
        float fixed = 0;
        int count = 0;
    };
    std::vector<Level> levels;
    std::vector<size_t> scopes; // levels' size at each window's start
    std::map<std::string, int> ids;
    std::map<std::string, Rect> controls, lastControls;
    std::unordered_map<unsigned, glm::vec2> scrollShown;
    std::unordered_map<unsigned, Flex> flex;
    bool recordTexts = false;
    glm::vec4 tint{1, 1, 1, 1}; // GUI.color
    bool enabled = true;        // GUI.enabled
    std::vector<std::string> texts, lastTexts;
    std::vector<unsigned> textColors, lastTextColors;

    int NextId(const std::string& text) { return ids[text]++; }
    bool InRow() const { return !levels.empty() && levels.back().kind == Kind::Row; }
    void Push(Kind kind) { levels.push_back({kind}); }
    // False (and nothing popped) when the innermost open level of this window is not `kind`.
    bool Pop(Kind kind);
    // The innermost level the current window opened, or null.
    Level* Top();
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
// Closes a level's group or child window.
void CloseLevel(const PassState::Level& level);
void Shutdown();
void AttachWindow(SDL_Window* window);

} // namespace Engine::Gui::detail
