#pragma once
// The immediate-mode GUI drawn in the GUI pass (frame step 9), over Dear
// ImGui. Rectangles are in GUI space: pixels from the top-left corner of the
// screen, y down. Calls made outside a GUI pass start one, so a behaviour's
// OnGUI may call them directly; the pass is drawn over the screen right after
// step 9. Input comes from Engine::Input (the window layer or tests feed it).
//
// Text is drawn with a CJK font from fonts-noto-cjk. Its atlas holds only the
// characters drawn so far: a new character is added before the next pass.
#include "engine/core/Rect.h"

#include <glm/glm.hpp>

#include <functional>
#include <string>
#include <vector>

struct SDL_Window;

namespace Engine {
class Texture2D;
}

namespace Engine::Gui {

struct GUIStyle {
    enum class Kind { None, Box, Button, Label, TextField, Scrollbar, Thumb, Toggle, Window, Slider };
    Kind kind = Kind::None;
    int fontSize = 0;     // pixels; 0: the default
    float fixedWidth = 0; // 0: size to content
    float fixedHeight = 0;
    bool richText = false;   // labels parse <size=N> and <color=…> tags
    static GUIStyle& none(); // the shared empty style
};

// The styles the controls use when given none.
struct GUISkin {
    GUIStyle box{GUIStyle::Kind::Box}, button{GUIStyle::Kind::Button}, label{GUIStyle::Kind::Label};
    GUIStyle textField{GUIStyle::Kind::TextField};
    GUIStyle horizontalScrollbar{GUIStyle::Kind::Scrollbar}, horizontalScrollbarThumb{GUIStyle::Kind::Thumb};
    GUIStyle verticalScrollbar{GUIStyle::Kind::Scrollbar}, verticalScrollbarThumb{GUIStyle::Kind::Thumb};
    GUIStyle toggle{GUIStyle::Kind::Toggle}, window{GUIStyle::Kind::Window};
    GUIStyle horizontalSlider{GUIStyle::Kind::Slider}, horizontalSliderThumb{GUIStyle::Kind::Thumb};
};

class GUI {
public:
    static GUISkin& skin();
    // A window at `rect` whose content `content(id)` draws in window space.
    // An exception from `content` is logged and the window still closes.
    static Rect Window(int id, const Rect& rect, const std::function<void(int)>& content, const std::string& title);
    static bool Button(const Rect& rect, const std::string& text, const GUIStyle& style);
    // Text in `rect`, wrapped at its width and clipped to it.
    static void Label(const Rect& rect, const std::string& text, const GUIStyle& style);
    // A framed rectangle with its text centred at the top.
    static void Box(const Rect& rect, const std::string& text, const GUIStyle& style);
    // Returns the edited text.
    static std::string TextField(const Rect& rect, const std::string& text, const GUIStyle& style);
    // A check box with its text; returns the value, flipped when pressed.
    static bool Toggle(const Rect& rect, bool value, const std::string& text, const GUIStyle& style);
    // Returns the value, dragged between `left` and `right`.
    static float HorizontalSlider(const Rect& rect, float value, float left, float right);
    // Draws `texture` stretched over `rect`, alpha blended.
    static void DrawTexture(const Rect& rect, Texture2D* texture);

    // Tint (RGBA, 0..1) multiplying the controls drawn after it is set; white is none.
    static glm::vec4 color();
    static void SetColor(glm::vec4 tint);
    // Off: the controls drawn after are greyed and take no input.
    static bool enabled();
    static void SetEnabled(bool on);

    // Runs `draw` as one caller's part of the pass: layout it leaves open is
    // closed after it, and an exception from it is logged (the pass goes on).
    static void Scoped(const std::function<void()>& draw);
    // The window route: clipboard and mouse cursor shapes go through this
    // SDL window (the GUI takes the device's window itself; tests hand one
    // in). Input stays the input layer's. Null detaches.
    static void AttachWindow(SDL_Window* window);
    // Pixels the default font size is; styles with fontSize 0 use it.
    static int defaultFontSize();

    // Test support: the GUI-space rectangle of the last control drawn with
    // this text in the previous pass (false when none was).
    static bool FindControl(const std::string& text, Rect& out);
    // Ends the GUI: frees the context and its GPU objects.
    static void Shutdown();
    // Test support: when on, the plain text of every rich-text label of the
    // previous pass, in drawing order.
    static void RecordTexts(bool on);
    static const std::vector<std::string>& DrawnTexts();
    // With them, the colour (RGBA) of each one's first coloured run; 0 for none.
    static const std::vector<unsigned>& DrawnTextColors();
};

class GUILayout {
public:
    // width/height 0: the style's fixed size, else sized to content.
    static bool Button(const std::string& text, const GUIStyle& style, float width = 0, float height = 0);
    // Mutually exclusive buttons in a row; returns the selected index.
    static int Toolbar(int selected, const std::vector<std::string>& texts, const GUIStyle& style);
    static void Label(const std::string& text, const GUIStyle& style, float width = 0);
    // Returns the edited text.
    static std::string TextField(const std::string& text, const GUIStyle& style, float width = 0);
    static void Space(float pixels);
    static void BeginHorizontal();
    static void EndHorizontal();
    static void BeginVertical();
    static void EndVertical();
    // An area at `rect` (in the current window) in which layout starts afresh.
    static void BeginArea(const Rect& rect);
    static void EndArea();
    // Inside a row or column: takes its share of the room the other items leave.
    static void FlexibleSpace();
    // A scroll area of the given size (0: the room left); returns the scroll position.
    static glm::vec2 BeginScrollView(glm::vec2 position, const GUIStyle& horizontal, const GUIStyle& vertical,
                                     float width, float height);
    static void EndScrollView();
    // Inside a scroll view: items of `fontSize` text where item i spans the
    // lines lineStarts[i] .. lineStarts[i + 1] (lineStarts has one entry more
    // than there are items). Only items in view are drawn (`draw(i)`), the
    // rest only take their room, so a long list costs what a screenful costs.
    static void ClippedList(const std::vector<int>& lineStarts, int fontSize, const std::function<void(int)>& draw);
};

// One run of a rich-text label.
struct TextRun {
    std::string text;
    int size = 0;       // 0: the style's
    unsigned color = 0; // RGBA (R in the top byte); 0 with hasColor false: the style's
    bool hasColor = false;
    bool lineBreak = false; // a new line starts before this run
};
// Splits a label's text by <size=N>, <color=name|#rgb[a]> and their closing
// tags, nested. A tag that does not parse or close is kept as text.
std::vector<TextRun> ParseRichText(const std::string& text);

} // namespace Engine::Gui
