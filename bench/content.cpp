// Structured content: a 50-element card parsed from its text (and drawn into views) and its
// archive decoded, each beside a reference measured in the same run (a bare nlohmann parse of
// the same text, and a read of the same archive bytes as plain values without making the
// card's objects).
#include "BenchReport.h"

#include "content/model/StructuredContentItemContainer.h"
#include "content/parser/StructuredContentParser.h"
#include "content/views/StructuredContentButton.h"
#include "content/views/StructuredContentItemBuilder.h"
#include "content/views/StructuredContentPictures.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/maps/MapSnapshotService.h"
#include "platform/maps/MapSnapshotter.h"
#include "platform/ui/views/View.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedArchiverRegistry.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

namespace {

using Json = nlohmann::json;
using platform::foundation::KeyedArchiver;

// nlohmann turns a braced list of string-first pairs into an object, so both lists go through
// Json::array to stay arrays. Callers pass i, 100 + i and 200 + i for i from 0 to 9, which keeps
// the 30 ids and links distinct.
Json click(int i) {
    return {{"metadata", Json::array({{{"type", "ExternalId"}, {"id", "choice-" + std::to_string(i)}}})},
            {"actions", Json::array({{{"type", "link"}, {"uri", "https://shop.example/item/" + std::to_string(i)}},
                                     {{"type", "publishText"}, {"text", "I choose item " + std::to_string(i)}}})}};
}

// Ten rows of five elements: a title, a picture, a map, and two buttons side by side.
const std::string& cardText() {
    static const std::string text = [] {
        Json rows = Json::array();
        // Each pass appends four entries, the last holding two buttons: the root gets 40 children,
        // and the 50 elements are the 10 x 5 leaves, without the 11 containers around them.
        for (int i = 0; i < 10; ++i) {
            Json buttons = Json::array(
                {{{"type", "button"}, {"title", "Buy"}, {"tooltip", "Buy item"}, {"click", click(i)}},
                 {{"type", "button"}, {"title", "Details"}, {"click", click(100 + i)}}});
            rows.push_back({{"type", "text"},
                            {"text", "Item number " + std::to_string(i) + ", in stock and ready to ship"},
                            {"tooltip", "Item"},
                            {"rtl", false},
                            {"style", {{"bold", true}, {"color", "#1A1A1A"}, {"size", "large"}}}});
            rows.push_back({{"type", "image"}, {"url", "https://img.example/items/" + std::to_string(i) + ".jpg"},
                            {"click", click(200 + i)}});
            rows.push_back({{"type", "map"}, {"la", 32.08 + i * 0.01}, {"lo", 34.78}, {"tooltip", "Store"}});
            rows.push_back({{"type", "horizontal"}, {"elements", std::move(buttons)}});
        }
        // dump() with no indent writes compact text, so the byte count main prints includes no
        // layout whitespace.
        return Json{{"type", "vertical"}, {"elements", std::move(rows)}}.dump();
    }();
    return text;
}

// Writing the archive and reading it back go through this one registry, so both sides know the
// same classes.
platform::foundation::KeyedArchiverRegistry& registry() {
    static auto& shared = [] () -> platform::foundation::KeyedArchiverRegistry& {
        static platform::foundation::KeyedArchiverRegistry r;
        // Registration sits inside the static's initializer, so it runs once, before a caller can
        // get the registry.
        orvanta::StructuredContentItemContainer::registerArchiveClasses(&r);
        return r;
    }();
    return shared;
}

// Made from the parsed card on first use and then kept, so the plain-value reference and our
// unarchiving read the very same bytes.
const KeyedArchiver::Bytes& cardArchive() {
    static const KeyedArchiver::Bytes bytes = [] {
        auto card = orvanta::StructuredContentParser::getStructuredContentLayoutContainerFromText(cardText());
        return KeyedArchiver::archivedData(*card, registry()).value;
    }();
    return bytes;
}

// The parsed document is a temporary, so freeing it is timed along with building it; the same
// holds for the card and archive loops that pass their result straight to DoNotOptimize.
void Card50_Reference_NlohmannParse(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Json::parse(cardText()));
}

void Card50_Ours_TextToCard(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(orvanta::StructuredContentParser::getStructuredContentLayoutContainerFromText(cardText()));
}

// The JSON is parsed before the loop, so only the step from document to card is timed. main sets
// no goal for it; the figure appears in the console report alone.
void Card50_Ours_DocumentToCard(benchmark::State& state) {
    const Json document = Json::parse(cardText());
    for (auto _ : state)
        benchmark::DoNotOptimize(orvanta::StructuredContentParser::getStructuredContentLayoutContainer(document));
}

// Pictures come from the memory cache; the map provider has not answered yet, so building
// measures the views and not the map's drawing.
struct SilentMaps : platform::maps::MapSnapshotService {
    // Drops the answer without calling it, so no map picture ever reaches the views.
    void snapshot(const platform::maps::MapSnapshotOptions&, Answer) override {}
};

