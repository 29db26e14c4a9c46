// The story developer's loop: from an edit saved in the story folder to the
// game running again (the scripts' Start reached) under `parlor dev`, beside
// a cold `parlor play` of the same story from start-up to its Start, in one
// run. Both run the real program headless on the real clock; the time is
// taken here, from the write (or the spawn) to the program's line saying so.
//
// Measured: the demo story's scripts (demo/story), the generated demo story
// (parlor-demo-content: scripts and assets) and PARLOR_BENCH_STORY=DIR when set.
#include "pack/Pack.h"
#include "support/ChildProcess.h"
#include "support/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Child = Parlor::Testing::ChildProcess;

namespace {

// A scratch folder: the story's copy, the packaged data with the story
// packed into it for the cold start, and the runs' own folders.
struct Workspace {
    fs::path root, story, data, persistent;

    explicit Workspace(const fs::path& source) {
        std::string tmpl = (fs::temp_directory_path() / "parlor-dev-bench-XXXXXX").string();
        root = mkdtemp(tmpl.data());
        story = root / "story";
        data = root / "data";
        persistent = root / "persistent";
        fs::copy(source, story, fs::copy_options::recursive);
        fs::copy(PARLOR_PACKAGED_DATA, data, fs::copy_options::recursive);
        auto options = Parlor::Pack::Options::Packaged("demo", data);
        options.binary = true; // as scripts/demo packs it
        Parlor::Pack::Build(Parlor::Pack::Source::FromFolder(story), options);
    }
    ~Workspace() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::vector<std::string> Args(const char* command) const {
        std::vector<std::string> a = {PARLOR_PROGRAM, command};
        if (std::string(command) == "dev") a.push_back(story.string());
        for (std::string s : {"--headless", "--bundle", "demo", "--no-log-catch", "--persistent"}) a.push_back(s);
        a.push_back(persistent.string());
        a.push_back("--data");
        a.push_back(std::string(command) == "dev" ? std::string(PARLOR_PACKAGED_DATA) : data.string());
        return a;
    }
    // The file an edit touches: the entry script.
    fs::path Entry() const { return story / "Assets/GameRes/MainModules/LuaSrc/LuaMain.lua.txt"; }
};

struct Story {
    std::string label;
    fs::path folder;
};
std::vector<Story>& Stories() {
    static std::vector<Story> stories;
    return stories;
}

fs::path StoryOf(int index) { return Stories()[size_t(index)].folder; }

#ifdef PARLOR_DEMO_GENERATOR
// The generator's story, made once into `folder`; empty when it failed.
fs::path Generated(const fs::path& folder) {
    Child generator({PARLOR_DEMO_GENERATOR, "--out", folder.string()});
    if (generator.Wait() == 0 && fs::is_directory(folder / "Assets" / "GameRes")) return folder;
    std::fprintf(stderr, "parlor-demo-content did not make a story:\n%s\n", generator.output().c_str());
    return {};
}
#endif

void BM_ColdPlayToStart(benchmark::State& state) {
    const fs::path source = StoryOf(int(state.range(0)));
    Workspace w(source);
    for (auto _ : state) {
        const auto start = Clock::now();
        Child play(w.Args("play"));
        if (!play.WaitFor("parlor play: the game started", 1))
            return state.SkipWithError(("the cold start did not reach Start:\n" + play.output()).c_str());
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

void BM_DevEditToStart(benchmark::State& state) {
    const fs::path source = StoryOf(int(state.range(0)));
    Workspace w(source);
    Child dev(w.Args("dev"));
    if (!dev.WaitFor("parlor dev: started in ", 1))
        return state.SkipWithError(("parlor dev did not start:\n" + dev.output()).c_str());
    int reloads = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        std::ofstream(w.Entry(), std::ios::app) << "-- edit " << reloads << "\n";
        if (!dev.WaitFor("parlor dev: reloaded in ", ++reloads))
            return state.SkipWithError(("the edit was not reloaded:\n" + dev.output()).c_str());
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Stories().push_back({"the demo story's scripts (demo/story)", PARLOR_DEMO_STORY});
    std::string tmpl = (fs::temp_directory_path() / "parlor-dev-bench-story-XXXXXX").string();
    const fs::path scratch = mkdtemp(tmpl.data());
#ifdef PARLOR_DEMO_GENERATOR
    if (fs::path generated = Generated(scratch / "generated"); !generated.empty())
        Stories().push_back({"the generated demo story", generated});
#endif
    if (const char* extra = std::getenv("PARLOR_BENCH_STORY")) {
        if (!fs::is_directory(fs::path(extra) / "Assets" / "GameRes")) {
            std::fprintf(stderr, "PARLOR_BENCH_STORY=%s is not a story folder (no Assets/GameRes)\n", extra);
            return 2;
        }
        Stories().push_back({std::string("PARLOR_BENCH_STORY (") + extra + ")", extra});
    }
    for (size_t i = 0; i < Stories().size(); ++i) {
        benchmark::RegisterBenchmark("BM_ColdPlayToStart", BM_ColdPlayToStart)
            ->Arg(int(i))
            ->Iterations(5)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_DevEditToStart", BM_DevEditToStart)
            ->Arg(int(i))
            ->Iterations(10)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    Parlor::Bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (size_t i = 0; i < Stories().size(); ++i) {
        const std::string arg = "/" + std::to_string(i) + "/iterations:";
        double cold = 0, reload = 0;
        for (auto& [name, ms] : reporter.ns) {
            if (name.find("BM_ColdPlayToStart" + arg) == 0) cold = ms;
            if (name.find("BM_DevEditToStart" + arg) == 0) reload = ms;
        }
        if (cold > 0 && reload > 0)
            std::printf("%s: edit saved -> Start again %.0f ms, cold play -> Start %.0f ms (ratio %.2f; goal: the "
                        "reload within 1000 ms)\n",
                        Stories()[i].label.c_str(), reload, cold, reload / cold);
    }
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return 0;
}
