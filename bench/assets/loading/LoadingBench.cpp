// 1,000 small text assets spread over 100 bundles of one story container,
// loaded asynchronously through the resource module (frames stepped until
// every callback ran, then everything released and swept), against a raw read
// of the same asset bytes from the container in the same run.
//
// Report: BM_Loading_Ratio's resource_vs_raw (goal: within 2x; both sides timed
// in the same iterations), BM_ResourceManagerAsync / BM_RawRead, and
// BM_EngineRequestsOnly / BM_RawRead for the content layer's own share. Every
// round after the first opens its bundles again (from their remembered
// indexes), as a story does when it comes back to content it unloaded.
#include "assets/InitializeVersions.h"
#include "assets/Versions.h"
#include "assets/modules/ResourceManager.h"
#include "engine/base/Debug.h"
#include "engine/content/AssetBundle.h"
#include "engine/core/Runtime.h"
#include "framework/core/Logger.h"
#include "pack/Pack.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
constexpr int kBundles = 100;
constexpr int kPerBundle = 10;

struct Story {
    fs::path root;
    std::vector<std::string> paths;
    // Where each asset's bytes lie in the container (stored entries are read in place).
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    fs::path container;
};

Story& TheStory() {
    static Story story = [] {
        Story s;
        std::string tmpl = (fs::temp_directory_path() / "parlor-loading-bench-XXXXXX").string();
        s.root = mkdtemp(tmpl.data());
        Parlor::Pack::Source src;
        for (int b = 0; b < kBundles; ++b)
            for (int a = 0; a < kPerBundle; ++a) {
                std::string path = "Assets/GameRes/B" + std::to_string(b) + "/a" + std::to_string(a) + ".txt";
                src.Add(path, std::string(512 + 16 * a, char('a' + a)));
                s.paths.push_back(path);
            }
        Parlor::Pack::Options o;
        o.name = "Bench";
        o.dataDir = s.root / "data";
        o.binary = true;
        o.compress = false; // stored entries: the raw read below reads the same bytes
        auto r = Parlor::Pack::Build(src, o);
        s.container = r.container;
        // The raw read takes each asset's share of its bundle's byte range.
        for (auto& b : *r.manifest.bundles) {
            uint64_t share = uint64_t(b->size) / kPerBundle;
            for (int a = 0; a < kPerBundle; ++a) s.ranges.emplace_back(b->offset + share * uint64_t(a), share);
        }
        return s;
    }();
    return story;
}

void StartEngine(const Story& s) {
    Engine::Debug::SetConsoleOutput(false);
    VFramework::Core::Logger::enableLog = false;
    Engine::RuntimeConfig config;
    config.dataPath = (s.root / "data").string();
    config.persistentPath = (s.root / "persistent").string();
    config.cachePath = (s.root / "cache").string();
    config.loadFirstScene = false;
    Engine::Runtime::Start(config);
    Engine::Content::Install();
    VEngine::Versions::CurStory = VEngine::Versions::StoryName = "Bench";
    VEngine::Versions::BinaryMode = true;
    auto op = VEngine::Versions::InitializeAsync();
    while (!op->isDone()) Engine::Runtime::Step();
}

// One round through the resource module: every asset requested, frames
// stepped until every callback ran. Returns the frames it took.
int64_t LoadAllOnce(VFramework::Resource::ResourceManager& rm, const Story& s, size_t& bytes) {
    int done = 0;
    int64_t frames = 0;
    for (auto& p : s.paths)
        rm.LoadAssetAsync<Engine::TextAsset>(p, [&](VEngine::Asset& a) {
            if (auto* t = a.Get<Engine::TextAsset>()) bytes += t->bytes().size();
            ++done;
        });
    while (done < int(s.paths.size())) {
        Engine::Runtime::Step();
        ++frames;
    }
    return frames;
}

// Everything released and swept (assets, then bundles), ready for the next round.
void UnloadAll(VFramework::Resource::ResourceManager& rm) {
    rm.UnloadUnusedAssets();
    for (int i = 0; i < 4; ++i) Engine::Runtime::Step();
}

