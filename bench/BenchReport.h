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

    // Whether a filter chose the benchmarks, so a figure may be missing on purpose.
    bool filtered() const { return filtered_; }
    void setFiltered(bool filtered) { filtered_ = filtered; }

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
    bool filtered_ = false;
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

// printf's format into a string, for a figure's detail.
inline std::string format(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string format(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    va_end(arguments);
    return text;
}

// The figures a program must hold, each printed with its goal and verdict on a summary line
// ("... goal ... met" or "... MISSED"); exitCode() is non-zero when one missed, so scripts/bench
// fails. A figure whose benchmark did not run (negative value) is skipped when a filter chose
// the benchmarks, and missed otherwise: a benchmark that failed must not pass for one that held.
//   Goals goals(report);
//   goals.atMost("open on 5,000 messages", report.cpuTime("BM_Open"), 100, "ms");
//   goals.ratioAtMost("parse", ours, "bare parse", reference, "ms", 1.5);
//   return goals.exitCode();
class Goals {
public:
    explicit Goals(const BenchReport& report) : filtered_(report.filtered()) {}

    // An absolute goal: ours stays at or below limit (in unit).
    bool atMost(std::string_view what, double ours, double limit, std::string_view unit,
                std::string_view detail = {}) {
        return absolute(what, ours, limit, unit, detail, true);
    }
    // An absolute goal: ours reaches at least floor (in unit).
    bool atLeast(std::string_view what, double ours, double floor, std::string_view unit,
                 std::string_view detail = {}) {
        return absolute(what, ours, floor, unit, detail, false);
    }
    // A ratio goal: ours / reference stays at or below limit; referenceWhat says what the
    // reference measured in the same run is.
    bool ratioAtMost(std::string_view what, double ours, std::string_view referenceWhat, double reference,
                     std::string_view unit, double limit, std::string_view detail = {}) {
        return ratio(what, ours, referenceWhat, reference, unit, limit, detail, true);
    }
    // A ratio goal: reference / ours reaches at least floor (ours is that many times faster).
    bool speedupAtLeast(std::string_view what, double ours, std::string_view referenceWhat, double reference,
                        std::string_view unit, double floor, std::string_view detail = {}) {
        return ratio(what, ours, referenceWhat, reference, unit, floor, detail, false);
    }

    int exitCode() const { return missed_ ? 1 : 0; }

private:
    bool absolute(std::string_view what, double ours, double goal, std::string_view unit, std::string_view detail,
                  bool atMost) {
        if (ours < 0) return notMeasured(what);
        const bool met = atMost ? ours <= goal : ours >= goal;
        summary("%.*s: ours %.4g %.*s%s%.*s  goal %s %.4g %.*s  %s", size(what), text(what), ours, size(unit),
                text(unit), detail.empty() ? "" : "  ", size(detail), text(detail),
                atMost ? "at most" : "at least", goal, size(unit), text(unit), verdict(met));
        return met;
    }

    bool ratio(std::string_view what, double ours, std::string_view referenceWhat, double reference,
               std::string_view unit, double goal, std::string_view detail, bool atMost) {
        if (ours <= 0 || reference <= 0) return notMeasured(what);
        const double value = atMost ? ours / reference : reference / ours;
        const bool met = atMost ? value <= goal : value >= goal;
        summary("%.*s: ours %.4g %.*s  reference %.*s %.4g %.*s  %s %.3gx%s%.*s  goal %s %.3gx  %s", size(what),
                text(what), ours, size(unit), text(unit), size(referenceWhat), text(referenceWhat), reference,
                size(unit), text(unit), atMost ? "ratio" : "speed-up", value, detail.empty() ? "" : "  ",
                size(detail), text(detail), atMost ? "at most" : "at least", goal, verdict(met));
        return met;
    }

    bool notMeasured(std::string_view what) {
        if (filtered_) return true;
        summary("%.*s: not measured  MISSED", size(what), text(what));
        missed_ = true;
        return false;
    }

    const char* verdict(bool met) {
        if (!met) missed_ = true;
        return met ? "met" : "MISSED";
    }

    static int size(std::string_view text) { return static_cast<int>(text.size()); }
    static const char* text(std::string_view text) { return text.empty() ? "" : text.data(); }

    bool filtered_ = false;
    bool missed_ = false;
};

// Reads the benchmark flags, runs the benchmarks they select and returns their report.
inline BenchReport runBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    BenchReport report;
    // The filter in force, from the flag or the environment; "." and "all" select everything.
    const std::string filter = benchmark::GetBenchmarkFilter();
    report.setFiltered(!filter.empty() && filter != "." && filter != "all");
    benchmark::RunSpecifiedBenchmarks(&report);
    benchmark::Shutdown();
    return report;
}

}  // namespace orvanta::bench
