/*
 * Maps rectangle-based and layout-based controls onto Dear ImGui, sharing state through the pass
 * object P(). A GUI control calls BeginPass and moves the cursor to its rect; a GUILayout control
 * calls BeforeItem and draws where the cursor stands. Both use the same helpers for buttons,
 * fields and text. Rows, columns, areas and scroll views are levels pushed on P() by a Begin call
 * and removed by the matching End, while Window and Scoped close what a callback leaves open.
 * Flexible spaces and scroll views also carry values from one pass to the next.
 */
#include "engine/gui/Gui.h"

#include "engine/base/Debug.h"
#include "engine/base/FrameHooks.h"
#include "engine/content/AssetKinds.h"
#include "engine/core/Input.h"
#include "engine/core/Screen.h"
#include "engine/core/Time.h"
#include "engine/gui/detail/Pass.h"
#include "engine/render/Device.h"
#include "engine/render/Texture.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <map>

namespace Engine::Gui {

using detail::P;

// One shared object, returned by mutable reference: a write to it shows up for everyone who uses
// the empty style.
GUIStyle& GUIStyle::none() {
    static GUIStyle empty;
    return empty;
}

GUISkin& GUI::skin() {
    static GUISkin s;
    return s;
}

int GUI::defaultFontSize() { return detail::kDefaultFontSize; }

namespace {

// Rects are relative to the current ImGui window: in a window at (100, 50), a rect at (10, 20)
// lands on (110, 70).
ImVec2 ToScreen(const Rect& r) {
    ImVec2 origin = ImGui::GetWindowPos();
    return {origin.x + r.x, origin.y + r.y};
}

// Button colours for a style: boxes look flat (a toggle that is off).
void PushKind(const GUIStyle& style) {
    if (style.kind != GUIStyle::Kind::Box) return;
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.16f, 0.16f, 0.18f, 0.9f));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.24f, 0.24f, 0.28f, 0.9f));
}
// Must get a style of the same kind as PushKind did, since the two colours are popped only for a
// box.
void PopKind(const GUIStyle& style) {
    if (style.kind == GUIStyle::Kind::Box) ImGui::PopStyleColor(2);
}

// GUI.color and GUI.enabled over one control: the tint multiplies the style's
// colours, a disabled control is greyed and takes no input. Pushes and pops
// in pairs, so the GUI's own stacks stay balanced whatever happens after.
class Look {
public:
    // Tints the colours in effect at this moment, so it has to come after any other colour push it
    // should cover. A tint of (1, 0.5, 0.5, 1) turns a box button's 0.16, 0.16, 0.18 into 0.16,
    // 0.08, 0.09.
    Look() {
        const auto& p = P();
        if (!p.enabled) ImGui::BeginDisabled();
        disabled_ = !p.enabled;
        if (p.tint == glm::vec4(1)) return;
        for (ImGuiCol c : kTinted) {
            ImVec4 v = ImGui::GetStyleColorVec4(c);
            ImGui::PushStyleColor(c, ImVec4(v.x * p.tint.r, v.y * p.tint.g, v.z * p.tint.b, v.w * p.tint.a));
            ++pushed_;
        }
    }
    // Undoes what the constructor noted down rather than what P() says now, so a change of tint or
    // enabled in between can't unbalance the stacks.
    ~Look() {
        ImGui::PopStyleColor(pushed_);
        if (disabled_) ImGui::EndDisabled();
    }
    // A copy would pop the same colours a second time.
    Look(const Look&) = delete;
    Look& operator=(const Look&) = delete;

private:
    // Box paints its frame with WindowBg and Border, so those two must be here for the tint to
    // reach it.
    static constexpr ImGuiCol kTinted[] = {
        ImGuiCol_Text,       ImGuiCol_Button,           ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive,
        ImGuiCol_FrameBg,    ImGuiCol_FrameBgHovered,   ImGuiCol_FrameBgActive, ImGuiCol_CheckMark,
        ImGuiCol_SliderGrab, ImGuiCol_SliderGrabActive, ImGuiCol_WindowBg,      ImGuiCol_Border};
    int pushed_ = 0;
    bool disabled_ = false;
};

// A label's text at the cursor: rich text when the style says so.
void DrawText(const std::string& text, const GUIStyle& style) {
    if (style.richText) return detail::DrawRichText(text, style.fontSize);
    detail::UseFontSize(style.fontSize);
    detail::NoteText(text);
    // Unformatted, so a percent sign in the text is drawn as it is.
    ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
    detail::RecordControl(text);
}

