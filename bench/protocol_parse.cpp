// Protocol message parsing: a 1 KB live content event and a 1,000-event transcript answer, each
// through the library's own path (the received text to its object, then the typed message) beside
// a bare nlohmann parse of the same text (the reference, measured in the same run).
// The interleaved cases time both sides turn about in one loop, the side that goes first rotating
// each turn, so that a busy machine and a warm cache weigh on both alike; each side's result is
// freed within its own time, before the other side runs. The transcript's limit is 1.5x the bare
// parse.
#include "foundation/utilities/Utils.h"
#include "protocol/GeneralResponseContentEventBody.h"
#include "protocol/notifications/OnlineEventDistribution.h"
#include "protocol/responses/QueryMessages.h"

#include "bench/BenchClock.h"
#include "bench/BenchReport.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

namespace {

constexpr double kTranscriptLimit = 1.5;

nlohmann::json contentEvent(int sequence) {
    return {
        {"sequence", sequence},
        {"originatorPId", "e7c1a2b4-5d6f-4a8b-9c0d-1e2f3a4b5c6d"},
        {"originatorClientProperties", {{"type", "MOBILE_APP"}, {"appId", "com.example.app"}, {"appVersion", "4.2.1"}}},
        {"originatorMetadata",
         {{"id", "e7c1a2b4-5d6f-4a8b-9c0d-1e2f3a4b5c6d"}, {"role", "ASSIGNED_AGENT"},
          {"clientProperties", {{"type", "BROWSER"}, {"features", {"PHOTO_SHARING", "QUICK_REPLIES"}}}}}},
        {"serverTimestamp", 1700000000123LL + sequence},
        {"dialogId", "0d6f3f0e-8c55-4a1b-b2a9-6f1e0c3d2b1a"},
        {"eventId", "5b0e0a52-3f0c-4a74-9d1e-2a8c7b6d5e4f"},
        {"event",
         {{"type", "ContentEvent"},
          {"contentType", "text/plain"},
          {"message", "Thank you for your patience. I have looked at your order and the parcel left our "
                      "warehouse this morning; it should reach you within two working days. Is there "
                      "anything else I can help you with today? Tracking details follow by e-mail, and "
                      "the courier will text you a delivery window on the morning of the delivery. If "
                      "that window does not suit you, you can choose another day from the courier's page."}}},
    };
}

const std::string& onlineEventText() {
    static const std::string text = nlohmann::json{{"kind", "notification"},
                                                   {"type", ".zem.ms.OnlineEventDistribution"},
                                                   {"body", contentEvent(42)}}
                                         .dump();
    return text;
}

const std::string& transcriptText() {
    static const std::string text = [] {
        nlohmann::json events = nlohmann::json::array();
        for (int i = 0; i < 1000; ++i) events.push_back(contentEvent(i));
        return nlohmann::json{{"kind", "resp"}, {"reqId", "r1"}, {"code", 200}, {"body", std::move(events)}}.dump();
    }();
    return text;
}

// What the library does with a received text: its object, then the typed message; both freed.
template <class Message>
void libraryParse(const std::string& text) {
    const auto dictionary = orvanta::Utils::JSONDictionaryFromString(text);
    const Message message(*dictionary);
    benchmark::DoNotOptimize(message.body);
}

void bareParse(const std::string& text) {
    const auto parsed = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(parsed);
}

void ContentEvent1KB_Reference_NlohmannParse(benchmark::State& state) {
    const auto& text = onlineEventText();
    for (auto _ : state) bareParse(text);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void ContentEvent1KB_Ours_TextToTypedMessage(benchmark::State& state) {
    const auto& text = onlineEventText();
    for (auto _ : state) libraryParse<orvanta::OnlineEventDistribution>(text);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void Transcript1000Events_Reference_NlohmannParse(benchmark::State& state) {
    const auto& text = transcriptText();
    for (auto _ : state) bareParse(text);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void Transcript1000Events_Ours_TextToTypedMessage(benchmark::State& state) {
    const auto& text = transcriptText();
    for (auto _ : state) libraryParse<orvanta::QueryMessages>(text);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Ours and the bare parse of the same text, one after the other in each iteration.
template <class Message>
void interleaved(benchmark::State& state, const std::string& text, double limit) {
    using orvanta::bench::Clock;
    using orvanta::bench::seconds;
    using orvanta::bench::threadCpuSeconds;
    double ours = 0;
    double reference = 0;
    double oursCpu = 0;
    double referenceCpu = 0;
    bool oursFirst = false;
    for (auto _ : state) {
        double elapsed = 0;
        const auto timeOne = [&](bool isOurs) {
            const auto start = Clock::now();
            const double cpu = threadCpuSeconds();
            if (isOurs) {
                libraryParse<Message>(text);
            } else {
                bareParse(text);
            }
            const double wall = seconds(start);
            (isOurs ? ours : reference) += wall;
            (isOurs ? oursCpu : referenceCpu) += threadCpuSeconds() - cpu;
            if (isOurs) elapsed = wall;
        };
        timeOne(oursFirst);
        timeOne(!oursFirst);
        oursFirst = !oursFirst;
        state.SetIterationTime(elapsed);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_us"] = ours / n * 1e6;
    state.counters["bare_parse_us"] = reference / n * 1e6;
    state.counters["ratio"] = ours / reference;
    state.counters["cpu_ratio"] = oursCpu / referenceCpu;
    if (limit > 0) state.counters["limit_ratio"] = limit;
}

void ContentEvent1KB_Interleaved(benchmark::State& state) {
    interleaved<orvanta::OnlineEventDistribution>(state, onlineEventText(), 0);
}

void Transcript1000Events_Interleaved(benchmark::State& state) {
    interleaved<orvanta::QueryMessages>(state, transcriptText(), kTranscriptLimit);
}

BENCHMARK(ContentEvent1KB_Interleaved)->UseManualTime();
BENCHMARK(Transcript1000Events_Interleaved)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ContentEvent1KB_Reference_NlohmannParse);
BENCHMARK(ContentEvent1KB_Ours_TextToTypedMessage);
BENCHMARK(Transcript1000Events_Reference_NlohmannParse)->Unit(benchmark::kMillisecond);
BENCHMARK(Transcript1000Events_Ours_TextToTypedMessage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const auto report = orvanta::bench::runBenchmarks(argc, argv);
    orvanta::bench::Goals goals(report);
    const char* transcript = "Transcript1000Events_Interleaved";
    std::printf("\n");
    goals.ratioAtMost("1,000-event transcript parse", report.counter(transcript, "ours_us") / 1000.0,
                      "bare nlohmann parse", report.counter(transcript, "bare_parse_us") / 1000.0, "ms",
                      kTranscriptLimit,
                      orvanta::bench::format("CPU ratio %.2fx", report.counter(transcript, "cpu_ratio")));
    return goals.exitCode();
}
