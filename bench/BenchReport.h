#pragma once

#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta::bench {

// The console's report that also keeps each run's time per iteration, in the unit the
// benchmark reports in, so that a program can print its figures beside their references once
// the runs are over.
class BenchReport : public benchmark::ConsoleReporter {
public:
    struct Times {
        double real = 0;
        double cpu = 0;
    };

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // An aggregate of repetitions or a failed run gives no time per iteration.
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations <= 0) continue;
            const Times times{run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
            recorded_.push_back({run.benchmark_name(), run.run_name.function_name, times});
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The last run of name, given as the benchmark's full name with its arguments
    // ("BM_Post/min_time:1.000/real_time") or as its function's name ("BM_Post"); none when the
    // filter left it out.
    std::optional<Times> find(std::string_view name) const {
        for (auto it = recorded_.rbegin(); it != recorded_.rend(); ++it) {
            if (it->name == name || it->function == name) return it->times;
        }
        return std::nullopt;
    }

    // The real time per iteration of name, or -1 when the filter left it out.
    double realTime(std::string_view name) const {
        const auto times = find(name);
        return times ? times->real : -1.0;
    }

    // The CPU time per iteration of name, or -1 when the filter left it out: on a loaded machine
    // it moves less than the real time.
    double cpuTime(std::string_view name) const {
        const auto times = find(name);
        return times ? times->cpu : -1.0;
    }

private:
    struct Recorded {
        std::string name;
        std::string function;
        Times times;
    };
    std::vector<Recorded> recorded_;
};

// Reads the benchmark flags, runs the benchmarks they select and returns their report.
inline BenchReport runBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    BenchReport report;
    benchmark::RunSpecifiedBenchmarks(&report);
    benchmark::Shutdown();
    return report;
}

}  // namespace orvanta::bench