// Must run before views are built. The picture is static because the loader stays installed after
// this returns and uses it without a capture; the loader completes before it returns, so no
// download or wait enters the time.
void installViewFakes() {
    static const platform::ui::Image picture = platform::ui::Image::filled({120, 80}, platform::ui::Color::white());
    orvanta::StructuredContentPictures::setLoader(
        [](const std::string&, orvanta::StructuredContentPictures::Completion completion,
           orvanta::StructuredContentPictures::Failure) { completion(picture, false); });
    platform::maps::MapSnapshotter::setService(std::make_shared<SilentMaps>());
}

// The card is parsed anew in each turn, so the figure covers the whole way from text to views and
// no turn starts from an item that insertSeparators has already been through. The fakes are
// installed before the loop and stay out of the time.
void Card50_Ours_TextToViews(benchmark::State& state) {
    installViewFakes();
    for (auto _ : state) {
        auto card = orvanta::StructuredContentParser::getStructuredContentLayoutContainerFromText(cardText());
        auto container = platform::ui::View::make({0, 0, 300, 2000});
        orvanta::StructuredContentItemBuilder::Buttons buttons;
        orvanta::StructuredContentItemBuilder::Views accessible;
        orvanta::StructuredContentItemBuilder::insertSeparators(card->item);
        orvanta::StructuredContentItemBuilder::buildAndAdd(card->item, container, buttons, accessible);
        // The queued picture blocks belong to the build.
        platform::dispatch::RunLoop::main().runUntilIdle();
        benchmark::DoNotOptimize(buttons.data());
    }
}

// Takes no registry, unlike the unarchiving below: the gap between the two is the cost of making
// the card's objects.
void Card50Archive_Reference_PlainValues(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(KeyedArchiver::decodeValue(cardArchive()));
}

// A well-kept binary reader of the same card: nlohmann's CBOR decoder on the card's document.
void Card50Archive_Reference_Cbor(benchmark::State& state) {
    // Encoded outside the loop, so only decoding is timed. These bytes are not the archive's: the
    // two share the card's content, not its format.
    const auto cbor = Json::to_cbor(Json::parse(cardText()));
    for (auto _ : state) benchmark::DoNotOptimize(Json::from_cbor(cbor));
}

void Card50Archive_Ours_Unarchive(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(KeyedArchiver::unarchiveObject(cardArchive(), registry()));
}

// The unit matters beyond display: the report keeps times in it, and main compares them with
// limits written in microseconds. The function names matter too, since main looks the figures up
// by them; a name that matches no run gives -1, which counts as missed in an unfiltered run.
BENCHMARK(Card50_Reference_NlohmannParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(Card50_Ours_TextToCard)->Unit(benchmark::kMicrosecond);
BENCHMARK(Card50_Ours_DocumentToCard)->Unit(benchmark::kMicrosecond);
BENCHMARK(Card50_Ours_TextToViews)->Unit(benchmark::kMicrosecond);
BENCHMARK(Card50Archive_Reference_PlainValues)->Unit(benchmark::kMicrosecond);
BENCHMARK(Card50Archive_Reference_Cbor)->Unit(benchmark::kMicrosecond);
BENCHMARK(Card50Archive_Ours_Unarchive)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // The runs come first because Goals copies the report's filtered flag when it is constructed.
    const auto report = orvanta::bench::runBenchmarks(argc, argv);
    orvanta::bench::Goals goals(report);
    std::printf("\n50-element card (%zu bytes of JSON, %zu bytes of archive), CPU time per card\n", cardText().size(),
                cardArchive().size());
    // Shown as detail only; the verdicts use the fixed limits. If a filter keeps
    // Card50_Ours_TextToCard but leaves this reference out, the goal is still judged and the
    // detail reads -1.00 us.
    const double parse = report.cpuTime("Card50_Reference_NlohmannParse");
    goals.atMost("50-element card, parse", report.cpuTime("Card50_Ours_TextToCard"), 1000, "us",
                 orvanta::bench::format("reference nlohmann parse %.2f us", parse));
    goals.atMost("50-element card, parse + build", report.cpuTime("Card50_Ours_TextToViews"), 1000, "us",
                 orvanta::bench::format("reference nlohmann parse %.2f us", parse));
    // Judged in the same unit against a limit ten times tighter than parsing gets: 100 us met, 101
    // us missed.
    goals.atMost("50-element card, unarchive", report.cpuTime("Card50Archive_Ours_Unarchive"), 100, "us",
                 orvanta::bench::format("reference plain values %.2f us, CBOR of the card %.2f us",
                                        report.cpuTime("Card50Archive_Reference_PlainValues"),
                                        report.cpuTime("Card50Archive_Reference_Cbor")));
    // One missed goal makes this 1. With a filter that selects only the CBOR reference, all three
    // goals are skipped and it stays 0.
    return goals.exitCode();
}
