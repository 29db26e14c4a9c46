#pragma once
// The console's styles, scaled to the screen once per run, and the drawing
// operations its windows share.
#include "engine/gui/Gui.h"

#include <glm/glm.hpp>
#include <string>

namespace VFramework::Console {

using Engine::Gui::GUIStyle;

class ConsoleGUI {
public:
    // Makes the styles on the first call of the run; later calls do nothing.
    static void InitGlobalStyle();
    // A scroll area filling the safe area less two toolbar heights and `offset`.
    static glm::vec2 BeginScrollView(glm::vec2 pos, float offset);
    static void EndScrollView();
    // A button in ToogleStyle1 (on) or ToogleStyle2 (off); the flag inverted when pressed.
    static bool Toggle(const std::string& name, bool checkFlag);
    static void Lable(const std::string& text);
    static void RedLable(const std::string& text);
    static void YellowLable(const std::string& text);

    static inline bool _initGlobalStyle = false;
    static inline GUIStyle HorizontalScrollbarStyle, HorizontalScrollbarThumbStyle, VerticalScrollbarStyle,
        VerticalScrollbarThumbStyle, XStyle, ToolbarStyle, ButtonStyle, ToogleStyle1, ToogleStyle2, TextFieldStyle,
        LableStyle;
    static inline GUIStyle* RichLabelStyle = nullptr; // the GUI's shared empty style itself
    static inline int RichLabelFontSize = 0;
    static inline GUIStyle _cachedHorizontalScrollbarThumb, _cachedVerticalScrollbarThumb;
};

} // namespace VFramework::Console
