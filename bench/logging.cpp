// A log call below the level against a plain function call, measured in the same run.
#include "foundation/logging/LogsManager.h"

#include "bench/BenchReport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

// Times a debug log statement under an ERROR host level, in macro form and as a direct class-level
// call, beside an empty call that noinline and DoNotOptimize keep from being optimised away. main
// runs all three in one process, then holds only the macro form to a limit, 50 ns of real time;
// the other two are printed as references, and the goals object supplies the exit code.
[[gnu::noinline]] void emptyFunction(int value) { benchmark::DoNotOptimize(value); }

void BM_EmptyFunctionCall(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) emptyFunction(++i);
}
BENCHMARK(BM_EmptyFunctionCall);

void BM_LogBelowLevel(benchmark::State& state) {
    // The host's level raises the bar without writing the stored level.
    orvanta::LogsManager::instance().setHostAppLogLevel(orvanta::LogLevel::ERROR);
    int i = 0;
    for (auto _ : state) {
        QVLOG_DEBUG("value " + std::to_string(++i));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LogBelowLevel);

void BM_LogClassLevelBelowLevel(benchmark::State& state) {
    orvanta::LogsManager::instance().setHostAppLogLevel(orvanta::LogLevel::ERROR);
    // Built once outside the loop, so the timing leaves out making the string.
    const std::string message = "static text";
    for (auto _ : state) orvanta::LogsManager::DEBUG(message, __FILE__, __func__, __LINE__);
}
BENCHMARK(BM_LogClassLevelBelowLevel);

}  // namespace

int main(int argc, char** argv) {
    const auto report = orvanta::bench::runBenchmarks(argc, argv);
    orvanta::bench::Goals goals(report);
    std::printf("\n");
    goals.atMost("log call below the level", report.realTime("BM_LogBelowLevel"), 50, "ns",
                 orvanta::bench::format("reference empty function call %.2f ns, class-level call %.2f ns",
                                        report.realTime("BM_EmptyFunctionCall"),
                                        report.realTime("BM_LogClassLevelBelowLevel")));
    return goals.exitCode();
}
