// A log call below the level against a plain function call, measured in the same run.
#include "foundation/logging/LogsManager.h"

#include "bench/BenchReport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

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
    const std::string message = "static text";
    for (auto _ : state) orvanta::LogsManager::DEBUG(message, __FILE__, __func__, __LINE__);
}
BENCHMARK(BM_LogClassLevelBelowLevel);

}  // namespace

int main(int argc, char** argv) {
    const auto report = orvanta::bench::runBenchmarks(argc, argv);
    const double log = report.realTime("BM_LogBelowLevel");
    const double classLevel = report.realTime("BM_LogClassLevelBelowLevel");
    const double reference = report.realTime("BM_EmptyFunctionCall");
    if (log < 0 || reference < 0) return 0;  // filtered run
    std::printf("\nlog call below the level: %.2f ns   empty function call: %.2f ns   ratio %.1fx   limit 50 ns: %s\n",
                log, reference, reference > 0 ? log / reference : 0.0, log < 50.0 ? "met" : "MISSED");
    if (classLevel >= 0) std::printf("class-level call below the level: %.2f ns\n", classLevel);
    return log < 50.0 ? 0 : 1;
}
