/*
 * Builds the console's styles from the current skin, scaled to the screen, and wraps the drawing
 * calls its windows share. InitGlobalStyle has to run before the labels and scroll views, which
 * read those styles; RichLabelStyle is null until then. BeginScrollView alters the shared skin and
 * EndScrollView puts it back, so the calls must be paired and not nested: there is one saved copy
 * of each thumb.
 */
#include "console/ConsoleGUI.h"

#include "engine/base/Format.h"
#include "engine/core/Screen.h"

namespace VFramework::Console {

using Engine::Screen;
using Engine::Gui::GUI;
using Engine::Gui::GUILayout;

namespace {

// A zero font, width or height keeps the skin's own value. Results are cut to whole pixels: at s =
// 0.5 a height of 35 becomes 17.
GUIStyle Sized(const GUIStyle& from, float s, int font, int width, int height) {
    GUIStyle style = from;
    if (font) style.fontSize = int(s * font);
    if (width) style.fixedWidth = float(int(s * width));
    if (height) style.fixedHeight = float(int(s * height));
    return style;
}

void ColoredLable(const char* color, const std::string& text) {
    std::string rich =
        "<size=" + std::to_string(ConsoleGUI::RichLabelFontSize) + "><color=" + color + ">" + text + "</color></size>";
    GUILayout::Label(rich, *ConsoleGUI::RichLabelStyle);
}

} // namespace

void ConsoleGUI::InitGlobalStyle() {
    if (_initGlobalStyle) return;
    _initGlobalStyle = true;
    // Portrait is measured against a width of 1080 and landscape against 1920, so a 540x960 screen
    // gives 0.5.
    float s = Screen::height() > Screen::width() ? Screen::width() / 1080.f : Screen::width() / 1920.f;
    auto& skin = GUI::skin();
    HorizontalScrollbarStyle = Sized(skin.horizontalScrollbar, s, 0, 0, 30);
    HorizontalScrollbarThumbStyle = Sized(skin.horizontalScrollbarThumb, s, 0, 0, 30);
    VerticalScrollbarStyle = Sized(skin.verticalScrollbar, s, 0, 50, 0);
    VerticalScrollbarThumbStyle = Sized(skin.verticalScrollbarThumb, s, 0, 50, 0);
    XStyle = Sized(skin.button, s, 38, 40, 40);
    ToolbarStyle = Sized(skin.button, s, 28, 0, 40);
    ButtonStyle = Sized(skin.button, s, 28, 0, 40);
    ToogleStyle1 = Sized(skin.button, s, 26, 0, 35);
    ToogleStyle2 = Sized(skin.box, s, 26, 0, 35);
    TextFieldStyle = Sized(skin.textField, s, 22, 0, 30);
    LableStyle = Sized(skin.label, s, 24, 0, 0);
    RichLabelStyle = &GUIStyle::none();
    // This pointer is to the shared style, so the flag reaches its other users too; ColoredLable's
    // size and color tags depend on it.
    RichLabelStyle->richText = true;
    RichLabelFontSize = int(s * 24);
}

glm::vec2 ConsoleGUI::BeginScrollView(glm::vec2 pos, float offset) {
    auto& skin = GUI::skin();
    // The bars are passed as arguments below, but the thumbs are swapped in through the skin.
    _cachedHorizontalScrollbarThumb = skin.horizontalScrollbarThumb;
    _cachedVerticalScrollbarThumb = skin.verticalScrollbarThumb;
    skin.horizontalScrollbarThumb = HorizontalScrollbarThumbStyle;
    skin.verticalScrollbarThumb = VerticalScrollbarThumbStyle;
    Engine::Rect area = Screen::safeArea();
    return GUILayout::BeginScrollView(pos, HorizontalScrollbarStyle, VerticalScrollbarStyle,
                                      area.width - VerticalScrollbarStyle.fixedWidth,
                                      area.height - 2 * ToolbarStyle.fixedHeight - offset);
}

void ConsoleGUI::EndScrollView() {
    GUILayout::EndScrollView();
    GUI::skin().horizontalScrollbarThumb = _cachedHorizontalScrollbarThumb;
    GUI::skin().verticalScrollbarThumb = _cachedVerticalScrollbarThumb;
}

bool ConsoleGUI::Toggle(const std::string& name, bool checkFlag) {
    // The caller must store the result, since no state is kept here.
    return GUILayout::Button(name, checkFlag ? ToogleStyle1 : ToogleStyle2) ? !checkFlag : checkFlag;
}

void ConsoleGUI::Lable(const std::string& text) { ColoredLable("white", text); }
void ConsoleGUI::RedLable(const std::string& text) { ColoredLable("red", text); }
void ConsoleGUI::YellowLable(const std::string& text) { ColoredLable("yellow", text); }

} // namespace VFramework::Console
