#pragma once
// The console report, plus each benchmark's figures kept by name, so a
// program can print its closing ratio of two runs measured side by side.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace Parlor::Bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (auto& r : runs) {
            ns[r.benchmark_name()] = r.GetAdjustedRealTime();
            auto it = r.counters.find("items_per_second");
            if (it != r.counters.end()) rates[r.benchmark_name()] = it->second.value;
            if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
                auto [at, fresh] = best.emplace(r.run_name.function_name, r.GetAdjustedRealTime());
                if (!fresh) at->second = std::min(at->second, r.GetAdjustedRealTime());
            }
        }
    }
    std::map<std::string, double> rates; // items per second, where the benchmark counts items
    std::map<std::string, double> ns;    // adjusted real time per iteration, in the benchmark's unit
    std::map<std::string, double> best;  // by function name: the best repetition's time per iteration
};

// Initialises the library with its repetitions interleaved, so a busy spell of
// the machine falls on every benchmark alike.
inline void InitializeInterleaved(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
}

} // namespace Parlor::Bench
