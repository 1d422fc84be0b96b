// A conversation-like table: 200 rows of text cells whose heights the delegate measures, laid
// out from the top and then scrolled to the last row, as the conversation screen does when it
// shows a conversation. The reference is measuring the same 200 texts at the same width with
// the text model alone, in the same run. Prints each figure beside its reference; exits
// non-zero when the table takes more CPU time than its budget (5 ms).
// Also a message bubble's label filled with a 1 MB text (links detected, measured at the
// bubble's width, laid out and drawn, as a message cell does), beside a plain copy and scan of
// the same text: once refilling one label with it (what it laid out before may serve), once
// in a new label each time.

#include "platform/dispatch/RunLoop.h"
#include "platform/ui/lists/TableView.h"
#include "platform/ui/lists/TableViewCell.h"
#include "platform/ui/lists/TableViewDataSource.h"
#include "platform/ui/lists/TableViewDelegate.h"
#include "platform/ui/controls/AttributedLabel.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/text/Font.h"
#include "platform/ui/text/TextMetrics.h"

#include "cells/ConversationCellHelper.h"

#include "bench/BenchReport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace platform::ui;

constexpr int kRows = 200;
constexpr double kWidth = 375.0;
constexpr double kHeight = 667.0;
constexpr double kTextInset = 16.0;  // on each side of the bubble's text
constexpr double kBudgetMs = 5.0;

// Texts of a chat: short answers, sentences and a few long paragraphs, some with emoji.
const std::vector<std::string>& texts() {
    static const std::vector<std::string> list = [] {
        const std::vector<std::string> samples = {
            "Hi",
            "Thanks, that helps a lot!",
            "Could you tell me when my order will be shipped? I placed it last Tuesday.",
            "Sure \xF0\x9F\x98\x8A let me check that for you, it takes a moment.",
            "Your order left our warehouse this morning and should arrive within two to three working days. "
            "You will get an e-mail with the tracking number as soon as the carrier has scanned the parcel, "
            "usually late in the afternoon.",
            "ok",
            "Is there anything else I can help you with today?",
        };
        std::vector<std::string> rows;
        for (int i = 0; i < kRows; ++i) rows.push_back(samples[static_cast<std::size_t>(i) % samples.size()]);
        return rows;
    }();
    return list;
}

const Font& bodyFont() {
    static const Font font = Font::preferredFont(TextStyle::body);
    return font;
}

double rowHeight(const std::string& text) {
    return TextMetrics::measure(text, bodyFont(), kWidth - 2 * kTextInset).height + 2 * 8.0;
}

class Conversation : public TableViewDataSource, public TableViewDelegate {
public:
    int numberOfRows(TableView&, int) override { return kRows; }
    std::shared_ptr<TableViewCell> cellForRow(TableView& table, const IndexPath& p) override {
        auto cell = table.dequeueReusableCell("text", p);
        auto label = cell->textLabel();
        label->setNumberOfLines(0);
        label->setFont(bodyFont());
        label->setText(texts()[static_cast<std::size_t>(p.row)]);
        return cell;
    }
    std::optional<double> heightForRow(TableView&, const IndexPath& p) override {
        return rowHeight(texts()[static_cast<std::size_t>(p.row)]);
    }
};

void BM_LayOutAndMeasure200RowTable(benchmark::State& state) {
    auto conversation = std::make_shared<Conversation>();
    auto table = TableView::make({0, 0, kWidth, kHeight});
    table->registerCell("text", [](const std::string& identifier) {
        return TableViewCell::make(TableViewCellStyle::standard, identifier);
    });
    table->dataSource = conversation;
    table->setDelegate(conversation);
    for (auto _ : state) {
        table->setContentOffset({0, 0});
        table->reloadData();
        table->layoutIfNeeded();
        table->scrollToRow({0, kRows - 1}, TableViewScrollPosition::bottom, false);
        table->layoutIfNeeded();
        benchmark::DoNotOptimize(table->visibleCells().size());
    }
    platform::dispatch::RunLoop::main().runUntilIdle();
}

void BM_MeasureTheSameTextsAlone(benchmark::State& state) {
    for (auto _ : state) {
        double total = 0;
        for (const auto& text : texts()) total += rowHeight(text);
        benchmark::DoNotOptimize(total);
    }
}

// Words with a link now and then, 1 MB in all.
const std::string& megabyteText() {
    static const std::string text = [] {
        std::string built;
        while (built.size() < 1024 * 1024) built += "please see https://example.com/help for the answer ";
        built.resize(1024 * 1024);
        return built;
    }();
    return text;
}

