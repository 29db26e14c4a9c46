// Lines through the engine log into log capture's local file (a frame of
// 1,000 lines, then the module's frame tick writes them), against a bare
// buffered write of the same lines, stamped beforehand, in one run. Prints the
// ratio of the line rates at the end.
#include "bench/support/RatioReporter.h"
#include "engine/base/Debug.h"
#include "engine/core/Application.h"
#include "logcapture/LogFiles.h"
#include "logcapture/LoggerCatch.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kLinesPerFrame = 1000;
namespace fs = std::filesystem;

struct Folder {
    Folder() {
        std::string tmpl = (fs::temp_directory_path() / "parlor-bench-XXXXXX").string();
        path = mkdtemp(tmpl.data()) ? tmpl : "";
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (int i = 0; i < kLinesPerFrame; ++i)
        out.push_back("player " + std::to_string(i % 8) + " moved to (1.0, 2.0, 3.0) in room " + std::to_string(i));
    return out;
}

void BM_CaptureToLocalFile(benchmark::State& state) {
    using VFramework::LogCapture::LoggerCatch;
    Folder folder;
    Engine::Debug::SetConsoleOutput(false);
    Engine::Application::SetPlatform(Engine::RuntimePlatform::LinuxPlayer);
    Engine::Application::SetFolders(folder.path.string(), folder.path.string(), folder.path.string());
    auto catcher = std::make_unique<LoggerCatch>();
    catcher->OnCreate(VFramework::LogCapture::CreateParameters{true, true});
    const std::vector<std::string> messages = Messages();
    for (auto _ : state) {
        for (auto& m : messages) Engine::Debug::Log(m);
        catcher->OnUpdate();
        state.PauseTiming();
        catcher->Release(); // the upload list would otherwise grow for the whole run
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kLinesPerFrame);
    catcher.reset();
    Engine::Debug::Reset();
}

void BM_BareBufferedWrite(benchmark::State& state) {
    Folder folder;
    FILE* file = std::fopen((folder.path / "bare.txt").c_str(), "ab");
    // The very lines capture writes, stamped once: the baseline only writes.
    std::vector<std::string> lines;
    for (auto& m : Messages()) lines.push_back(VFramework::LogCapture::LineStamp() + "Log：" + m + "\n");
    for (auto _ : state) {
        for (auto& line : lines) {
            std::fwrite(line.data(), 1, line.size(), file);
            std::fputc('\n', file);
        }
        std::fflush(file);
    }
    state.SetItemsProcessed(state.iterations() * kLinesPerFrame);
    std::fclose(file);
}

BENCHMARK(BM_CaptureToLocalFile)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_BareBufferedWrite)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Parlor::Bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double capture = reporter.rates["BM_CaptureToLocalFile/min_time:1.000"];
    double bare = reporter.rates["BM_BareBufferedWrite/min_time:1.000"];
    if (capture > 0 && bare > 0)
        std::printf("lines/s: log capture %.0f, bare buffered write %.0f (ratio %.2f, goal >= 0.50)\n", capture, bare,
                    capture / bare);
    return 0;
}