// A one-line text field at the cursor, `width` wide (0: the default) and as
// tall as the style's fixed height.
std::string Field(const std::string& text, const GUIStyle& style, float width) {
    detail::UseFontSize(style.fontSize);
    if (width <= 0) width = style.fixedWidth;
    if (width > 0) ImGui::SetNextItemWidth(width);
    // ImGui makes a field as tall as its font plus twice the padding, so the height is reached
    // through the padding: height 30 with a 16 pixel font gives 7. A height below the font size
    // gives 0.
    float pad = style.fixedHeight > 0 ? std::max(0.f, (style.fixedHeight - ImGui::GetFontSize()) / 2) : 3.f;
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, pad));
    std::string edited = text;
    // Every field has the same label, so the pushed number is what tells their ImGui ids apart.
    ImGui::PushID(P().NextId("##field"));
    ImGui::InputText("##field", &edited);
    ImGui::PopID();
    ImGui::PopStyleVar();
    detail::NoteText(edited);
    detail::RecordControl("##field");
    return edited;
}

// Shared by GUI::Button, GUILayout::Button and Toolbar. A size of 0 on an axis lets ImGui fit the
// button to its text. PushKind runs before Look so that the tint also covers the box colours.
bool StyledButton(const std::string& text, const GUIStyle& style, ImVec2 size) {
    detail::UseFontSize(style.fontSize);
    detail::NoteText(text);
    PushKind(style);
    Look look;
    ImGui::PushID(P().NextId(text));
    bool pressed = ImGui::Button(text.c_str(), size);
    ImGui::PopID();
    PopKind(style);
    detail::RecordControl(text);
    return pressed;
}

} // namespace

Rect GUI::Window(int id, const Rect& rect, const std::function<void(int)>& content, const std::string& title) {
    detail::BeginPass();
    ImGui::SetNextWindowPos(ImVec2(rect.x, rect.y));
    ImGui::SetNextWindowSize(ImVec2(rect.width, rect.height));
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                             ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar;
    if (title.empty()) flags |= ImGuiWindowFlags_NoTitleBar;
    detail::NoteText(title);
    // ImGui hides what follows ## but counts it in the window's identity, so two windows titled
    // "Log" with ids 3 and 4 stay separate.
    std::string name = title + "##window" + std::to_string(id);
    ImGui::Begin(name.c_str(), nullptr, flags);
    P().BeginScope();
    // Exceptions must stop here: one passing through would skip EndScope and End and leave the
    // ImGui window open for whatever is drawn next.
    try {
        content(id);
    } catch (const std::exception& e) {
        Debug::LogException(e);
    } catch (...) {
        Debug::LogException("GUI window content threw a non-standard exception");
    }
    P().EndScope(); // closes what the content left open
    ImGui::End();
    return rect;
}

// Makes no Look of its own because StyledButton does; a second one would apply the tint twice,
// turning 0.5 into 0.25.
bool GUI::Button(const Rect& rect, const std::string& text, const GUIStyle& style) {
    detail::BeginPass();
    ImGui::SetCursorScreenPos(ToScreen(rect));
    return StyledButton(text, style, ImVec2(rect.width, rect.height));
}

void GUI::Label(const Rect& rect, const std::string& text, const GUIStyle& style) {
    detail::BeginPass();
    Look look;
    ImVec2 a = ToScreen(rect);
    ImGui::PushClipRect(a, ImVec2(a.x + rect.width, a.y + rect.height), true);
    ImGui::SetCursorScreenPos(a);
    // The wrap position is measured from the window's left edge, not the screen's, hence the local
    // cursor position plus the width.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + rect.width);
    DrawText(text, style);
    ImGui::PopTextWrapPos();
    ImGui::PopClipRect();
}

void GUI::Box(const Rect& rect, const std::string& text, const GUIStyle& style) {
    detail::BeginPass();
    Look look;
    ImVec2 a = ToScreen(rect), b(a.x + rect.width, a.y + rect.height);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(a, b, ImGui::GetColorU32(ImGuiCol_WindowBg), 3);
    draw->AddRect(a, b, ImGui::GetColorU32(ImGuiCol_Border), 3);
    detail::UseFontSize(style.fontSize);
    detail::NoteText(text);
    float textWidth = ImGui::CalcTextSize(text.c_str(), text.c_str() + text.size()).x;
    ImGui::PushClipRect(a, b, true);
    // Text wider than the box starts at the left edge instead of a negative offset, and the clip
    // rect cuts off the rest.
    ImGui::SetCursorScreenPos(ImVec2(a.x + std::max(0.f, (rect.width - textWidth) / 2), a.y + 2));
    ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
    ImGui::PopClipRect();
    ImGui::SetCursorScreenPos(a);
    // Draw-list shapes are not ImGui items. The dummy makes the whole rect the last item, in place
    // of the text alone.
    ImGui::Dummy(ImVec2(rect.width, rect.height));
    detail::RecordControl(text);
}

