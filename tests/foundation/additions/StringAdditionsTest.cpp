/*
 * Exercises the string helpers with fixed inputs and exact results: blank tests, searching,
 * cutting, replacing, path building, link finding and regex matching. Positions in indexOf,
 * lastIndexOf, subString and characterAt count user-perceived characters, while getMatches reports
 * UTF-16 ranges, so the two numberings must not be mixed. The link tests hold firstURL against the
 * platform's own detector. The regex tests run on a log-capturing fixture, because an invalid
 * pattern shows up as an empty result plus one TRACE line.
 */
#include "foundation/additions/StringAdditions.h"

#include "platform/foundation/LinkDetector.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orvanta {
namespace {

using platform::foundation::Regex;
using platform::foundation::TextRange;
using S = StringAdditions;

const std::string kGrinning = "\xF0\x9F\x98\x80";                              // one emoji, two UTF-16 units
const std::string kFamily = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA7";     // two emoji joined: one character
const std::string kCombined = "e\xCC\x81";                                      // e + combining acute

TEST(StringAdditionsTest, BlankTextTest) {
    struct Case {
        std::string text;
        bool blank;
    };
    // The results fit trimming spaces and tabs first and newlines second: " \n" ends up empty, but
    // "\n \n" keeps the space between its newlines and is not blank. A non-breaking space counts
    // as blank too.
    const Case cases[] = {
        {"", true},          {"   ", true},        {"\n\n", true},     {" \n", true},
        {"\t \t", true},     {"\n \n", false},     {"a", false},       {"  a  ", false},
        {"\xC2\xA0", true},  {kGrinning, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(S::containsWhitespacesOrNewlines(c.text), c.blank) << "[" << c.text << "]";
    }
}

TEST(StringAdditionsTest, PositionsCountUserPerceivedCharacters) {
    EXPECT_EQ(S::indexOf("abcb", "b"), 1);
    EXPECT_EQ(S::indexOf("abcb", "x"), -1);
    // An empty needle counts as not found, not as a match at 0.
    EXPECT_EQ(S::indexOf("abcb", ""), -1);
    EXPECT_EQ(S::indexOf(kGrinning + "b", "b"), 1);
    EXPECT_EQ(S::indexOf(kFamily + kCombined + "b", "b"), 2);
    EXPECT_EQ(S::indexOf("caf\xC3\xA9!", kCombined), 3);  // canonically equivalent
    // The third argument is where the search starts, yet the result still counts from the
    // beginning of the text: starting at 2 skips the b at 1 and gives 3.
    EXPECT_EQ(S::indexOf("abcb", "b", 2), 3);
    // The start counts characters as well. Taken as UTF-16 units, 2 would land on the first b and
    // the result would be 1.
    EXPECT_EQ(S::indexOf(kGrinning + "bb", "b", 2), 2);

    EXPECT_EQ(S::lastIndexOf("abcb", "b"), 3);
    EXPECT_EQ(S::lastIndexOf("a/b/c", "/"), 3);
    // Matches do not overlap and are taken from the front: "aaa" holds one "aa", at 0, and "aaaa"
    // holds two, at 0 and 2. A search from the back would give 1 for "aaa".
    EXPECT_EQ(S::lastIndexOf("aaa", "aa"), 0);
    EXPECT_EQ(S::lastIndexOf("aaaa", "aa"), 2);
    EXPECT_EQ(S::lastIndexOf("abc", "x"), -1);
    EXPECT_EQ(S::lastIndexOf(kGrinning + "/" + kFamily + "/x", "/"), 3);

    EXPECT_EQ(S::subString("abcdefg", 2, 3), "cde");
    EXPECT_EQ(S::subString("abcdefg", 0, 0), "");
    EXPECT_EQ(S::subString(kGrinning + kFamily + "xy", 1, 2), kFamily + "x");
    EXPECT_EQ(S::subString("abc", 2, 10), "c");  // clipped, never past the end
    EXPECT_EQ(S::characterAt("a" + kCombined + "c", 1), kCombined);
    // A position past the end gives an empty string instead of failing.
    EXPECT_EQ(S::characterAt("abc", 5), "");
}

TEST(StringAdditionsTest, ReplacementIsLiteral) {
    EXPECT_EQ(S::replace("a.b.c", ".", "-"), "a-b-c");
    // Neither argument is a pattern: "*" is searched as a plain character and "$1" is inserted as
    // it stands, not as a group reference.
    EXPECT_EQ(S::replace("a*b", "*", "$1"), "a$1b");
    EXPECT_EQ(S::replace("Aa", "a", "x"), "Ax");
    EXPECT_EQ(S::replaceWithString("mailto:a@b.com", "mailto:", ""), "a@b.com");
    // Only the spaces go; the tab and the newline stay.
    EXPECT_EQ(S::removeWhitespaces("a b\tc\n d"), "ab\tc\nd");
    // A newline is not whitespace here, so the trailing one stops the trim and the space and tab
    // before it survive.
    EXPECT_EQ(S::trimWhitespaces(" \t a b \t\n"), "a b \t\n");
    EXPECT_EQ(S::trimNewlines("\n\r a \n"), " a ");
}

TEST(StringAdditionsTest, PathsJoinWithSingleSeparators) {
    struct Case {
        std::string result;
        std::string expected;
    };
    // Joining collapses repeated slashes and drops a trailing one. An extension that contains a
    // slash is refused and the path comes back unchanged, as it does for an empty path or the
    // root. Deleting the last part of a lone relative name leaves an empty string, while the root
    // stays the root.
    const Case cases[] = {
        {S::stringByAppendingPathComponent("/tmp", "scratch.tiff"), "/tmp/scratch.tiff"},
        {S::stringByAppendingPathComponent("/tmp/", "scratch.tiff"), "/tmp/scratch.tiff"},
        {S::stringByAppendingPathComponent("/", "scratch"), "/scratch"},
        {S::stringByAppendingPathComponent("", "scratch"), "scratch"},
        {S::stringByAppendingPathComponent("a//b/", "/c/"), "a/b/c"},
        {S::stringByAppendingPathComponent("a", ""), "a"},
        {S::stringByAppendingPathExtension("a/photo", "jpg"), "a/photo.jpg"},
        {S::stringByAppendingPathExtension("/tmp/", "tiff"), "/tmp.tiff"},
        {S::stringByAppendingPathExtension("a.old", "tiff"), "a.old.tiff"},
        {S::stringByAppendingPathExtension("a", "b/c"), "a"},
        {S::stringByAppendingPathExtension("", "jpg"), ""},
        {S::stringByAppendingPathExtension("/", "jpg"), "/"},
        {S::lastPathComponent("/tmp/scratch.tiff"), "scratch.tiff"},
        {S::lastPathComponent("/tmp/"), "tmp"},
        {S::lastPathComponent("scratch///"), "scratch"},
        {S::lastPathComponent("/"), "/"},
        {S::lastPathComponent(""), ""},
        {S::deleteLastPathComponent("/tmp/scratch.tiff"), "/tmp"},
        {S::deleteLastPathComponent("/tmp/lock/"), "/tmp"},
        {S::deleteLastPathComponent("/tmp/"), "/"},
        {S::deleteLastPathComponent("/tmp"), "/"},
        {S::deleteLastPathComponent("/"), "/"},
        {S::deleteLastPathComponent("scratch.tiff"), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected);
}

TEST(StringAdditionsTest, FirstUrlSkipsMailLinksUnlessAsked) {
    // The mail address comes first, so with false the search has to pass over a match and go on to
    // the next one.
    const std::string text = "mail ann@example.com or see https://example.com/help";
    EXPECT_EQ(S::firstURL(text, false), "https://example.com/help");
    EXPECT_EQ(S::firstURL(text, true), "mailto:ann@example.com");
    EXPECT_EQ(S::firstURL("nothing to see", true), std::nullopt);
    EXPECT_EQ(S::firstURL("only ann@example.com", false), std::nullopt);
    EXPECT_EQ(S::firstURL("www.example.org/a", false), "http://www.example.org/a");
    // A link at the very end of a text with emoji is found whole.
    EXPECT_EQ(S::firstURL(kGrinning + kFamily + " look at example.com/path/page", false),
              "http://example.com/path/page");
}

// Texts with links of every shape, and texts whose dots and colons make none: the first link
// is the detector's own first link, whether or not the text is run through it.
TEST(StringAdditionsTest, FirstUrlIsTheDetectorsFirstLink) {
    const auto detector = platform::foundation::LinkDetector::make(platform::foundation::LinkDetector::link);
    ASSERT_TRUE(detector.has_value());
    const std::vector<std::string> texts = {
        "", "Thanks for waiting, here is the answer number 12.", "pi is 3.14 and e: 2.71", "The end. Next one.",
        "ftp://files/readme", "see Example.COM today", "http://localhost:8080/x", "write to ann@example.com",
        "visit b\u00fccher.de", "visit \u0431\u0430\u043d\u043a.\u0440\u0444 now", "a.b", "time 10:30.",
        "ends with www.example.org.", "mailto:ann@example.co.uk",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // Stays empty when no match carries a URL, which firstURL must then report as nullopt.
        // Mail links count here, hence the true passed below.
        std::optional<std::string> first;
        for (const auto& match : detector->matches(text)) {
            if (match.url()) {
                first = match.url();
                break;
            }
        }
        EXPECT_EQ(S::firstURL(text, true), first);
    }
}

using StringAdditionsLogTest = testing::LogCaptureTest;

TEST_F(StringAdditionsLogTest, MatchForRegexInTextIsCaseInsensitive) {
    EXPECT_EQ(S::matchForRegexInText("abcB", "B"), (std::vector<std::string>{"b", "B"}));
    EXPECT_EQ(S::matchForRegexInText(kGrinning + " Card 4111-1111 and 4222-2222", "\\d{4}-\\d{4}"),
              (std::vector<std::string>{"4111-1111", "4222-2222"}));
    EXPECT_EQ(S::matchForRegexInText("abc", "x"), std::nullopt);
    // A valid pattern without a match gives nullopt just as an invalid one does; only the log line
    // tells them apart.
    EXPECT_TRUE(takeLines().empty());

    EXPECT_EQ(S::matchForRegexInText("abc", "[abc"), std::nullopt);
    const auto lines = takeLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, LogLevel::TRACE);
    // Searching backwards from position 0 can match only at the start, so this checks the prefix.
    EXPECT_EQ(lines[0].second.rfind("invalid regex: ", 0), 0u) << lines[0].second;
    EXPECT_NE(lines[0].second.find("[abc"), std::string::npos);
}

TEST_F(StringAdditionsLogTest, GetMatchesGivesUtf16RangesOrNothingForAnInvalidPattern) {
    const auto matches = S::getMatches(kGrinning + "x X", "x", Regex::caseInsensitive);
    ASSERT_EQ(matches.size(), 2u);
    // The emoji fills UTF-16 units 0 and 1, so x is at 2, the space at 3 and X at 4.
    EXPECT_EQ(matches[0].range(), (TextRange{2, 1}));
    EXPECT_EQ(matches[1].range(), (TextRange{4, 1}));
    // Without the option the match is case-sensitive and only the lower-case x counts.
    EXPECT_EQ(S::getMatches("x X", "x", 0).size(), 1u);
    EXPECT_TRUE(takeLines().empty());

    EXPECT_TRUE(S::getMatches("abc", "(", 0).empty());
    const auto lines = takeLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, LogLevel::TRACE);
}

}  // namespace
}  // namespace orvanta
