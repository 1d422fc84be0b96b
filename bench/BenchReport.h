#pragma once

#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdio>
#include <map>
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
            std::map<std::string, double> counters;
            for (const auto& [key, counter] : run.counters) counters[key] = counter.value;
            recorded_.push_back({run.benchmark_name(), run.run_name.function_name, times, std::move(counters)});
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The last run of name, given as the benchmark's full name with its arguments
    // ("BM_Post/min_time:1.000/real_time") or as its function's name ("BM_Post"); none when the
    // filter left it out.
    std::optional<Times> find(std::string_view name) const {
        const Recorded* run = last(name);
        return run == nullptr ? std::nullopt : std::optional<Times>(run->times);
    }

    // The counter key of name's last run as reported, or -1 when the filter left it out or the
    // run has no such counter.
    double counter(std::string_view name, const std::string& key) const {
        const Recorded* run = last(name);
        if (run == nullptr) return -1.0;
        const auto found = run->counters.find(key);
        return found == run->counters.end() ? -1.0 : found->second;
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
        std::map<std::string, double> counters;
    };

    const Recorded* last(std::string_view name) const {
        for (auto it = recorded_.rbegin(); it != recorded_.rend(); ++it) {
            if (it->name == name || it->function == name) return &*it;
        }
        return nullptr;
    }

    std::vector<Recorded> recorded_;
};

// Prints one figure the benchmarks must hold, beside its reference from the same run, on a
// line of its own that scripts/bench gathers into its summary once every program has run.
inline void summary(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void summary(const char* format, ...) {
    std::fputs("summary: ", stdout);
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Reads the benchmark flags, runs the benchmarks they select and returns their report.
inline BenchReport runBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    BenchReport report;
    benchmark::RunSpecifiedBenchmarks(&report);
    benchmark::Shutdown();
    return report;
}

}  // namespace orvanta::bench
