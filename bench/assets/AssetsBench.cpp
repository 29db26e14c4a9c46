// Reading a story-sized manifest (10,000 bundles, 100,000 asset paths) in both
// forms against a bare RapidJSON parse of the text, and CRC32 against zlib on
// 64 MiB. Each *_Ratio benchmark times both sides in the same iterations.
#include "assets/CRC32.h"
#include "assets/Manifest.h"
#include "pack/ManifestWriter.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

using Clock = std::chrono::steady_clock;

// Builds one manifest in memory and keeps it in both written forms. The container also goes to a
// temporary file, because ReadBinaryFile takes a path; that file lives as long as the fixture.
struct Fixture {
    std::string text, container, containerPath;
    Fixture() {
        VEngine::Manifest m;
        m.version = 3;
        m.originalName = "Bench";
        // A fixed seed gives the same CRCs and dependency lists on every run, so timings from
        // different runs read the same content.
        std::mt19937 rng(7);
        for (int b = 0; b < 10000; ++b) {
            auto bundle = std::make_shared<VEngine::ManifestBundle>();
            bundle->id = b;
            bundle->name = "folder" + std::to_string(b);
            auto& assets = bundle->assets.emplace();
            for (int a = 0; a < 10; ++a)
                assets.push_back("Assets/GameRes/Folder" + std::to_string(b) + "/Sub/asset_" + std::to_string(a) +
                                 ".prefab");
            bundle->size = 100000 + b;
            bundle->crc = rng();
            bundle->offset = uint64_t(b) * 100000;
            bundle->nameWithAppendHash = bundle->name + "_0123456789abcdef";
            // The bound is drawn again before each pass, so a bundle ends with 0 to 3
            // dependencies: none with chance 1/4, one with 3/8, two with 9/32, three with 3/32.
            // Indexes may repeat or name the bundle itself. Drawing the count once up front would
            // shift the generator and change every later CRC.
            for (int d = 0; d < int(rng() % 4); ++d) bundle->dependencies.push_back(int32_t(rng() % 10000));
            m.bundles->push_back(bundle);
        }
        text = Parlor::Pack::WriteTextManifest(m);
        container = Parlor::Pack::WriteContainer(std::string(64, 'b'), m);
        containerPath = (std::filesystem::temp_directory_path() / "parlor-bench-manifest.bundle").string();
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before a benchmark opens it.
        std::ofstream(containerPath, std::ios::binary).write(container.data(), std::streamsize(container.size()));
    }
    ~Fixture() { std::remove(containerPath.c_str()); }
};

// Built on the first call and shared by the manifest benchmarks. Each calls it once before its
// loop, so the construction stays out of the timings; a run of only the CRC benchmarks never
// builds it.
Fixture& Data() {
    static Fixture f;
    return f;
}

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

void BM_ManifestBinaryFile(benchmark::State& state) {
    Data();
    for (auto _ : state) {
        // A fresh manifest per pass, so nothing is read into one already filled. Its destruction
        // at the end of the body is timed too.
        VEngine::Manifest m;
        m.ReadBinaryFile(Data().containerPath);
        benchmark::DoNotOptimize(m.nameWithBundles->size());
    }
    // Throughput here counts container bytes, while the text benchmarks count text bytes, so
    // compare the times of the two forms and not their bytes per second.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Data().container.size()));
}

void BM_ManifestText(benchmark::State& state) {
    Data();
    for (auto _ : state) {
        VEngine::Manifest m;
        m.ReadText(Data().text);
        benchmark::DoNotOptimize(m.nameWithBundles->size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Data().text.size()));
}

void BM_RapidJsonParseOnly(benchmark::State& state) {
    Data();
    for (auto _ : state) {
        rapidjson::Document doc;
        // This overload copies strings out and leaves its input unchanged, so every pass can parse
        // the same text.
        doc.Parse(Data().text.data(), Data().text.size());
        benchmark::DoNotOptimize(doc.IsObject());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Data().text.size()));
}

// Counters: each form's read time divided by the bare parse time (lower is better).
void BM_ManifestRead_Ratio(benchmark::State& state) {
    Data();
    double bare = 0, text = 0, binary = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        {
            // The inner braces destroy each document or manifest before the next clock reading, so
            // each side pays for its own teardown.
            rapidjson::Document doc;
            doc.Parse(Data().text.data(), Data().text.size());
            benchmark::DoNotOptimize(doc.IsObject());
        }
        auto t1 = Clock::now();
        {
            VEngine::Manifest m;
            m.ReadText(Data().text);
            benchmark::DoNotOptimize(m.nameWithBundles->size());
        }
        auto t2 = Clock::now();
        {
            VEngine::Manifest m;
            m.ReadBinaryFile(Data().containerPath);
            benchmark::DoNotOptimize(m.nameWithBundles->size());
        }
        auto t3 = Clock::now();
        bare += Seconds(t0, t1);
        text += Seconds(t1, t2);
        binary += Seconds(t2, t3);
    }
    // Total over total, so the iteration count cancels out: 3 s of text reading against 2 s of
    // bare parsing gives 1.5.
    state.counters["text_vs_rapidjson"] = text / bare;
    state.counters["binary_vs_rapidjson"] = binary / bare;
}

const std::vector<uint8_t>& Buffer() {
    static const std::vector<uint8_t> buffer = [] {
        // 64 << 20 is 67,108,864 bytes, which fits the 32-bit uInt length zlib takes below. A
        // buffer of 4 GiB or more would have its length cut by that cast.
        std::vector<uint8_t> b(64u << 20);
        std::mt19937 rng(1);
        for (auto& x : b) x = uint8_t(rng());
        return b;
    }();
    return buffer;
}

void BM_CRC32(benchmark::State& state) {
    // Fills the buffer before the loop, so generating the random bytes is not timed.
    Buffer();
    for (auto _ : state) benchmark::DoNotOptimize(VEngine::CRC32::Of(Buffer().data(), Buffer().size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Buffer().size()));
}

void BM_ZlibCrc32(benchmark::State& state) {
    Buffer();
    for (auto _ : state) benchmark::DoNotOptimize(crc32(0, Buffer().data(), uInt(Buffer().size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Buffer().size()));
}

// Counter zlib_over_ours: zlib's time divided by ours (the goal is at least 1).
void BM_CRC32_Ratio(benchmark::State& state) {
    Buffer();
    double ours = 0, zlib = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(VEngine::CRC32::Of(Buffer().data(), Buffer().size()));
        auto t1 = Clock::now();
        benchmark::DoNotOptimize(crc32(0, Buffer().data(), uInt(Buffer().size())));
        auto t2 = Clock::now();
        ours += Seconds(t0, t1);
        zlib += Seconds(t1, t2);
    }
    // Above 1 means our CRC is the faster: 0.3 s for zlib against 0.2 s for ours gives 1.5.
    state.counters["zlib_over_ours"] = zlib / ours;
}

} // namespace

BENCHMARK(BM_ManifestBinaryFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManifestText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidJsonParseOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManifestRead_Ratio)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CRC32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCrc32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CRC32_Ratio)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
