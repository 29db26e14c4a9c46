// The demo story headless at 1280x720, whole, against its game server, run
// as a child process: frame time (median, 99th percentile), peak memory and
// start-up to the scripts' Start, each beside a --no-render run of the same
// story in the same program run, so the cost of the picture shows.
//
//   parlor_demo_bench [--story DIR] [benchmark options]
//
// The story is the generated demo story (or DIR, a story folder).
#include "bench/support/RatioReporter.h"
#include "pack/Pack.h"
#include "tests/demo/DemoProcess.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using namespace Parlor::Testing;

// The results of one run: PlayOnce fills the fields by position, so its return list must follow
// the order declared here. BM_DemoEvening copies them into counters, and main reads them again for
// the closing table.
struct Figures {
    double medianMs = 0, p99Ms = 0, peakMiB = 0, startMs = -1;
    long frames = 0;
};

fs::path gStory; // --story
// Set by Prepare before anything else uses it; the content, packed data, logs and stats of both
// runs lie below it, and main removes it at the end.
fs::path gTemp;

// Nearest-rank percentile: the result is a measured value, not a blend of two. The vector is taken
// by value because sorting would otherwise reorder the caller's frames.
double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // Rank to index: for five values and p = 0.5, ceil(2.5) - 1 = 2, the middle one; for 200
    // values and p = 0.99, 198 - 1 = 197.
    size_t at = size_t(std::ceil(p * double(v.size()))) - 1;
    return v[std::min(at, v.size() - 1)];
}

// The story folder as written by the content generator, or --story.
fs::path StoryFolder() {
    if (!gStory.empty()) return gStory;
    fs::path out = gTemp / "story";
#ifdef PARLOR_DEMO_CONTENT
    Process gen({PARLOR_DEMO_CONTENT, "--out", out.string()}, gTemp / "content.log");
    // The generator gets ten minutes; a nonzero exit code becomes an exception carrying its
    // output, which main prints before giving up.
    if (gen.Wait(std::chrono::seconds(600)) != 0)
        throw std::runtime_error("the content generator failed:\n" + gen.Output());
#else
    throw std::runtime_error("no content generator in this build: give --story DIR");
#endif
    return out;
}

void Prepare() {
    // The process id keeps the folders of benches running at the same time apart.
    gTemp = fs::temp_directory_path() / ("parlor-demo-bench-" + std::to_string(getpid()));
    fs::create_directories(gTemp / "data");
    // The player is pointed at this folder with --data, so the build's data folders are copied in
    // beside the story packed below.
    for (const char* dir : {"scenes", "resources", "ui"})
        fs::copy(BinaryDir() / "data" / dir, gTemp / "data" / dir, fs::copy_options::recursive);
    auto options = Parlor::Pack::Options::Packaged("demo", gTemp / "data");
    options.binary = true;
    Parlor::Pack::Build(Parlor::Pack::Source::FromFolder(StoryFolder()), options);
}

// One whole evening on the real clock (paced to 60 frames a second).
Figures PlayOnce(bool render) {
    // Names this run's stats, log and persistent folder, so the two runs don't write over each
    // other's files or share saved state.
    std::string run = render ? "render" : "norender";
    DemoServer server(gTemp, {});
    if (!server.port()) throw std::runtime_error("the game server did not start:\n" + server.Output());
    fs::path stats = gTemp / (run + ".json");
    std::vector<std::string> argv{Program("parlor").string(),
                                  "play",
                                  "--headless",
                                  "--screen",
                                  "1280x720",
                                  "--platform",
                                  "LinuxPlayer",
                                  "--data",
                                  (gTemp / "data").string(),
                                  "--persistent",
                                  (gTemp / ("persistent-" + run)).string(),
                                  "--bundle",
                                  "demo",
                                  "--players",
                                  "9",
                                  "--game-addr",
                                  server.address(),
                                  "--frames",
                                  "7200",
                                  "--stats",
                                  stats.string()};
    // Apart from file paths and the server's address, this flag is the only difference between the
    // two command lines, so the gap in the figures is the picture's.
    if (!render) argv.push_back("--no-render");
    Process player(argv, gTemp / (run + ".log"));
    if (int rc = player.Wait(std::chrono::seconds(300)); rc != 0)
        throw std::runtime_error("the " + run + " run ended with " + std::to_string(rc) + "; see " +
                                 (gTemp / (run + ".log")).string());
    // Read only after the player has exited with 0. A key missing from the stats makes at() throw,
    // which BM_DemoEvening reports as an error.
    nlohmann::json j = nlohmann::json::parse(ReadText(stats));
    std::vector<double> ms = j.at("frameMs").get<std::vector<double>>();
    return {Percentile(ms, 0.5), Percentile(ms, 0.99), double(player.peakKiB()) / 1024, j.at("startMs").get<double>(),
            long(ms.size())};
}