size_t RawReadOnce(const Story& s) {
    size_t bytes = 0;
    std::ifstream in(s.container, std::ios::binary);
    std::string buffer;
    for (auto& [offset, size] : s.ranges) {
        buffer.resize(size);
        in.seekg(std::streamoff(offset));
        in.read(buffer.data(), std::streamsize(size));
        bytes += size_t(in.gcount());
    }
    return bytes;
}

void BM_ResourceManagerAsync(benchmark::State& state) {
    Story& s = TheStory();
    StartEngine(s);
    auto rm = std::make_unique<VFramework::Resource::ResourceManager>();
    size_t bytes = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        frames += LoadAllOnce(*rm, s, bytes);
        state.PauseTiming();
        UnloadAll(*rm);
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(bytes);
    rm.reset();
    Engine::Content::Reset();
    Engine::Runtime::Shutdown();
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(s.paths.size()));
    state.counters["frames"] = benchmark::Counter(double(frames) / double(state.iterations()));
}
BENCHMARK(BM_ResourceManagerAsync)->Unit(benchmark::kMillisecond)->UseRealTime();

// The engine's own bundle and asset requests for the same content, without the
// version system: shows how much of the gap is the content layer's.
void BM_EngineRequestsOnly(benchmark::State& state) {
    Story& s = TheStory();
    StartEngine(s);
    std::vector<VEngine::ManifestBundlePtr> bundles(VEngine::Versions::Manifests[0]->bundles->begin(),
                                                    VEngine::Versions::Manifests[0]->bundles->end());
    const std::string container = VEngine::Versions::GetPlayerDataPath("Bench.bundle");
    size_t bytes = 0;
    for (auto _ : state) {
        std::vector<std::shared_ptr<Engine::AssetBundleCreateRequest>> opens;
        for (auto& b : bundles)
            opens.push_back(Engine::AssetBundle::LoadFromFileAsync(container, 0, VEngine::Versions::GetOffset(*b)));
        std::vector<std::shared_ptr<Engine::AssetBundleRequest>> loads;
        size_t opened = 0;
        while (loads.size() < s.paths.size()) {
            Engine::Runtime::Step();
            for (; opened < opens.size() && opens[opened]->isDone; ++opened)
                for (auto& p : *bundles[opened]->assets)
                    loads.push_back(opens[opened]->assetBundle->LoadAssetAsync<Engine::TextAsset>(p));
        }
        for (auto& l : loads) {
            while (!l->isDone) Engine::Runtime::Step();
            if (auto* t = l->Get<Engine::TextAsset>()) bytes += t->bytes().size();
        }
        state.PauseTiming();
        for (auto& o : opens)
            if (auto* b = o->assetBundle.Get()) b->Unload(true);
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(bytes);
    Engine::Content::Reset();
    Engine::Runtime::Shutdown();
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(s.paths.size()));
}
BENCHMARK(BM_EngineRequestsOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawRead(benchmark::State& state) {
    Story& s = TheStory();
    size_t bytes = 0;
    for (auto _ : state) bytes += RawReadOnce(s);
    benchmark::DoNotOptimize(bytes);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(s.paths.size()));
}
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// Counter resource_vs_raw: the resource module's time over the raw read's,
// both timed in the same iterations (the goal is at most 2).
void BM_Loading_Ratio(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    Story& s = TheStory();
    StartEngine(s);
    auto rm = std::make_unique<VFramework::Resource::ResourceManager>();
    size_t bytes = 0;
    double raw = 0, resource = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        bytes += RawReadOnce(s);
        auto t1 = Clock::now();
        LoadAllOnce(*rm, s, bytes);
        auto t2 = Clock::now();
        UnloadAll(*rm);
        raw += std::chrono::duration<double>(t1 - t0).count();
        resource += std::chrono::duration<double>(t2 - t1).count();
    }
    benchmark::DoNotOptimize(bytes);
    rm.reset();
    Engine::Content::Reset();
    Engine::Runtime::Shutdown();
    state.counters["resource_vs_raw"] = resource / raw;
}
BENCHMARK(BM_Loading_Ratio)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    if (!TheStory().root.empty()) fs::remove_all(TheStory().root, ec);
    return 0;
}
