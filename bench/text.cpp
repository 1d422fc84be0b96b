// Dates and regular expressions: the library's cached helpers against building the ICU object
// on every call, measured in the same run. Prints each pair and its ratio; exits non-zero when
// a ratio falls below its floor.

#include "foundation/additions/DateAdditions.h"
#include "foundation/additions/StringAdditions.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/Regex.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/TimeZone.h"

#include "bench/BenchReport.h"

#include <benchmark/benchmark.h>
#include <unicode/regex.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using orvanta::DateAdditions;
using orvanta::StringAdditions;
using platform::foundation::Date;
using platform::foundation::Regex;
using platform::foundation::Text;

constexpr int kTimestamps = 10'000;
// In seconds; the ICU benchmark multiplies by 1000. Steps of 61 seconds change both the minute and
// the second each time, so no two neighbouring texts are equal, and 10,000 of them span about
// seven days.
constexpr double kFirstTimestamp = 1706702400.0;
constexpr const char* kDatePattern = "yyyy-MM-dd HH:mm:ss";
constexpr const char* kZone = "Europe/Paris";

// A host's link expression, matched case-insensitively over message texts.
constexpr const char* kLinkPattern = "(?:(?:https?|ftp)://|www\\.)[\\w\\-]+(?:\\.[\\w\\-]+)+(?:[/?#][^\\s]*)?";

// Built on the first call and kept. Both regex benchmarks call it before their loops, so building
// it is never timed.
const std::string& tenKilobyteMessage() {
    static const std::string text = [] {
        const char* words[] = {"hello ", "my ", "order ", "number ", "is ", "late, ", "please ", "help ",
                               "thanks! ", "when ", "will ", "it ", "arrive? ", "\xF0\x9F\x98\x80 "};
        std::string built;
        for (int i = 0; built.size() < 10 * 1024; ++i) {
            // The divisor must equal the number of entries in words.
            built += words[i % 14];
            // Adds an https link at i = 5, 102, 199 and so on, and the next line a www link at 9,
            // 140 and so on, so both ways a link can begin in kLinkPattern occur.
            if (i % 97 == 5) built += "see https://shop.example.com/orders/" + std::to_string(i) + "?x=1 ";
            if (i % 131 == 9) built += "or www.example.org/help ";
        }
        // The last append can run past the size, so the text is cut to exactly 10,240 bytes.
        built.resize(10 * 1024);
        return built;
    }();
    return text;
}

void BM_DateHelpers_Format10kTimestamps(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (int i = 0; i < kTimestamps; ++i) {
            // As the library's callers do: a formatter asked for per text.
            const auto formatter = DateAdditions::dateFormatter({.dateFormat = kDatePattern, .timezoneName = kZone});
            // Adding up the sizes makes every result count, so the compiler cannot drop the
            // formatting as unused.
            bytes += formatter.stringFromDate(Date(kFirstTimestamp + i * 61.0)).size();
        }
    }
    benchmark::DoNotOptimize(bytes);
}

// Builds the formatter and its time zone anew for each timestamp, with the same pattern, zone and
// times as the helper benchmark.
void BM_IcuFormatterPerCall_Format10kTimestamps(benchmark::State& state) {
    // Takes the library's current locale so that both sides format under the same one. It is made
    // once, outside the timed loop.
    const icu::Locale locale(platform::foundation::Locale::current().identifier().c_str());
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (int i = 0; i < kTimestamps; ++i) {
            UErrorCode status = U_ZERO_ERROR;
            icu::SimpleDateFormat format(icu::UnicodeString(kDatePattern), locale, status);
            // The formatter takes ownership of the new zone and deletes it, so it must not be
            // freed here.
            format.adoptTimeZone(icu::TimeZone::createTimeZone(kZone));
            icu::UnicodeString text;
            // ICU dates are in milliseconds, hence the factor of 1000.
            format.format((kFirstTimestamp + i * 61.0) * 1000.0, text);
            std::string utf8;
            text.toUTF8String(utf8);
            bytes += utf8.size();
        }
    }
    benchmark::DoNotOptimize(bytes);
}

void BM_CachedRegex_Match10kText(benchmark::State& state) {
    const std::string& text = tenKilobyteMessage();
    std::size_t found = 0;
    for (auto _ : state) {
        // Passes the pattern as text on every call, so any reuse of the compiled expression
        // happens inside the library.
        found += StringAdditions::getMatches(text, kLinkPattern, Regex::caseInsensitive).size();
    }
    benchmark::DoNotOptimize(found);
}

void BM_RegexCompiledPerCall_Match10kText(benchmark::State& state) {
    const std::string& text = tenKilobyteMessage();
    std::size_t found = 0;
    for (auto _ : state) {
        const std::u16string units = Text::utf16(text);
        // Refers to the buffer in units without copying it, so units must outlive input. The false
        // says that the buffer need not end in a null; the length is given instead.
        const icu::UnicodeString input(false, units.data(), static_cast<int32_t>(units.size()));
        UParseError parseError{};
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexPattern> pattern(
            icu::RegexPattern::compile(icu::UnicodeString(kLinkPattern), UREGEX_CASE_INSENSITIVE, parseError, status));
        // The matcher keeps references to both the pattern and input. Both are declared before it
        // and so are destroyed after it.
        std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
        // Collects start and end offsets, in UTF-16 units, so the reference builds a list of
        // matches and does not merely count them.
        std::vector<std::pair<int32_t, int32_t>> ranges;
        while (matcher->find(status)) ranges.emplace_back(matcher->start(status), matcher->end(status));
        found += ranges.size();
    }
    benchmark::DoNotOptimize(found);
}

// The names registered here are the keys that main uses to look up the results, so renaming a
// function means changing its entry in pairs.
BENCHMARK(BM_DateHelpers_Format10kTimestamps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IcuFormatterPerCall_Format10kTimestamps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CachedRegex_Match10kText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RegexCompiledPerCall_Match10kText)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    const auto report = orvanta::bench::runBenchmarks(argc, argv);

    // Ties a benchmark to its reference by their registered names. The unit has to agree with the
    // Unit() set at registration, and floor is the least speedup accepted: with 10.0, a helper
    // taking 2 ms needs a reference of at least 20 ms.
    struct Pair {
        const char* what;
        const char* ours;
        const char* reference;
        const char* referenceWhat;
        const char* unit;
        double floor;
    };
    const Pair pairs[] = {
        {"10,000 timestamps through the date helpers", "BM_DateHelpers_Format10kTimestamps",
         "BM_IcuFormatterPerCall_Format10kTimestamps", "an ICU formatter per call", "ms", 10.0},
        {"10 KB text matched by a cached regex", "BM_CachedRegex_Match10kText",
         "BM_RegexCompiledPerCall_Match10kText", "compiling per call", "us", 5.0},
    };
    // One object takes the outcome of both pairs, so the second is still judged and printed when
    // the first misses its floor.
    orvanta::bench::Goals goals(report);
    std::printf("\n");
    for (const Pair& pair : pairs) {
        goals.speedupAtLeast(pair.what, report.realTime(pair.ours), pair.referenceWhat, report.realTime(pair.reference),
                             pair.unit, pair.floor);
    }
    return goals.exitCode();
}