// Keyed by render; carries the figures from the benchmark function to the table main prints.
std::map<bool, Figures> gFigures;

void BM_DemoEvening(benchmark::State& state) {
    const bool render = state.range(0) != 0;
    for (auto _ : state) {
        try {
            auto begin = std::chrono::steady_clock::now();
            // The right side is evaluated first, so a run that throws adds no entry to the map and
            // main leaves the table out.
            gFigures[render] = PlayOnce(render);
            // The time reported covers all of PlayOnce: server start, the player's whole run and
            // reading the stats.
            state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            // Leaves before the counters, where gFigures[render] would create an entry for the
            // failed run.
            return;
        }
    }
    const Figures& f = gFigures[render];
    state.counters["frame_median_ms"] = f.medianMs;
    state.counters["frame_p99_ms"] = f.p99Ms;
    state.counters["peak_MiB"] = f.peakMiB;
    state.counters["start_ms"] = f.startMs;
    state.counters["frames"] = double(f.frames);
    state.SetLabel(render ? "1280x720 headless" : "--no-render");
}
// Arg(1) is the rendered run and Arg(0) the --no-render one. One iteration is one whole evening,
// and UseManualTime takes the time set in the loop.
BENCHMARK(BM_DemoEvening)->Arg(1)->Arg(0)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Prints one row of the table; a zero on the --no-render side gives ratio 0.00 instead of a
// division by zero.
void Line(const char* what, double picture, double none, const char* unit) {
    std::printf("  %-24s %9.2f %-4s  --no-render %9.2f %-4s  ratio %.2f\n", what, picture, unit, none, unit,
                none > 0 ? picture / none : 0.0);
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--story") == 0 && i + 1 < argc) {
            gStory = argv[i + 1];
            // Closes the gap so the benchmark library never sees the option: with {prog, --story,
            // D, --x}, --x moves to index 1 and argc drops from 4 to 2.
            std::copy(argv + i + 2, argv + argc, argv + i);
            argc -= 2;
            break;
        }
    benchmark::Initialize(&argc, argv);
    try {
        // Packing happens once, before any benchmark, so its cost is in neither run's time.
        Prepare();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "parlor_demo_bench: %s\n", e.what());
        return 1;
    }
    Parlor::Bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Both runs are needed for a ratio; a benchmark filter or a failed run can leave one out.
    if (gFigures.count(true) && gFigures.count(false)) {
        const Figures &p = gFigures[true], &n = gFigures[false];
        std::printf("demo evening headless at 1280x720 (%ld frames) beside --no-render (%ld frames):\n", p.frames,
                    n.frames);
        Line("frame time, median", p.medianMs, n.medianMs, "ms");
        Line("frame time, 99th pct", p.p99Ms, n.p99Ms, "ms");
        Line("peak memory (maxrss)", p.peakMiB, n.peakMiB, "MiB");
        Line("start-up to Start", p.startMs, n.startMs, "ms");
    }
    std::error_code ec;
    // The error_code overload keeps a failed clean-up from throwing after the results are printed.
    fs::remove_all(gTemp, ec);
    return 0;
}