std::string GUI::TextField(const Rect& rect, const std::string& text, const GUIStyle& style) {
    detail::BeginPass();
    Look look;
    ImGui::SetCursorScreenPos(ToScreen(rect));
    // Field takes its height from the style, so the rect's height goes into a copy and the
    // caller's style stays untouched.
    GUIStyle sized = style;
    sized.fixedHeight = rect.height;
    return Field(text, sized, rect.width);
}

// The checkbox flips a local copy; the caller has to store the result and pass it in next time, or
// the click is lost.
bool GUI::Toggle(const Rect& rect, bool value, const std::string& text, const GUIStyle& style) {
    detail::BeginPass();
    Look look;
    ImGui::SetCursorScreenPos(ToScreen(rect));
    detail::UseFontSize(style.fontSize);
    detail::NoteText(text);
    bool v = value;
    ImGui::PushID(P().NextId(text));
    ImGui::Checkbox(text.c_str(), &v);
    ImGui::PopID();
    detail::RecordControl(text);
    return v;
}

float GUI::HorizontalSlider(const Rect& rect, float value, float left, float right) {
    detail::BeginPass();
    Look look;
    ImGui::SetCursorScreenPos(ToScreen(rect));
    ImGui::SetNextItemWidth(rect.width);
    float v = value;
    ImGui::PushID(P().NextId("##slider"));
    ImGui::SliderFloat("##slider", &v, left, right, "");
    ImGui::PopID();
    detail::RecordControl("##slider");
    return v;
}

glm::vec4 GUI::color() { return P().tint; }
// Takes effect when a control builds its Look, so controls already drawn are not changed.
void GUI::SetColor(glm::vec4 tint) { P().tint = tint; }
bool GUI::enabled() { return P().enabled; }
void GUI::SetEnabled(bool on) { P().enabled = on; }

void GUI::Scoped(const std::function<void()>& draw) {
    detail::BeginPass();
    P().BeginScope();
    try {
        draw();
    } catch (const std::exception& e) {
        Debug::LogException(e);
    } catch (...) {
        Debug::LogException("a GUI callback threw a non-standard exception");
    }
    P().EndScope(); // closes what the callback left open
}

void GUI::DrawTexture(const Rect& rect, Texture2D* texture) {
    detail::BeginPass();
    if (!texture || Render::Device::IsNull()) return;
    // A handle of 0 means there is no texture to show, so nothing is drawn.
    unsigned id = Render::TextureHandle(texture);
    if (!id) return;
    ImVec2 a = ToScreen(rect);
    ImGui::GetWindowDrawList()->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(id)), a,
                                         ImVec2(a.x + rect.width, a.y + rect.height));
}

// Leaves `out` as it was when the text is not found.
bool GUI::FindControl(const std::string& text, Rect& out) {
    auto it = P().lastControls.find(text);
    if (it == P().lastControls.end()) return false;
    out = it->second;
    return true;
}

void GUI::Shutdown() { detail::Shutdown(); }
void GUI::AttachWindow(SDL_Window* window) { detail::AttachWindow(window); }
void GUI::RecordTexts(bool on) { P().recordTexts = on; }
const std::vector<std::string>& GUI::DrawnTexts() { return P().lastTexts; }
const std::vector<unsigned>& GUI::DrawnTextColors() { return P().lastTextColors; }

// ---- layout --------------------------------------------------------------------

bool GUILayout::Button(const std::string& text, const GUIStyle& style, float width, float height) {
    detail::BeforeItem();
    if (width <= 0) width = style.fixedWidth;
    if (height <= 0) height = style.fixedHeight;
    return StyledButton(text, style, ImVec2(width, height));
}

