// The console's log window holding 2,000 lines, one GUI pass per iteration
// (the engine frame that carries it), against a bare Dear ImGui clipped list
// of the same lines in its own context, in one run. No GPU: both build their
// draw data only. Prints the ratio of the pass times at the end.
#include "console/DeveloperConsole.h"
#include "engine/base/Debug.h"
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/core/Screen.h"
#include "engine/render/Graphics.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

// Both benchmarks use this count; the text printed by main spells out 2,000 by hand and must
// follow any change.
constexpr int kLines = 2000;
namespace fs = std::filesystem;

std::vector<std::string> Lines() {
    std::vector<std::string> out;
    for (int i = 0; i < kLines; ++i)
        out.push_back("player " + std::to_string(i % 8) + " moved to (1.0, 2.0, 3.0) in room " + std::to_string(i));
    return out;
}

// Draws the console from the engine's GUI callback, which is why the benchmark times whole calls
// to Runtime::Step.
class ConsoleDrawer : public Engine::Behaviour {
public:
    void OnGUI() override { VFramework::Console::DeveloperConsole::Draw(); }
};

void BM_ConsoleLogWindow(benchmark::State& state) {
    using VFramework::Console::DeveloperConsole;
    std::string tmpl = (fs::temp_directory_path() / "parlor-bench-XXXXXX").string();
    // mkdtemp replaces the X's inside tmpl itself, so after the call tmpl holds the name of the
    // folder created.
    fs::path folder = mkdtemp(tmpl.data()) ? tmpl : "";
    fs::create_directories(folder / "data" / "resources");
    Engine::Debug::SetConsoleOutput(false);
    Engine::RuntimeConfig config;
    config.dataPath = (folder / "data").string();
    config.persistentPath = (folder / "persistent").string();
    config.fixedDelta = 0.02;
    config.loadFirstScene = false;
    Engine::Runtime::Start(config);
    Engine::Render::Start({Engine::Render::DeviceMode::Null, 1280, 720});
    Engine::Screen::SetSize(1280, 720);
    DeveloperConsole::Initialize(DeveloperConsole::FrameworkModule);
    for (auto& line : Lines()) Engine::Debug::Log(line);
    Engine::GameObject::Create("console")->AddComponent<ConsoleDrawer>();
    DeveloperConsole::_visible = true;
    for (int i = 0; i < 3; ++i) Engine::Runtime::Step(); // glyphs in the atlas, layout settled
    for (auto _ : state) Engine::Runtime::Step();
    // The engine is shut down before its folder is deleted, since its data and persistent paths
    // lie inside. The error code keeps a failed delete from throwing.
    Engine::Runtime::Shutdown();
    std::error_code ec;
    fs::remove_all(folder, ec);
}

void BM_BareImGuiClippedList(benchmark::State& state) {
    // CreateContext leaves an already current context in place, so the calls below reach this one
    // only if no other is current.
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Without a file name ImGui neither loads nor saves window layout, so no earlier run affects
    // this one.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 720);
    io.DeltaTime = 0.02f;
    io.Fonts->AddFontFromFileTTF("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 40);
    // The atlas must exist before the first NewFrame; building it here also keeps glyph
    // rasterising out of the loop.
    io.Fonts->Build();
    std::vector<std::string> lines = Lines();
    // Adds a line number counted from 1, so the first line starts with "[1]player 0". Done ahead
    // of the loop to keep string building untimed.
    for (int i = 0; i < kLines; ++i) lines[i] = "[" + std::to_string(i + 1) + "]" + lines[i];
    for (auto _ : state) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(15, 15));
        ImGui::SetNextWindowSize(ImVec2(1280, 720));
        ImGui::Begin("log", nullptr, ImGuiWindowFlags_NoDecoration);
        // The font is baked at 40 pixels, so a scale of 16/40 = 0.4 brings this window's text to
        // 16.
        ImGui::SetWindowFontScale(16.f / 40);
        ImGui::BeginChild("list", ImVec2(1250, 600));
        ImGui::SetWindowFontScale(16.f / 40);
        ImGuiListClipper clipper;
        // With no row height given, the clipper measures the first row and derives the visible
        // range from it, which relies on all rows being equally high.
        clipper.Begin(kLines);
        while (clipper.Step())
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
                ImGui::TextColored(ImVec4(1, 1, 1, 1), "%s", lines[i].c_str());
        ImGui::EndChild();
        ImGui::End();
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    }
    ImGui::DestroyContext(context);
}

// MinTime becomes part of the reported name, as "/min_time:1.000". Changing it here means changing
// the keys main looks up.
BENCHMARK(BM_ConsoleLogWindow)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_BareImGuiClippedList)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Prints the usual table through the base class, then stores each time by its full name. The
    // adjusted time is in the benchmark's own unit, microseconds here.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (auto& r : runs) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A name that never ran, for instance because of a filter, yields 0 from the map, and the
    // check below then skips the ratio line.
    double console = reporter.times["BM_ConsoleLogWindow/min_time:1.000"];
    double bare = reporter.times["BM_BareImGuiClippedList/min_time:1.000"];
    if (console > 0 && bare > 0)
        std::printf("GUI pass with 2,000 log lines: console %.1f us, bare clipped list %.1f us (ratio %.2f, goal <= 1.2)\n",
                    console, bare, console / bare);
    return 0;
}
