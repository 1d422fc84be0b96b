/*
 * Exercises the Regex wrapper around ICU: compiling, matching, replacing, caching and its limits.
 * Patterns and texts mostly go in as UTF-8, while results come back as ranges counted in UTF-16
 * units or as UTF-8 text. Failures are values rather than exceptions: compile returns something
 * that tests false, searches return an empty result, and an optional Error says why. The last
 * tests cover threads sharing one pattern, very long input, runaway backtracking and the cap on
 * input length.
 */
#include "platform/foundation/Regex.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using platform::foundation::Error;
using platform::foundation::Regex;
using platform::foundation::TextRange;

namespace {

TEST(RegexTest, ReportsUtf16RangesOfMatchesAndGroups) {
    const auto regex = Regex::compile("(\\w+)@(x)?(\\w+)");
    ASSERT_TRUE(regex);
    // Groups are counted without the whole match, so this gives 3 while numberOfRanges below gives
    // 4.
    EXPECT_EQ(regex->numberOfCaptureGroups(), 3u);
    // The emoji before the match takes two UTF-16 units.
    const auto matches = regex->matches("\xF0\x9F\x98\x80 ann@site and bob@host");
    ASSERT_EQ(matches.size(), 2u);
    // The emoji fills units 0 and 1 and the space unit 2, so "ann@site" starts at 3 and is 8 long.
    // Its third group starts after "ann@", at 3 + 4 = 7.
    EXPECT_EQ(matches[0].range(), (TextRange{3, 8}));
    EXPECT_EQ(matches[0].rangeAt(1), (TextRange{3, 3}));
    EXPECT_FALSE(matches[0].rangeAt(2).found());  // the optional group took no part
    EXPECT_EQ(matches[0].rangeAt(3), (TextRange{7, 4}));
    EXPECT_EQ(matches[0].numberOfRanges(), 4u);
    // Asking for a group the pattern does not have gives a range that is not found, the same
    // answer as for a group that took no part.
    EXPECT_FALSE(matches[0].rangeAt(9).found());
    // The first match ends at 3 + 8 = 11, and " and " takes five more units, so the second starts
    // at 16.
    EXPECT_EQ(matches[1].range(), (TextRange{16, 8}));
}

TEST(RegexTest, SpeaksTheIcuDialectWithItsOptions) {
    EXPECT_EQ(Regex::compile("B", Regex::caseInsensitive)->matchedTexts("abcB"), (std::vector<std::string>{"b", "B"}));
    EXPECT_EQ(Regex::compile("B")->matchedTexts("abcB"), (std::vector<std::string>{"B"}));
    // Unicode classes, possessive quantifiers and look-behind, as ICU has them.
    EXPECT_EQ(Regex::compile("(?<=#)\\p{L}++")->matchedTexts("#caf\xC3\xA9 #x1"),
              (std::vector<std::string>{"caf\xC3\xA9", "x"}));
    EXPECT_EQ(Regex::compile("^b", Regex::anchorsMatchLines)->numberOfMatches("a\nb\nb"), 2u);
    EXPECT_EQ(Regex::compile("^b")->numberOfMatches("a\nb"), 0u);
    EXPECT_EQ(Regex::compile("a.b", Regex::dotMatchesLineSeparators)->numberOfMatches("a\nb"), 1u);
    EXPECT_EQ(Regex::compile("a.b")->numberOfMatches("a\nb"), 0u);
    // The dot is taken literally under this option, so "abc" does not count and only "a.c" does.
    EXPECT_EQ(Regex::compile("a.c", Regex::ignoreMetacharacters)->numberOfMatches("abc a.c"), 1u);
    // Spaces and the comment are dropped from the pattern, which leaves plain "ab".
    EXPECT_EQ(Regex::compile("a b # comment", Regex::allowCommentsAndWhitespace)->numberOfMatches("ab"), 1u);
    EXPECT_FALSE(Regex::compile("x")->firstMatch("abc"));
    EXPECT_EQ(Regex::compile("c")->firstMatch("abcc")->range(), (TextRange{2, 1}));
}

TEST(RegexTest, MatchesInsideRangesOnly) {
    const auto regex = Regex::compile("[a-z]+(?![a-z])");
    const std::u16string text = u"abc defgh ijk";
    // The text has 13 units. {12, 40} starts inside it but runs past the end, and it is skipped
    // rather than clipped, or "k" would be a third match. The notFound range is skipped too.
    const std::vector<TextRange> ranges{{5, 2}, {10, 3}, {12, 40}, {TextRange::notFound, 1}};
    const auto matches = regex->matches(text, ranges);
    ASSERT_EQ(matches.size(), 2u);
    // Look-ahead does not see past the range: "ef" inside "defgh" is a whole match here.
    EXPECT_EQ(matches[0].range(), (TextRange{5, 2}));
    EXPECT_EQ(matches[1].range(), (TextRange{10, 3}));
}

TEST(RegexTest, ReplacesWithTemplates) {
    const auto regex = Regex::compile("(\\d+)-(\\d+)");
    // $1 and $2 in the template stand for the captured groups, so each pair is swapped and the
    // text between matches is kept.
    EXPECT_EQ(regex->replacingMatches("1-2 and 30-40", "$2:$1"), "2:1 and 40:30");
    EXPECT_EQ(regex->replacingMatches("none", "$1"), "none");
}

TEST(RegexTest, InvalidPatternIsAnErrorValue) {
    Error error;
    EXPECT_FALSE(Regex::compile("[abc", 0, &error));
    EXPECT_EQ(error.domain(), Regex::errorDomain);
    EXPECT_EQ(error.code(), Regex::invalidPatternCode);
    // The description quotes the pattern for the reader, while ICU's own error name is kept apart
    // under reasonKey.
    EXPECT_NE(error.localizedDescription().find("[abc"), std::string::npos);
    EXPECT_NE(error.stringValue(Regex::reasonKey).value_or("").find("U_REGEX"), std::string::npos);
    EXPECT_FALSE(Regex::compile("(", 0));  // no error out-parameter: still no crash
}

TEST(RegexTest, CacheSharesCompiledPatternsAndRemembersInvalidOnes) {
    // The cache is shared by the whole process, so it is emptied first to keep patterns from other
    // tests out of this one.
    Regex::clearCache();
    const auto first = Regex::cached("a+", Regex::caseInsensitive);
    const auto second = Regex::cached("a+", Regex::caseInsensitive);
    const auto otherOptions = Regex::cached("a+");
    ASSERT_TRUE(first && second && otherOptions);
    EXPECT_EQ(first->numberOfMatches("AaB a"), 2u);
    // Both counts are 2, but for different reasons: ignoring case finds "Aa" and "a", while
    // matching case finds "a" twice. The texts checked next are what prove that the options are
    // part of the cache key.
    EXPECT_EQ(otherOptions->numberOfMatches("AaB a"), 2u);
    EXPECT_EQ(otherOptions->matchedTexts("AaB a"), (std::vector<std::string>{"a", "a"}));
    Error error;
    EXPECT_FALSE(Regex::cached("(", 0, &error));
    Error again;
    // The second request for a known bad pattern must fill in the error again, not just return
    // nothing.
    EXPECT_FALSE(Regex::cached("(", 0, &again));
    EXPECT_EQ(again.code(), Regex::invalidPatternCode);
}

TEST(RegexTest, OneCompiledPatternMatchesOnManyThreads) {
    const auto regex = Regex::cached("\\b\\d{3}-\\d{4}\\b");
    ASSERT_TRUE(regex);
    std::string text;
    // Each piece holds exactly one number of the wanted form, from 555-1000 to 555-1199, so one
    // pass over the text finds 200 matches.
    for (int i = 0; i < 200; ++i) text += "call 555-" + std::to_string(1000 + i) + " now; ";
    std::vector<std::size_t> counts(4, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < counts.size(); ++t) {
        // The index is captured by value because the loop goes on changing it. Each thread adds
        // only to its own slot, so the counts need no lock, and the pattern is the only object
        // under test that they share.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) counts[t] += regex->numberOfMatches(text);
        });
    }
    // The threads refer to locals of this test, so they must be joined before the counts are read
    // or the function returns.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(counts, std::vector<std::size_t>(4, 20 * 200));
}

