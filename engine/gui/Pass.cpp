/*
 * Runs one Dear ImGui frame per GUI pass. The first control drawn opens the pass through
 * BeginPass, which makes the context if needed, rebuilds the atlas, feeds input and opens a
 * full-screen host window. The frame hook then runs EndPass, which closes leftover layout,
 * renders, and keeps the recorded controls and texts for lookup after the pass. Two static objects
 * carry the state: ContextState for the context, backends and font, PassState for layout and
 * records. Text drawn in one pass marks its new characters, which get their glyphs when the next
 * pass begins.
 */
#include "engine/gui/detail/Pass.h"
#include "engine/base/Debug.h"
#include "engine/base/FrameHooks.h"
#include "engine/core/Input.h"
#include "engine/core/Runtime.h"
#include "engine/core/Screen.h"
#include "engine/core/Time.h"
#include "engine/gui/Gui.h"
#include "engine/render/Device.h"

#include <epoxy/gl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#include <imgui_internal.h>

#include <filesystem>

namespace Engine::Gui::detail {

namespace {

// The font: Noto Sans CJK, its Simplified Chinese face.
constexpr const char* kFontFile = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
constexpr int kFontFace = 2;

// The input layer's keys the GUI reads; the letters are the editing shortcuts
// (select all, copy, paste, cut, undo, redo).
struct KeyName {
    const char* name;
    ImGuiKey key;
};
// An entry's position is the key index given to ImGui: "tab" is 0, so KeyMap[ImGuiKey_Tab] is 0
// and FeedInput writes KeysDown[0]. Entries may be reordered freely, since both loops walk this
// table.
constexpr KeyName kKeys[] = {
    {"tab", ImGuiKey_Tab},
    {"left", ImGuiKey_LeftArrow},
    {"right", ImGuiKey_RightArrow},
    {"up", ImGuiKey_UpArrow},
    {"down", ImGuiKey_DownArrow},
    {"home", ImGuiKey_Home},
    {"end", ImGuiKey_End},
    {"delete", ImGuiKey_Delete},
    {"backspace", ImGuiKey_Backspace},
    {"return", ImGuiKey_Enter},
    {"escape", ImGuiKey_Escape},
    {"a", ImGuiKey_A},
    {"c", ImGuiKey_C},
    {"v", ImGuiKey_V},
    {"x", ImGuiKey_X},
    {"y", ImGuiKey_Y},
    {"z", ImGuiKey_Z},
};

struct ContextState {
    ImGuiContext* context = nullptr;
    bool gl = false;  // the OpenGL3 backend is up
    bool sdl = false; // the SDL2 backend is up (clipboard, cursor shapes)
    int hook = 0;
    std::vector<bool> known = std::vector<bool>(0x10000, false); // code points in the atlas
    bool fontDirty = true;
    bool fontMissingLogged = false;
    // ImGui keeps a pointer to these ranges rather than a copy, so they must live as long as the
    // font does; a local in BuildFont would dangle.
    ImVector<ImWchar> ranges;
};

ContextState& C() {
    static ContextState c;
    return c;
}

void BuildFont() {
    auto& c = C();
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    ImFontGlyphRangesBuilder builder;
    builder.AddRanges(io.Fonts->GetGlyphRangesDefault());
    // ASCII is left out because the default ranges already cover it, and NoteText does not record
    // it.
    for (unsigned cp = 0x80; cp < c.known.size(); ++cp)
        if (c.known[cp]) builder.AddChar(ImWchar(cp));
    c.ranges.clear();
    builder.BuildRanges(&c.ranges);
    ImFontConfig config;
    config.FontNo = kFontFace;
    config.OversampleH = 1;
    if (std::filesystem::exists(kFontFile)) {
        io.Fonts->AddFontFromFileTTF(kFontFile, kAtlasFontSize, &config, c.ranges.Data);
    } else {
        if (!c.fontMissingLogged) Debug::LogWarning(std::string("GUI: the CJK font is missing: ") + kFontFile);
        c.fontMissingLogged = true;
        io.Fonts->AddFontDefault();
    }
    io.Fonts->Build();
    if (c.gl) {
        // The texture on the GPU still holds the old atlas, so it is replaced whenever the glyphs
        // change.
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    } else {
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
    }
    c.fontDirty = false;
}

void EndPass();

// Keys are the input layer's (FeedInput), by their index in kKeys.
void UseOurKeyMap() {
    ImGuiIO& io = ImGui::GetIO();
    for (int i = 0; i < int(std::size(kKeys)); ++i) io.KeyMap[kKeys[i].key] = i;
}

void EnsureContext() {
    auto& c = C();
    if (c.context) return;
    // Set before AttachWindow is called below: that function calls back into EnsureContext, which
    // must find the context and return at once.
    c.context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    UseOurKeyMap();
    ImGui::StyleColorsDark();
    // With no device, or a null one, the GL backend stays down, yet passes still run for layout
    // and records.
    if (Render::Device::IsOpen() && !Render::Device::IsNull()) {
        c.gl = ImGui_ImplOpenGL3_Init("#version 330 core");
        // Shutdown is registered here and again as a runtime hook; whichever runs second finds no
        // context and returns.
        Render::Device::OnClose([] { Shutdown(); });
    }
    if (SDL_Window* window = Render::Window::sdlWindow()) AttachWindow(window);
    c.fontDirty = true;
    c.hook = FrameHooks::Add(FramePhase::GUI, [] { EndPass(); });
    Runtime::AddShutdownHook([] { Shutdown(); });
}

void FeedInput() {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(float(Screen::width()), float(Screen::height()));
    // ImGui asserts on a zero time step after its first frame, so a stopped clock is passed as
    // 1/60 s.
    io.DeltaTime = Time::unscaledDeltaTime() > 0 ? Time::unscaledDeltaTime() : 1.f / 60;
    glm::vec2 mouse = Input::mousePosition();
    bool touchDown = false;
    if (Input::touchCount() > 0) {
        Touch t = Input::GetTouch(0);
        mouse = t.position;
        // An ended touch still sets the position but not the button, so the release lands where
        // the finger was lifted.
        touchDown = t.phase != TouchPhase::Ended && t.phase != TouchPhase::Canceled;
    }
    // Input counts y from the bottom, ImGui from the top: at height 720, y = 700 becomes 20.
    io.MousePos = ImVec2(mouse.x, float(Screen::height()) - mouse.y);
    for (int b = 0; b < 3; ++b) io.MouseDown[b] = Input::GetMouseButton(b);
    io.MouseDown[0] = io.MouseDown[0] || touchDown;
    glm::vec2 wheel = Input::mouseScrollDelta();
    io.MouseWheel += wheel.y;
    io.MouseWheelH += wheel.x;
    if (!Input::inputString().empty()) io.AddInputCharactersUTF8(Input::inputString().c_str());
    for (int i = 0; i < int(std::size(kKeys)); ++i) io.KeysDown[i] = Input::GetKey(kKeys[i].name);
    io.KeyCtrl = Input::GetKey("left ctrl") || Input::GetKey("right ctrl");
    io.KeyShift = Input::GetKey("left shift") || Input::GetKey("right shift");
}

// Draws the finished pass over the screen framebuffer.
void EndPass() {
    auto& p = P();
    if (!p.inPass) return;
    while (!p.levels.empty()) { // layout the callers left open
        CloseLevel(p.levels.back());
        p.levels.pop_back();
    }
    p.scopes.clear();
    ImGui::End(); // the screen's host window
    ImGui::Render();
    if (C().gl && Render::Device::IsOpen()) {
        glBindFramebuffer(GL_FRAMEBUFFER, Render::Device::ScreenFramebuffer());
        glViewport(0, 0, Render::Device::width(), Render::Device::height());
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glBindFramebuffer(GL_FRAMEBUFFER, Render::Device::ScreenFramebuffer());
    }
    // The last* copies change only when a pass ran, so a frame without GUI keeps the earlier
    // records. The clear() calls matter because a moved-from container has unspecified contents.
    p.lastControls = std::move(p.controls);
    p.controls.clear();
    p.lastTexts = std::move(p.texts);
    p.texts.clear();
    p.lastTextColors = std::move(p.textColors);
    p.textColors.clear();
    p.inPass = false;
}

} // namespace

PassState& P() {
    static PassState p;
    return p;
}

PassState::Level* PassState::Top() {
    // Levels below the floor belong to an enclosing window. With three levels open and a scope
    // begun at 3, the result is null although the stack is not empty.
    size_t floor = scopes.empty() ? 0 : scopes.back();
    return levels.size() > floor ? &levels.back() : nullptr;
}

bool PassState::Pop(Kind kind) {
    Level* top = Top();
    if (!top || top->kind != kind) return false;
    // Only the record goes; the matching EndGroup or EndChild is not issued here, unlike in
    // EndScope.
    levels.pop_back();
    return true;
}

void CloseLevel(const PassState::Level& level) {
    if (level.kind == PassState::Kind::Row || level.kind == PassState::Kind::Column)
        ImGui::EndGroup();
    else
        ImGui::EndChild();
}

void PassState::EndScope() {
    size_t floor = scopes.empty() ? 0 : scopes.back();
    // Closes from the innermost level outwards, as ImGui requires of nested groups and children.
    while (levels.size() > floor) {
        CloseLevel(levels.back());
        levels.pop_back();
    }
    if (!scopes.empty()) scopes.pop_back();
}

void BeginPass() {
    auto& p = P();
    if (p.inPass) return;
    EnsureContext();
    // Must come before NewFrame, which locks the atlas against changes until the frame ends.
    if (C().fontDirty) BuildFont();
    if (C().sdl) ImGui_ImplSDL2_NewFrame(); // the cursor shape; what it reads of input, FeedInput replaces
    FeedInput();
    if (C().gl) ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    p.inPass = true;
    // NextId counts repeats of a text from 0 again, so two "OK" controls get 0 and 1 in every pass
    // that draws them in the same way.
    p.ids.clear();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("##screen", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing |
                     ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoMove);
    // Begin has read the padding by now; popping it here keeps the zero value from reaching child
    // windows.
    ImGui::PopStyleVar();
}

void BeforeItem() {
    BeginPass();
    auto& p = P();
    // A row opened outside the current window must not count this item or pull it onto its line.
    if (p.levels.empty() || (!p.scopes.empty() && p.levels.size() <= p.scopes.back())) return;
    auto& top = p.levels.back();
    if (top.kind == PassState::Kind::Row && top.items > 0) ImGui::SameLine();
    ++top.items;
}

void UseFontSize(int pixels) {
    // A child window's (a scroll view's) font scale multiplies its parent's.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    float parent = window->ParentWindow ? window->ParentWindow->FontWindowScale : 1.f;
    // For 20 pixels the host window gets 20 / 40 = 0.5. A child of it gets 20 / (40 * 0.5) = 1,
    // which ImGui multiplies by the parent's 0.5, giving 20 pixels again.
    ImGui::SetWindowFontScale(float(pixels > 0 ? pixels : kDefaultFontSize) / (kAtlasFontSize * parent));
}

void NoteText(const std::string& utf8) {
    auto& c = C();
    const char* s = utf8.c_str();
    const char* end = s + utf8.size();
    while (s < end) {
        if (static_cast<unsigned char>(*s) < 0x80) {
            ++s;
            continue;
        }
        unsigned cp = 0;
        int n = ImTextCharFromUtf8(&cp, s, end);
        // Advancing by at least one byte guarantees that the loop ends, even if decoding consumes
        // nothing.
        s += n > 0 ? n : 1;
        if (cp < c.known.size() && !c.known[cp]) c.known[cp] = true, c.fontDirty = true;
    }
}

void RecordControl(const std::string& text) {
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    // try_emplace keeps the first rectangle when a text repeats within a pass. Corners (10, 20)
    // and (110, 50) are stored as x 10, y 20, width 100, height 30.
    P().controls.try_emplace(text, Rect(a.x, a.y, b.x - a.x, b.y - a.y));
}

void DrawRichText(const std::string& text, int baseSize) {
    // The group turns all runs into one item, so a row places them together and the item rectangle
    // afterwards spans the whole text.
    ImGui::BeginGroup();
    std::string plain;
    unsigned color = 0;
    bool first = true;
    for (const TextRun& run : ParseRichText(text)) {
        if (!first && !run.lineBreak) ImGui::SameLine(0, 0);
        first = false;
        UseFontSize(run.size > 0 ? run.size : baseSize);
        if (run.hasColor) {
            unsigned c = run.color;
            glm::vec4 t = P().tint;
            // Colours are packed as RRGGBBAA: 0xFF000080 gives red 1 and alpha 128/255, about 0.5,
            // before the tint is multiplied in.
            ImGui::PushStyleColor(ImGuiCol_Text,
                                  ImVec4(float(c >> 24) / 255 * t.r, float((c >> 16) & 0xff) / 255 * t.g,
                                         float((c >> 8) & 0xff) / 255 * t.b, float(c & 0xff) / 255 * t.a));
        }
        NoteText(run.text);
        ImGui::TextUnformatted(run.text.c_str(), run.text.c_str() + run.text.size());
        if (run.hasColor) ImGui::PopStyleColor();
        if (P().recordTexts) plain += (run.lineBreak ? "\n" : "") + run.text;
        // Keeps the first non-zero run colour; 0 stands for a text without one.
        if (run.hasColor && !color) color = run.color;
    }
    ImGui::EndGroup();
    if (P().recordTexts) {
        // Both vectors grow together, so an index into texts also finds its colour.
        P().texts.push_back(std::move(plain));
        P().textColors.push_back(color);
    }
}

void AttachWindow(SDL_Window* window) {
    EnsureContext(); // which attaches the device's window, when there is one, before this one
    auto& c = C();
    // The backend serves one window at a time, so the earlier one is released before the new
    // window is taken; a null window leaves it down.
    if (c.sdl) ImGui_ImplSDL2_Shutdown();
    c.sdl = window && ImGui_ImplSDL2_InitForOpenGL(window, nullptr);
    UseOurKeyMap(); // the backend maps SDL's scancodes, which the GUI does not read
}

void Shutdown() {
    auto& c = C();
    if (!c.context) return;
    // A pass cut short (the device closed inside it) is dropped with the context.
    if (c.gl) ImGui_ImplOpenGL3_Shutdown();
    // Backends keep their data in the context, so they go down before it is destroyed.
    if (c.sdl) ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(c.context);
    FrameHooks::Remove(c.hook);
    // Field by field: ImVector's copy assignment from an empty one is not clean.
    c.context = nullptr;
    c.gl = false;
    c.sdl = false;
    c.hook = 0;
    // A later context starts with a fresh atlas, so characters must count as unseen again.
    c.known.assign(c.known.size(), false);
    c.fontDirty = true;
    c.ranges.clear();
    P() = PassState{};
}

} // namespace Engine::Gui::detail