// An index outside the list, such as -1, highlights no button and is returned unchanged until one
// is pressed.
int GUILayout::Toolbar(int selected, const std::vector<std::string>& texts, const GUIStyle& style) {
    int result = selected;
    detail::BeforeItem();
    ImGui::BeginGroup(); // one row wherever it stands, one item of the layout around it
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) ImGui::SameLine();
        bool on = int(i) == selected;
        if (on) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
        if (StyledButton(texts[i], style, ImVec2(style.fixedWidth, style.fixedHeight))) result = int(i);
        if (on) ImGui::PopStyleColor();
    }
    ImGui::EndGroup();
    return result;
}

void GUILayout::Label(const std::string& text, const GUIStyle& style, float width) {
    detail::BeforeItem();
    ImVec2 start = ImGui::GetCursorScreenPos();
    {
        Look look;
        DrawText(text, style);
    }
    // `width` is a minimum: text 60 pixels wide with width 100 gets a 40 pixel filler after it,
    // while longer text is neither cut nor wrapped.
    float drawn = ImGui::GetItemRectMax().x - start.x;
    if (width > drawn) {
        ImGui::SameLine(0, 0);
        ImGui::Dummy(ImVec2(width - drawn, 1));
    }
}

std::string GUILayout::TextField(const std::string& text, const GUIStyle& style, float width) {
    detail::BeforeItem();
    Look look;
    return Field(text, style, width);
}

void GUILayout::Space(float pixels) {
    bool row = P().InRow();
    detail::BeforeItem();
    // The gap runs along the layout's direction: Space(10) is 10 by 1 in a row and 1 by 10
    // elsewhere.
    ImGui::Dummy(row ? ImVec2(pixels, 1) : ImVec2(1, pixels));
}

namespace {

using Kind = detail::PassState::Kind;

// The id is the key under which EndGroupLevel stores this group's measure, so flexible spaces find
// it in the next pass only if the group gets the same id again. Room is read before the group
// opens, along the row's or column's own axis.
void BeginGroupLevel(Kind kind) {
    detail::BeforeItem();
    ImVec2 room = ImGui::GetContentRegionAvail();
    std::string key = kind == Kind::Row ? "##row" : "##column";
    unsigned id = ImGui::GetID((key + std::to_string(P().NextId(key))).c_str());
    ImGui::BeginGroup();
    P().Push(kind);
    auto& level = P().levels.back();
    level.id = id;
    level.room = kind == Kind::Row ? room.x : room.y;
}

// Closes the group and keeps its fixed extent for the next pass's flexible spaces.
void EndGroupLevel(Kind kind, const char* misuse) {
    auto* top = P().Top();
    // On a mismatch neither stack is touched: EndHorizontal with a column on top logs and leaves
    // that column open for its own End call or the enclosing scope.
    if (!top || top->kind != kind) {
        Debug::LogError(misuse);
        return;
    }
    // Copied because the pop below ends the life of what `top` points to.
    detail::PassState::Level level = *top;
    P().levels.pop_back();
    ImGui::EndGroup();
    ImVec2 size = ImGui::GetItemRectSize();
    float extent = kind == Kind::Row ? size.x : size.y;
    // Taking off the flexible part leaves what the other items need. Storing the full extent would
    // make each pass count the last one's stretch as fixed.
    P().flex[level.id] = {extent - level.flexDrawn, level.flexCount};
}

} // namespace

void GUILayout::BeginHorizontal() { BeginGroupLevel(Kind::Row); }
void GUILayout::EndHorizontal() { EndGroupLevel(Kind::Row, "GUILayout.EndHorizontal without BeginHorizontal"); }
void GUILayout::BeginVertical() { BeginGroupLevel(Kind::Column); }
void GUILayout::EndVertical() { EndGroupLevel(Kind::Column, "GUILayout.EndVertical without BeginVertical"); }

void GUILayout::FlexibleSpace() {
    detail::BeginPass();
    auto* top = P().Top();
    if (!top || (top->kind != Kind::Row && top->kind != Kind::Column)) return; // no room to share
    bool row = top->kind == Kind::Row;
    detail::BeforeItem();
    auto last = P().flex.find(top->id);
    float share = 0; // the first pass has no measure yet: the next one does
    // With room 400, fixed items of 200 and two spaces, each gets (400 - 200) / 2 = 100. The group
    // then measures 400 less 200 flexible, so the next pass gets the same shares. Items that
    // overflow the room give 0.
    if (last != P().flex.end() && last->second.count > 0)
        share = std::max(0.f, (top->room - last->second.fixed) / float(last->second.count));
    top->flexDrawn += share;
    ++top->flexCount;
    ImGui::Dummy(row ? ImVec2(share, 1) : ImVec2(1, share));
}

