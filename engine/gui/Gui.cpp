/*
 * Turns each GUI call into Dear ImGui calls inside a pass that the first such call opens. Calls
 * with a rectangle place themselves in the current window, while layout calls go through
 * BeforeItem, which puts them beside or below the previous item. Drawn text is noted so that its
 * characters reach the font atlas, and buttons, fields and plain labels record their rectangles
 * for FindControl. Rows and scroll views are tracked as levels in the pass state, so an unmatched
 * End is reported instead of unbalancing ImGui.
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

// Offsets by the window's corner, not by its scroll or cursor. In a window at (100, 50), a
// rectangle at (10, 20) lands at (110, 70).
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
void PopKind(const GUIStyle& style) {
    // The count must equal the colours PushKind pushes for the same kind.
    if (style.kind == GUIStyle::Kind::Box) ImGui::PopStyleColor(2);
}

bool StyledButton(const std::string& text, const GUIStyle& style, ImVec2 size) {
    // The font size comes first because ImGui measures the text with it when a size component is
    // 0.
    detail::UseFontSize(style.fontSize);
    detail::NoteText(text);
    PushKind(style);
    // ImGui derives a widget's identity from its label and the id stack, so equal labels need
    // different pushed ids to react separately.
    ImGui::PushID(P().NextId(text));
    bool pressed = ImGui::Button(text.c_str(), size);
    ImGui::PopID();
    PopKind(style);
    // Reads the rectangle of the last item, so it must follow the button before anything else is
    // drawn.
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
    // ImGui hides what follows "##" but hashes the whole name: "Log" with id 3 becomes
    // "Log##window3". A changed title therefore makes it a different window to ImGui.
    std::string name = title + "##window" + std::to_string(id);
    ImGui::Begin(name.c_str(), nullptr, flags);
    // Layout opened outside the window lies below this scope, so the content cannot close it by a
    // stray End call.
    P().BeginScope();
    // Nothing may escape here, since ImGui needs the End that matches Begin.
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

bool GUI::Button(const Rect& rect, const std::string& text, const GUIStyle& style) {
    detail::BeginPass();
    ImGui::SetCursorScreenPos(ToScreen(rect));
    return StyledButton(text, style, ImVec2(rect.width, rect.height));
}

void GUI::DrawTexture(const Rect& rect, Texture2D* texture) {
    detail::BeginPass();
    if (!texture || Render::Device::IsNull()) return;
    unsigned id = Render::TextureHandle(texture);
    if (!id) return;
    ImVec2 a = ToScreen(rect);
    // This only queues the image. The texture is read when the pass ends, so it must live until
    // then.
    ImGui::GetWindowDrawList()->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(id)), a,
                                         ImVec2(a.x + rect.width, a.y + rect.height));
}

bool GUI::FindControl(const std::string& text, Rect& out) {
    auto it = P().lastControls.find(text);
    if (it == P().lastControls.end()) return false;
    out = it->second;
    return true;
}

void GUI::Shutdown() { detail::Shutdown(); }
void GUI::RecordTexts(bool on) { P().recordTexts = on; }
const std::vector<std::string>& GUI::DrawnTexts() { return P().lastTexts; }

// ---- layout --------------------------------------------------------------------

bool GUILayout::Button(const std::string& text, const GUIStyle& style, float width, float height) {
    detail::BeforeItem();
    // An explicit size wins, then the style's; if both are 0, ImGui fits the button to its text.
    if (width <= 0) width = style.fixedWidth;
    if (height <= 0) height = style.fixedHeight;
    return StyledButton(text, style, ImVec2(width, height));
}

int GUILayout::Toolbar(int selected, const std::vector<std::string>& texts, const GUIStyle& style) {
    int result = selected;
    for (size_t i = 0; i < texts.size(); ++i) {
        detail::BeforeItem();
        // Compared with the incoming index, so a click is highlighted once the caller passes the
        // result back. An index out of range highlights nothing and is returned unless a button is
        // pressed.
        bool on = int(i) == selected;
        if (on) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
        if (StyledButton(texts[i], style, ImVec2(style.fixedWidth, style.fixedHeight))) result = int(i);
        if (on) ImGui::PopStyleColor();
    }
    return result;
}

void GUILayout::Label(const std::string& text, const GUIStyle& style, float width) {
    detail::BeforeItem();
    ImVec2 start = ImGui::GetCursorScreenPos();
    if (style.richText)
        detail::DrawRichText(text, style.fontSize);
    else {
        detail::UseFontSize(style.fontSize);
        detail::NoteText(text);
        ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
        detail::RecordControl(text);
    }
    // Both branches leave the whole label as the last item. With a width of 200 and 150 drawn, an
    // invisible 50 pixels follow; longer text is not cut.
    float drawn = ImGui::GetItemRectMax().x - start.x;
    if (width > drawn) {
        ImGui::SameLine(0, 0);
        ImGui::Dummy(ImVec2(width - drawn, 1));
    }
}

std::string GUILayout::TextField(const std::string& text, const GUIStyle& style, float width) {
    detail::BeforeItem();
    detail::UseFontSize(style.fontSize);
    if (width <= 0) width = style.fixedWidth;
    if (width > 0) ImGui::SetNextItemWidth(width);
    // ImGui's field is as high as the font plus twice the padding: a fixed height of 30 with a 20
    // pixel font gives 5.
    float pad = style.fixedHeight > 0 ? std::max(0.f, (style.fixedHeight - ImGui::GetFontSize()) / 2) : 3.f;
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, pad));
    std::string edited = text;
    ImGui::PushID(P().NextId("##field"));
    ImGui::InputText("##field", &edited);
    ImGui::PopID();
    ImGui::PopStyleVar();
    // Noted after editing, so characters just typed are in the atlas by the next pass.
    detail::NoteText(edited);
    detail::RecordControl("##field");
    return edited;
}

void GUILayout::Space(float pixels) {
    bool row = P().InRow();
    detail::BeforeItem();
    // The gap runs along the layout direction: across in a row, down elsewhere.
    ImGui::Dummy(row ? ImVec2(pixels, 1) : ImVec2(1, pixels));
}

void GUILayout::BeginHorizontal() {
    // Must precede PushRow, so that the group counts as one item of the enclosing row and not of
    // its own.
    detail::BeforeItem();
    ImGui::BeginGroup();
    P().PushRow(true);
}

void GUILayout::EndHorizontal() {
    // Fails when the innermost open level is a scroll view or belongs outside the current window.
    // EndGroup is then skipped, as it would have no matching BeginGroup.
    if (!P().PopRow(true)) {
        Debug::LogError("GUILayout.EndHorizontal without BeginHorizontal");
        return;
    }
    ImGui::EndGroup();
}

glm::vec2 GUILayout::BeginScrollView(glm::vec2 position, const GUIStyle& horizontal, const GUIStyle& vertical,
                                     float width, float height) {
    detail::BeforeItem();
    // ImGui has one thickness for both bars, so the larger applies.
    float bar = std::max(vertical.fixedWidth, horizontal.fixedHeight);
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, bar > 0 ? bar : 14.f);
    std::string id = "##scroll" + std::to_string(P().NextId("##scroll"));
    // ImGui reads a size of 0 or less as relative to the space left, hence the minimum of 1.
    ImGui::BeginChild(id.c_str(), ImVec2(std::max(1.f, width), std::max(1.f, height)), false,
                      ImGuiWindowFlags_HorizontalScrollbar);
    ImGui::PopStyleVar();
    glm::vec2& shown = P().scrollShown[ImGui::GetID("")];
    // A position other than the one last returned is a request by the caller to scroll. If 40 was
    // returned and comes back as 40, ImGui's own wheel scrolling stands; passing 0 jumps to the
    // top.
    if (position != shown) {
        ImGui::SetScrollX(position.x);
        ImGui::SetScrollY(position.y);
    }
    shown = {ImGui::GetScrollX(), ImGui::GetScrollY()};
    // A vertical level, so the content stacks even when the view itself sits in a row.
    P().PushRow(false);
    return shown;
}

void GUILayout::EndScrollView() {
    if (!P().PopRow(false)) {
        Debug::LogError("GUILayout.EndScrollView without BeginScrollView");
        return;
    }
    ImGui::EndChild();
}

} // namespace Engine::Gui

namespace Engine::Gui {

void GUILayout::ClippedList(const std::vector<int>& lineStarts, int fontSize, const std::function<void(int)>& draw) {
    detail::BeginPass();
    if (lineStarts.size() < 2) return;
    float lineHeight = float(fontSize > 0 ? fontSize : detail::kDefaultFontSize) + ImGui::GetStyle().ItemSpacing.y;
    float startY = ImGui::GetCursorPosY();
    // The view's edges, measured from the start of the list.
    float top = ImGui::GetScrollY() - startY, bottom = top + ImGui::GetWindowHeight();
    int count = int(lineStarts.size()) - 1;
    // The first item whose end lies below the view's top.
    int firstLine = std::max(0, int(top / lineHeight));
    // Needs lineStarts in ascending order. With {0, 2, 3, 7}, 20 pixel lines and top at 50,
    // firstLine is 2, the first larger entry is at index 2, and drawing starts with item 1. Past
    // the end, i equals count and nothing is drawn.
    int i = int(std::upper_bound(lineStarts.begin() + 1, lineStarts.end(), firstLine) - lineStarts.begin()) - 1;
    for (; i < count && float(lineStarts[i]) * lineHeight < bottom; ++i) {
        ImGui::SetCursorPosY(startY + float(lineStarts[i]) * lineHeight);
        draw(i);
    }
    // The empty item at the end makes ImGui count the full list height, which keeps the scroll
    // range right.
    ImGui::SetCursorPosY(startY + float(lineStarts.back()) * lineHeight);
    ImGui::Dummy(ImVec2(0, 0));
}

} // namespace Engine::Gui
