// The meta-tag scan of a link preview over a hostile page: half a megabyte of "<meta" with no
// ">" anywhere. Measured beside a bare search for the same tags (the least a linear pass can
// cost) and beside a scan that starts over one character after every unclosed tag, run on a
// sixteenth of the page because it is quadratic. Exits non-zero when the parse of the whole
// page takes 50 ms or more.

#include "linkpreview/MetaTagParser.h"
#include "linkpreview/OGTag.h"

#include "bench/BenchReport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

using orvanta::MetaTagParser;
using orvanta::OGTag;

std::string hostilePage(std::size_t bytes) {
    std::string page;
    while (page.size() < bytes) page += "<meta";
    return page;
}

const std::string& halfMegabyte() {
    static const std::string page = hostilePage(512 * 1024);
    return page;
}

// The scan that restarts one character after a "<meta" left open.
std::size_t restartingScan(std::string_view text) {
    std::size_t found = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = text.find("<meta", at);
        if (start == std::string_view::npos) break;
        std::size_t end = start + 5;
        while (end < text.size() && text[end] != '>' && text[end] != '\n') ++end;
        if (end < text.size() && text[end] == '>') {
            ++found;
            at = end + 1;
        } else {
            at = start + 1;
        }
    }
    return found;
}

void BM_MetaTagParser_Parse512KiBOfMeta(benchmark::State& state) {
    const auto& page = halfMegabyte();
    const auto tags = OGTag::linkPreviewTags();
    std::size_t found = 0;
    for (auto _ : state) {
        const auto parsed = MetaTagParser::parse("https://a.example/", "https://a.example/", page, tags, true);
        found += parsed ? parsed->size() : 0;
    }
    benchmark::DoNotOptimize(found);
}

void BM_FindOnly_512KiBOfMeta(benchmark::State& state) {
    const std::string_view page = halfMegabyte();
    std::size_t found = 0;
    for (auto _ : state) {
        for (std::size_t at = page.find("<meta"); at != std::string_view::npos; at = page.find("<meta", at + 5)) ++found;
    }
    benchmark::DoNotOptimize(found);
}

void BM_RestartingScan_32KiBOfMeta(benchmark::State& state) {
    static const std::string page = hostilePage(32 * 1024);
    std::size_t found = 0;
    for (auto _ : state) found += restartingScan(page);
    benchmark::DoNotOptimize(found);
}

BENCHMARK(BM_MetaTagParser_Parse512KiBOfMeta)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindOnly_512KiBOfMeta)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestartingScan_32KiBOfMeta)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const auto report = orvanta::bench::runBenchmarks(argc, argv);
    orvanta::bench::Goals goals(report);
    const double restarting = report.cpuTime("BM_RestartingScan_32KiBOfMeta");
    std::printf("\n");
    // The restarting scan is quadratic: the whole page costs 256 times the sixteenth.
    goals.atMost("512 KiB of \"<meta\", parse", report.cpuTime("BM_MetaTagParser_Parse512KiBOfMeta"), 50, "ms",
                 orvanta::bench::format("reference bare search for the tags %.3f ms, restarting scan about %.0f ms",
                                        report.cpuTime("BM_FindOnly_512KiBOfMeta"), restarting * 256));
    return goals.exitCode();
}