void GUILayout::BeginArea(const Rect& rect) {
    detail::BeginPass();
    ImGui::SetCursorScreenPos(ToScreen(rect));
    std::string id = "##area" + std::to_string(P().NextId("##area"));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    // At least 1 pixel, because BeginChild reads 0 as the room left and negative sizes as a
    // distance from the far edge.
    ImGui::BeginChild(id.c_str(), ImVec2(std::max(1.f, rect.width), std::max(1.f, rect.height)), false,
                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
    ImGui::PopStyleVar();
    P().Push(Kind::Area);
}

void GUILayout::EndArea() {
    if (!P().Pop(Kind::Area)) {
        Debug::LogError("GUILayout.EndArea without BeginArea");
        return;
    }
    ImGui::EndChild();
}

glm::vec2 GUILayout::BeginScrollView(glm::vec2 position, const GUIStyle& horizontal, const GUIStyle& vertical,
                                     float width, float height) {
    detail::BeforeItem();
    // One ImGui setting covers both bars, so the thicker of the two styles wins, or 14 when
    // neither sets a size.
    float bar = std::max(vertical.fixedWidth, horizontal.fixedHeight);
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, bar > 0 ? bar : 14.f);
    std::string id = "##scroll" + std::to_string(P().NextId("##scroll"));
    ImVec2 room = ImGui::GetContentRegionAvail();
    if (width == 0) width = room.x;
    if (height == 0) height = room.y;
    ImGui::BeginChild(id.c_str(), ImVec2(std::max(1.f, width), std::max(1.f, height)), false,
                      ImGuiWindowFlags_HorizontalScrollbar);
    ImGui::PopStyleVar();
    // Read after BeginChild, so the key belongs to this child window and not to its parent.
    glm::vec2& shown = P().scrollShown[ImGui::GetID("")];
    // A position other than the one last returned is a request from the caller; an equal one
    // leaves the user's own scrolling alone. ImGui applies a set scroll at the next begin: asking
    // for 120 from 0 still returns 0 now, and 120 on the following pass.
    if (position != shown) {
        ImGui::SetScrollX(position.x);
        ImGui::SetScrollY(position.y);
    }
    shown = {ImGui::GetScrollX(), ImGui::GetScrollY()};
    P().Push(Kind::Scroll);
    return shown;
}

void GUILayout::EndScrollView() {
    if (!P().Pop(Kind::Scroll)) {
        Debug::LogError("GUILayout.EndScrollView without BeginScrollView");
        return;
    }
    ImGui::EndChild();
}

} // namespace Engine::Gui

namespace Engine::Gui {

// Needs ascending lineStarts and items that really take their lines at this height, because
// positions are computed and not measured.
void GUILayout::ClippedList(const std::vector<int>& lineStarts, int fontSize, const std::function<void(int)>& draw) {
    detail::BeginPass();
    if (lineStarts.size() < 2) return;
    float lineHeight = float(fontSize > 0 ? fontSize : detail::kDefaultFontSize) + ImGui::GetStyle().ItemSpacing.y;
    float startY = ImGui::GetCursorPosY();
    // Top of the view relative to the list's start; negative while the list begins below it.
    float top = ImGui::GetScrollY() - startY, bottom = top + ImGui::GetWindowHeight();
    int count = int(lineStarts.size()) - 1;
    // The first item whose end lies below the view's top.
    int firstLine = std::max(0, int(top / lineHeight));
    // With 20 pixel lines, starts 0, 2, 3, 7 and a top of 65, firstLine is 3. The first end above
    // 3 is 7, at index 3, so drawing begins with item 2 at y = 60. Past the last end, i equals
    // count and the loop does not run.
    int i = int(std::upper_bound(lineStarts.begin() + 1, lineStarts.end(), firstLine) - lineStarts.begin()) - 1;
    for (; i < count && float(lineStarts[i]) * lineHeight < bottom; ++i) {
        ImGui::SetCursorPosY(startY + float(lineStarts[i]) * lineHeight);
        draw(i);
    }
    // Moving the cursor alone doesn't grow the content; the empty item at the list's end does,
    // which gives the scrollbar its full range.
    ImGui::SetCursorPosY(startY + float(lineStarts.back()) * lineHeight);
    ImGui::Dummy(ImVec2(0, 0));
}

} // namespace Engine::Gui
