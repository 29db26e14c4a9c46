/*
 * Owns the ImGui context and runs the GUI pass around it. BeginPass creates what is missing, feeds
 * input and opens a host window over the whole screen; controls then draw into it until a hook in
 * the GUI phase calls EndPass, which closes open layout, renders and publishes the recorded
 * controls and texts. The context state lasts across passes, while the pass state holds the layout
 * levels and records. A new character only marks the font dirty, and the atlas is rebuilt at the
 * start of the next pass.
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
#include <imgui_internal.h>

#include <filesystem>

namespace Engine::Gui::detail {

namespace {

// The font: Noto Sans CJK, its Simplified Chinese face.
constexpr const char* kFontFile = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
constexpr int kFontFace = 2;

struct ContextState {
    ImGuiContext* context = nullptr;
    bool gl = false; // the OpenGL3 backend is up
    int hook = 0;
    // Indexed by code point, so characters above 0xFFFF are not tracked.
    std::vector<bool> known = std::vector<bool>(0x10000, false); // code points in the atlas
    bool fontDirty = true;
    bool fontMissingLogged = false;
    // ImGui keeps only a pointer to the ranges until the atlas is built, so they must outlive the
    // call that adds the font.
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
    // Starts at 0x80 because the default ranges already hold ASCII.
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
        // The font is rebuilt whenever new characters turn up, so the flag keeps the warning from
        // repeating.
        if (!c.fontMissingLogged) Debug::LogWarning(std::string("GUI: the CJK font is missing: ") + kFontFile);
        c.fontMissingLogged = true;
        io.Fonts->AddFontDefault();
    }
    io.Fonts->Build();
    // The backend draws from a GPU copy of the atlas, which must be replaced after a rebuild.
    if (c.gl) {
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

void EnsureContext() {
    auto& c = C();
    if (c.context) return;
    c.context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // With no file names, ImGui writes no settings or log to disk.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    const char* keys[] = {"tab", "left",   "right",     "up",     "down",  "home",
                          "end", "delete", "backspace", "return", "escape"};
    int imguiKeys[] = {ImGuiKey_Tab,       ImGuiKey_LeftArrow, ImGuiKey_RightArrow, ImGuiKey_UpArrow,
                       ImGuiKey_DownArrow, ImGuiKey_Home,      ImGuiKey_End,        ImGuiKey_Delete,
                       ImGuiKey_Backspace, ImGuiKey_Enter,     ImGuiKey_Escape};
    // Tells ImGui which KeysDown slot holds which key: "left" is entry 1, so the left arrow reads
    // slot 1. FeedInput fills the slots by position, so its key list must keep this same order.
    for (int i = 0; i < int(std::size(keys)); ++i) io.KeyMap[imguiKeys[i]] = i;
    ImGui::StyleColorsDark();
    if (Render::Device::IsOpen() && !Render::Device::IsNull()) {
        c.gl = ImGui_ImplOpenGL3_Init("#version 330 core");
        Render::Device::OnClose([] { Shutdown(); });
    }
    c.fontDirty = true;
    c.hook = FrameHooks::Add(FramePhase::GUI, [] { EndPass(); });
    // Device close and runtime shutdown can both get here; the second call finds no context and
    // returns.
    Runtime::AddShutdownHook([] { Shutdown(); });
}

void FeedInput() {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(float(Screen::width()), float(Screen::height()));
    // ImGui needs a time step above 0, so a frame without one counts as 1/60 second.
    io.DeltaTime = Time::unscaledDeltaTime() > 0 ? Time::unscaledDeltaTime() : 1.f / 60;
    glm::vec2 mouse = Input::mousePosition();
    bool touchDown = false;
    // The first touch replaces the mouse position. On release its position still counts while the
    // button reads as up, so the release lands where the finger was.
    if (Input::touchCount() > 0) {
        Touch t = Input::GetTouch(0);
        mouse = t.position;
        touchDown = t.phase != TouchPhase::Ended && t.phase != TouchPhase::Canceled;
    }
    // Input measures y from the bottom and ImGui from the top: at a height of 1080, y 1000 becomes
    // 80.
    io.MousePos = ImVec2(mouse.x, float(Screen::height()) - mouse.y);
    for (int b = 0; b < 3; ++b) io.MouseDown[b] = Input::GetMouseButton(b);
    io.MouseDown[0] = io.MouseDown[0] || touchDown;
    glm::vec2 wheel = Input::mouseScrollDelta();
    // Added rather than set, because ImGui resets the wheel itself after each frame.
    io.MouseWheel += wheel.y;
    io.MouseWheelH += wheel.x;
    if (!Input::inputString().empty()) io.AddInputCharactersUTF8(Input::inputString().c_str());
    const char* keys[] = {"tab", "left",   "right",     "up",     "down",  "home",
                          "end", "delete", "backspace", "return", "escape"};
    for (int i = 0; i < int(std::size(keys)); ++i) io.KeysDown[i] = Input::GetKey(keys[i]);
    io.KeyCtrl = Input::GetKey("left ctrl") || Input::GetKey("right ctrl");
    io.KeyShift = Input::GetKey("left shift") || Input::GetKey("right shift");
}

// Draws the finished pass over the screen framebuffer.
void EndPass() {
    auto& p = P();
    // The hook also runs in frames where nothing was drawn.
    if (!p.inPass) return;
    // ImGui requires each group and child to be closed in reverse order before its window ends.
    while (!p.levels.empty()) { // layout the callers left open
        if (p.levels.back().row)
            ImGui::EndGroup();
        else
            ImGui::EndChild();
        p.levels.pop_back();
    }
    p.scopes.clear();
    ImGui::End(); // the screen's host window
    ImGui::Render();
    // Without OpenGL only the drawing is skipped; controls and texts are still published below.
    if (C().gl && Render::Device::IsOpen()) {
        glBindFramebuffer(GL_FRAMEBUFFER, Render::Device::ScreenFramebuffer());
        glViewport(0, 0, Render::Device::width(), Render::Device::height());
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glBindFramebuffer(GL_FRAMEBUFFER, Render::Device::ScreenFramebuffer());
    }
    // FindControl and DrawnTexts read these copies, which stay until another pass ends.
    p.lastControls = std::move(p.controls);
    p.controls.clear();
    p.lastTexts = std::move(p.texts);
    p.texts.clear();
    p.inPass = false;
}

} // namespace

PassState& P() {
    static PassState p;
    return p;
}

bool PassState::PopRow(bool row) {
    // The floor is the number of levels open when the current window began. With one outer row the
    // floor is 1, so a stray EndHorizontal in the window finds 1 level, not above the floor, and
    // fails.
    size_t floor = scopes.empty() ? 0 : scopes.back();
    if (levels.size() <= floor || levels.back().row != row) return false;
    levels.pop_back();
    return true;
}

void PassState::EndScope() {
    size_t floor = scopes.empty() ? 0 : scopes.back();
    while (levels.size() > floor) {
        if (levels.back().row)
            ImGui::EndGroup();
        else
            ImGui::EndChild();
        levels.pop_back();
    }
    // Dropped last, since the floor above comes from it; the enclosing window's scope applies
    // again.
    if (!scopes.empty()) scopes.pop_back();
}

void BeginPass() {
    auto& p = P();
    // Controls call this freely; only the first call in a pass does the work.
    if (p.inPass) return;
    EnsureContext();
    // The atlas must not change between NewFrame and Render, so it is rebuilt here, and input is
    // fed before NewFrame reads it.
    if (C().fontDirty) BuildFont();
    FeedInput();
    if (C().gl) ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    p.inPass = true;
    p.ids.clear();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    // ImGui takes the padding at Begin. Popping it right after gives the host window none, so
    // layout starts in the corner, while other windows keep theirs.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("##screen", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing |
                     ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoMove);
    ImGui::PopStyleVar();
}

void BeforeItem() {
    BeginPass();
    auto& p = P();
    // With no level open in the current window, items simply stack.
    if (p.levels.empty() || (!p.scopes.empty() && p.levels.size() <= p.scopes.back())) return;
    auto& top = p.levels.back();
    // The first item of a row must not join the line of whatever came before. With three buttons,
    // SameLine runs before the second and third.
    if (top.row && top.items > 0) ImGui::SameLine();
    ++top.items;
}

void UseFontSize(int pixels) {
    // A child window's (a scroll view's) font scale multiplies its parent's.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    float parent = window->ParentWindow ? window->ParentWindow->FontWindowScale : 1.f;
    // Dividing by the parent's scale cancels that product. If the atlas size were 32, 16 pixels
    // would need a scale of 0.5; under a parent already at 0.5 the child gets 1, which again draws
    // 16.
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
        // Moves on by at least one byte, so malformed text cannot stall the loop.
        s += n > 0 ? n : 1;
        // Only a character seen for the first time costs a rebuild; it shows properly from the
        // next pass on.
        if (cp < c.known.size() && !c.known[cp]) c.known[cp] = true, c.fontDirty = true;
    }
}

void RecordControl(const std::string& text) {
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    // A repeated text keeps its first rectangle. Text fields share the name "##field", so the
    // first one in the pass is found.
    P().controls.try_emplace(text, Rect(a.x, a.y, b.x - a.x, b.y - a.y));
}

void DrawRichText(const std::string& text, int baseSize) {
    // The group makes all runs one item, which lets Label measure them together and a row place
    // them as a unit.
    ImGui::BeginGroup();
    std::string plain;
    bool first = true;
    for (const TextRun& run : ParseRichText(text)) {
        // The first run stays where BeforeItem put it; later ones follow without a gap unless a
        // line break starts them.
        if (!first && !run.lineBreak) ImGui::SameLine(0, 0);
        first = false;
        UseFontSize(run.size > 0 ? run.size : baseSize);
        if (run.hasColor) {
            unsigned c = run.color;
            // Red is in the top byte: 0xFF8000FF gives 255, 128, 0, 255.
            ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(c >> 24, (c >> 16) & 0xff, (c >> 8) & 0xff, c & 0xff));
        }
        NoteText(run.text);
        ImGui::TextUnformatted(run.text.c_str(), run.text.c_str() + run.text.size());
        if (run.hasColor) ImGui::PopStyleColor();
        if (P().recordTexts) plain += (run.lineBreak ? "\n" : "") + run.text;
    }
    ImGui::EndGroup();
    if (P().recordTexts) P().texts.push_back(std::move(plain));
}

void Shutdown() {
    auto& c = C();
    if (!c.context) return;
    // A pass cut short (the device closed inside it) is dropped with the context.
    if (c.gl) ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext(c.context);
    FrameHooks::Remove(c.hook);
    // Field by field: ImVector's copy assignment from an empty one is not clean.
    c.context = nullptr;
    c.gl = false;
    c.hook = 0;
    // A new context starts with an empty atlas, so characters must be noted again.
    c.known.assign(c.known.size(), false);
    c.fontDirty = true;
    c.ranges.clear();
    // Also ends a pass that was under way, so the next GUI call starts over with a new context.
    P() = PassState{};
}

} // namespace Engine::Gui::detail
