// One panel of 200 objects (100 filled boxes, 100 labels of 20 CJK glyphs:
// 2,000 glyphs, 2,100 quads) drawn per frame: our tree walk, layout and
// batching into a DrawList, against Dear ImGui building the same boxes and
// text into its draw lists, in the same run. Both sides write every vertex
// and index of the frame; neither submits to GL. Glyphs are rasterised
// before timing on both sides. Counters: draw batches (ours) and draw
// commands (ImGui) per frame, i.e. draw calls.
//
// BM_OurUI draws an unchanged panel (labels reuse their layout and quads, as
// a still panel does); BM_OurUI_Fade changes the panel's alpha every frame
// (every quad is written anew, no text is laid out); BM_OurUI_Relayout gives
// every label new text every frame, so all 2,000 glyphs are laid out again
// (the worst case, which Dear ImGui pays every frame).
#include "engine/base/Debug.h"
#include "engine/ui/DrawList.h"
#include "engine/ui/FontAtlas.h"
#include "engine/ui/Stage.h"
#include "engine/ui/UIRoot.h"

#include "bench/support/RatioReporter.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace Engine::UI;

constexpr int kBoxes = 100, kLabels = 100, kGlyphsPerLabel = 20;
constexpr float kFontSize = 20;

// 20 distinct common characters per label, cycling through a CJK block.
std::string LabelText(int label) {
    std::string s;
    for (int i = 0; i < kGlyphsPerLabel; ++i) {
        uint32_t cp = 0x4E00 + uint32_t((label * 7 + i * 13) % 600);
        s += char(0xE0 | (cp >> 12));
        s += char(0x80 | ((cp >> 6) & 0x3F));
        s += char(0x80 | (cp & 0x3F));
    }
    return s;
}

struct Layout {
    float x, y, w, h;
};
Layout BoxAt(int i) { return {float(i % 10) * 120, float(i / 10) * 34, 110, 30}; }
Layout LabelAt(int i) { return {float(i % 2) * 640, 360 + float(i / 2) * 7, 600, 24}; }

UIComponent* BuildPanel() {
    auto panel = std::make_shared<UIComponent>();
    panel->SetSize(1280, 720);
    for (int i = 0; i < kBoxes; ++i) {
        auto box = std::make_shared<UIComponent>();
        Layout l = BoxAt(i);
        box->SetXY(l.x, l.y);
        box->SetSize(l.w, l.h);
        box->background = 0x3366AAFF;
        panel->AddChild(box);
    }
    for (int i = 0; i < kLabels; ++i) {
        auto label = std::make_shared<UILabel>();
        Layout l = LabelAt(i);
        label->SetXY(l.x, l.y);
        label->SetSize(l.w, l.h);
        label->fontSize = kFontSize;
        label->singleLine = true;
        label->SetText(LabelText(i));
        panel->AddChild(label);
    }
    UIRoot::inst()->AddChild(panel);
    return panel.get();
}

enum class Change { None, Fade, Text };

void OurUI(benchmark::State& state, Change change) {
    Engine::Debug::SetConsoleOutput(false);
    UIComponent* panel = BuildPanel();
    std::vector<UILabel*> labels;
    std::vector<std::string> texts[2];
    for (int i = 0; i < panel->numChildren(); ++i)
        if (auto* l = dynamic_cast<UILabel*>(panel->GetChildAt(i))) labels.push_back(l);
    for (size_t i = 0; i < labels.size(); ++i) {
        texts[0].push_back(LabelText(int(i)));
        texts[1].push_back(LabelText(int(i) + 1)); // the same glyphs in another order
    }
    DrawList list;
    Stage::BuildDrawList(list); // rasterises the glyphs
    bool odd = false;
    for (auto _ : state) {
        odd = !odd;
        if (change == Change::Fade) panel->alpha = odd ? 0.99f : 1.0f;
        if (change == Change::Text)
            for (size_t i = 0; i < labels.size(); ++i) labels[i]->SetText(texts[odd ? 1 : 0][i]);
        Stage::BuildDrawList(list);
        benchmark::DoNotOptimize(list.vertices.data());
    }
    state.counters["batches"] = double(list.batches.size());
    state.counters["quads"] = double(list.quadCount());
    UIRoot::ResetRoot();
}

void BM_OurUI(benchmark::State& state) { OurUI(state, Change::None); }
void BM_OurUI_Fade(benchmark::State& state) { OurUI(state, Change::Fade); }
void BM_OurUI_Relayout(benchmark::State& state) { OurUI(state, Change::Text); }

void BM_DearImGui(benchmark::State& state) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1280, 720);
    io.IniFilename = nullptr;
    // The same glyphs, from the same font file, baked up front.
    ImFontGlyphRangesBuilder ranges;
    for (int i = 0; i < kLabels; ++i) ranges.AddText(LabelText(i).c_str());
    ImVector<ImWchar> wanted;
    ranges.BuildRanges(&wanted);
    ImFontConfig cfg;
    cfg.FontNo = 2; // the collection's simplified-Chinese face
    std::string path = FontAtlas::Get()->path();
    ImFont* font = io.Fonts->AddFontFromFileTTF(path.c_str(), kFontSize, &cfg, wanted.Data);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
    std::vector<std::string> texts;
    for (int i = 0; i < kLabels; ++i) texts.push_back(LabelText(i));
    int commands = 0;
    for (auto _ : state) {
        io.DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        ImDrawList* dl = ImGui::GetForegroundDrawList();
        for (int i = 0; i < kBoxes; ++i) {
            Layout l = BoxAt(i);
            dl->AddRectFilled(ImVec2(l.x, l.y), ImVec2(l.x + l.w, l.y + l.h), IM_COL32(0x33, 0x66, 0xAA, 0xFF));
        }
        for (int i = 0; i < kLabels; ++i) {
            Layout l = LabelAt(i);
            dl->AddText(font, kFontSize, ImVec2(l.x, l.y), IM_COL32(0, 0, 0, 255), texts[size_t(i)].c_str());
        }
        ImGui::Render();
        ImDrawData* data = ImGui::GetDrawData();
        commands = 0;
        for (int n = 0; n < data->CmdListsCount; ++n) commands += data->CmdLists[n]->CmdBuffer.Size;
        benchmark::DoNotOptimize(data);
    }
    state.counters["batches"] = double(commands);
    ImGui::DestroyContext();
}

BENCHMARK(BM_OurUI)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OurUI_Fade)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OurUI_Relayout)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DearImGui)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Parlor::Bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double ours = reporter.ns["BM_OurUI"], fade = reporter.ns["BM_OurUI_Fade"];
    double relayout = reporter.ns["BM_OurUI_Relayout"], imgui = reporter.ns["BM_DearImGui"];
    if (ours > 0 && fade > 0 && relayout > 0 && imgui > 0)
        std::printf("us per frame: ours %.1f, fading %.1f, new text %.1f; Dear ImGui %.1f (ratio %.2f, goal <= 1.20; "
                    "fading %.2f, new text %.2f)\n",
                    ours, fade, relayout, imgui, ours / imgui, fade / imgui, relayout / imgui);
    return 0;
}