void BM_FillBubbleLabelWith1MbText(benchmark::State& state) {
    const double textWidth = 240.0;
    auto label = AttributedLabel::make({0, 0, textWidth, 40});
    label->setNumberOfLines(0);
    label->setFont(bodyFont());
    for (auto _ : state) {
        label->setText(megabyteText());
        orvanta::ConversationCellHelper::setupHyperlinkDetection(*label);
        const Size fits = label->sizeThatFits({textWidth, 0});
        label->setFrame({0, 0, textWidth, fits.height});
        label->draw(label->bounds());
        benchmark::DoNotOptimize(fits);
    }
}

// The same, in a label that has never shown the text: nothing laid out before can serve.
void fillNewLabels(benchmark::State& state, const std::string& text) {
    const double textWidth = 240.0;
    for (auto _ : state) {
        auto label = AttributedLabel::make({0, 0, textWidth, 40});
        label->setNumberOfLines(0);
        label->setFont(bodyFont());
        label->setText(text);
        orvanta::ConversationCellHelper::setupHyperlinkDetection(*label);
        const Size fits = label->sizeThatFits({textWidth, 0});
        label->setFrame({0, 0, textWidth, fits.height});
        label->draw(label->bounds());
        benchmark::DoNotOptimize(fits);
    }
}

void BM_FillNewBubbleLabelWith1MbText(benchmark::State& state) { fillNewLabels(state, megabyteText()); }

// A megabyte in other scripts, with accents, emoji and their modifiers, a family joined by
// zero-width joiners, a flag and a Devanagari conjunct: graphemes here need more than ASCII's
// one-byte steps, and some need ICU.
const std::string& megabyteOfOtherScripts() {
    static const std::string text = [] {
        std::string built;
        while (built.size() < 1024 * 1024) {
            built += "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 caf\xc3\xa9 e\xcc\x81 \xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd ";
            built += "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7 \xf0\x9f\x87\xab\xf0\x9f\x87\xb7 "
                     "\xe0\xa4\x95\xe0\xa4\xbf ";
        }
        return built;
    }();
    return text;
}

void BM_FillNewBubbleLabelWith1MbOfOtherScripts(benchmark::State& state) { fillNewLabels(state, megabyteOfOtherScripts()); }

void BM_CopyAndScanTheSameText(benchmark::State& state) {
    for (auto _ : state) {
        std::string copy = megabyteText();
        benchmark::DoNotOptimize(std::count(copy.begin(), copy.end(), ' '));
    }
}

BENCHMARK(BM_LayOutAndMeasure200RowTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasureTheSameTextsAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillBubbleLabelWith1MbText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillNewBubbleLabelWith1MbText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillNewBubbleLabelWith1MbOfOtherScripts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyAndScanTheSameText)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const auto report = orvanta::bench::runBenchmarks(argc, argv);

    const char* copyName = "BM_CopyAndScanTheSameText";
    const auto copy = report.find(copyName);
    if (const auto fill = report.find("BM_FillBubbleLabelWith1MbText"); fill && copy) {
        std::printf("\n1 MB text in a bubble's label: ours %8.3f ms  reference %-28s %8.3f ms  ratio %5.1fx\n",
                    fill->real, copyName, copy->real, fill->real / copy->real);
    }
    if (const auto fill = report.find("BM_FillNewBubbleLabelWith1MbText"); fill && copy) {
        std::printf("1 MB text in a new bubble label: ours %8.3f ms  reference %-28s %8.3f ms  ratio %5.1fx\n",
                    fill->real, copyName, copy->real, fill->real / copy->real);
    }
    std::printf("\n");
    const auto ours = report.find("BM_LayOutAndMeasure200RowTable");
    const char* referenceName = "BM_MeasureTheSameTextsAlone";
    const auto reference = report.find(referenceName);
    // Judged on CPU time: on a busy machine the wall clock also counts other processes' turns.
    orvanta::bench::Goals goals(report);
    goals.atMost("200-row table laid out and measured, CPU", ours ? ours->cpu : -1.0, kBudgetMs, "ms",
                 ours && reference ? orvanta::bench::format("wall %.3f ms; reference %s %.3f ms, ratio %.1fx",
                                                            ours->real, referenceName, reference->real,
                                                            ours->real / reference->real)
                                   : std::string());
    return goals.exitCode();
}