TEST(RegexTest, LongInputDoesNotExhaustTheStack) {
    // ICU backtracks on a heap stack of its own, which grows with the text: long loops still match.
    const std::string text(2'000'000, 'a');
    EXPECT_EQ(Regex::compile("a+")->numberOfMatches(text), 1u);
    EXPECT_EQ(Regex::compile("(a|b)*c")->numberOfMatches(text.substr(0, 500'000) + "c"), 1u);
    EXPECT_EQ(Regex::compile("(a|b)*c")->replacingMatches(text.substr(0, 500'000) + "c", "x"), "x");
}

TEST(RegexTest, RunawayPatternsStopAtTheLimitsWithAnError) {
    // Catastrophic backtracking: each start tries every way of splitting the run of "a"s.
    const auto runaway = Regex::compile("(a|aa)+$");
    ASSERT_TRUE(runaway);
    // The final "!" keeps $ from matching, so no split ever succeeds and each one is tried. The
    // number of splits grows like the Fibonacci numbers: five letters already have 8, and here
    // there are 40.
    const std::string text = std::string(40, 'a') + "!";
    // ICU matches on this thread: its time, not the machine's load, is what the limit bounds.
    const auto start = orvanta::testing::threadCpuTime();

    Error error;
    EXPECT_TRUE(runaway->matchedTexts(text, &error).empty());
    EXPECT_EQ(error.domain(), Regex::limitErrorDomain);
    EXPECT_EQ(error.code(), Regex::timeLimitCode);
    EXPECT_FALSE(error.localizedDescription().empty());
    // The error is reset before each call, so that a code left over from the previous search
    // cannot satisfy the next check.
    error = Error();
    EXPECT_TRUE(runaway->matches(text, &error).empty());
    EXPECT_EQ(error.code(), Regex::timeLimitCode);
    error = Error();
    EXPECT_FALSE(runaway->firstMatch(text, &error));
    EXPECT_EQ(error.code(), Regex::timeLimitCode);
    error = Error();
    EXPECT_EQ(runaway->numberOfMatches(text, &error), 0u);
    EXPECT_EQ(error.code(), Regex::timeLimitCode);
    error = Error();
    EXPECT_EQ(runaway->replacingMatches(text, "*", &error), text);  // nothing half replaced
    EXPECT_EQ(error.code(), Regex::timeLimitCode);
    // Without an out-parameter the caller still gets its answer in time.
    EXPECT_TRUE(runaway->matchedTexts(text).empty());
    // The bound covers all six searches above together, not each one alone.
    EXPECT_LT(orvanta::testing::threadCpuTime() - start, orvanta::testing::timeBound(std::chrono::seconds(5)));

    // A pattern that finds what it looks for in time says nothing.
    error = Error();
    // Without the "!" the first greedy attempt reaches the end of the text, so the same pattern
    // succeeds without backtracking.
    EXPECT_EQ(runaway->matchedTexts(std::string(40, 'a'), &error), std::vector<std::string>{std::string(40, 'a')});
    EXPECT_EQ(error.code(), 0);
}

TEST(RegexTest, TextsAboveTheInputCapAreNotSearched) {
    const auto regex = Regex::compile("b");
    ASSERT_TRUE(regex);
    std::string text(Regex::maxInputLength, 'a');
    // The only match sits in the last place, so finding it proves that a text exactly at the cap
    // is searched to its end.
    text.back() = 'b';
    Error error;
    EXPECT_EQ(regex->numberOfMatches(text, &error), 1u);  // at the cap: searched
    EXPECT_EQ(error.code(), 0);
    text += "b";
    // One unit over the cap gives 0 although the text now holds two matches. Only the error tells
    // this apart from a text without any.
    EXPECT_EQ(regex->numberOfMatches(text, &error), 0u);
    EXPECT_EQ(error.domain(), Regex::limitErrorDomain);
    EXPECT_EQ(error.code(), Regex::inputTooLongCode);
}

}  // namespace
