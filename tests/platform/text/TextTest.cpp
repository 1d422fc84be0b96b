/*
 * Tests text helpers that count in characters as a reader sees them, next to UTF-16 lengths and
 * ranges, plus case folding and case mapping. The shared samples each form one character out of
 * several code points or UTF-16 units, so a function that counted the wrong unit would give a
 * different number. Offsets and lengths outside the text are part of the contract and are clipped
 * or answered with an empty string or -1. Text goes in and out as UTF-8.
 */
#include "platform/foundation/CaseFolding.h"
#include "platform/foundation/Text.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <thread>
#include <vector>

using platform::foundation::CaseFolding;
using platform::foundation::Text;
using platform::foundation::TextRange;

namespace {

// Texts whose characters are more than one code point (or more than one UTF-16 unit).
const std::string kThumbsUpDark = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBF";                 // U+1F44D U+1F3FF
// Three emoji of two UTF-16 units each, with two joiners of one unit between them: 3 * 2 + 2 = 8
// units, but one character.
const std::string kFamily = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // ZWJ
// Two regional indicator code points, two UTF-16 units each, which together make one flag.
const std::string kFlagFrance = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
const std::string kEAcuteCombined = "e\xCC\x81";     // e + U+0301
const std::string kEAcutePrecomposed = "\xC3\xA9";   // U+00E9

TEST(TextTest, CountsUserPerceivedCharacters) {
    struct Case {
        std::string text;
        std::int64_t characters;
        std::int64_t utf16;
    };
    const std::vector<Case> cases = {
        {"", 0, 0},
        {"abc", 3, 3},
        {"a\r\nb", 3, 4},  // CR LF is one character
        {kThumbsUpDark, 1, 4},
        {kFamily, 1, 8},
        {kFlagFrance, 1, 4},
        {kEAcuteCombined + "x", 2, 3},
        {"\xE0\xA4\xA8\xE0\xA4\xBF", 1, 2},  // Devanagari NI: consonant + vowel sign
        {"\xED\x95\x9C", 1, 1},              // Hangul syllable
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Text::characterCount(c.text), c.characters);
        EXPECT_EQ(Text::utf16Length(c.text), c.utf16);
        // The list of characters must agree with the count, since both have to split the text at
        // the same boundaries.
        EXPECT_EQ(static_cast<std::int64_t>(Text::characters(c.text).size()), c.characters);
    }
}

TEST(TextTest, InvalidUtf8ReadsAsReplacementCharacters) {
    const std::string broken = std::string("a") + '\xFF' + "b" + '\xC3';
    // Each broken byte, including the lead byte cut off at the end, becomes one replacement
    // character: a, U+FFFD, b, U+FFFD.
    EXPECT_EQ(Text::characterCount(broken), 4);
    EXPECT_EQ(Text::utf8(Text::utf16(broken)), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

TEST(TextTest, SubstringsAndCharactersAtOffsetsCountWholeCharacters) {
    // Five characters at offsets 0 to 4: a, the emoji, b, the accented e and c. Offsets counted in
    // bytes or UTF-16 units would land inside the emoji.
    const std::string text = "a" + kThumbsUpDark + "b" + kEAcuteCombined + "c";
    EXPECT_EQ(Text::substring(text, 1, 2), kThumbsUpDark + "b");
    EXPECT_EQ(Text::substring(text, 3, 1), kEAcuteCombined);
    EXPECT_EQ(Text::characterAt(text, 1), kThumbsUpDark);
    EXPECT_EQ(Text::characterAt(text, 4), "c");
    EXPECT_EQ(Text::substring("abcdefg", 2, 3), "cde");
    EXPECT_EQ(Text::substring("abcdefg", 0, 0), "");
    // Requests beyond the text are clipped, never read past it.
    EXPECT_EQ(Text::substring("abc", 1, 99), "bc");
    // A negative start is not moved to 0. The span -5 to -4 lies wholly before the text and gives
    // nothing, while in the next check the span -1 to 0 still covers "a".
    EXPECT_EQ(Text::substring("abc", -5, 2), "");
    EXPECT_EQ(Text::substring("abc", -1, 2), "a");
    // Start plus length would overflow here, so the end cannot be found by simply adding the two.
    EXPECT_EQ(Text::substring("abc", 1, std::numeric_limits<std::int64_t>::max()), "bc");
    EXPECT_EQ(Text::substring("abc", std::numeric_limits<std::int64_t>::min(), 4), "");
    EXPECT_EQ(Text::substring("abc", 7, 2), "");
    EXPECT_EQ(Text::characterAt("abc", 3), "");
    EXPECT_EQ(Text::characterAt("abc", -1), "");
}

TEST(TextTest, IndexOfCountsCharactersAndMissesAreMinusOne) {
    EXPECT_EQ(Text::indexOf("abcb", "b"), 1);
    EXPECT_EQ(Text::indexOf("abcb", "x"), -1);
    // An empty search text counts as a miss, not as a match at 0.
    EXPECT_EQ(Text::indexOf("abcb", ""), -1);
    EXPECT_EQ(Text::indexOf("", "a"), -1);
    // The emoji takes four UTF-16 units but counts as one character, so the answer is 1.
    EXPECT_EQ(Text::indexOf(kThumbsUpDark + "b", "b"), 1);
    EXPECT_EQ(Text::indexOf(kFamily + kFlagFrance + "b", kFlagFrance), 1);
    // The last argument is where the search starts. It skips the match at 1, and the result is
    // still counted from the beginning of the text.
    EXPECT_EQ(Text::indexOf("abcb", "b", Text::Search::literal, 2), 3);
    EXPECT_EQ(Text::indexOf("abcb", "b", Text::Search::canonical, 2), 3);
    // A start at the end of the text or beyond it is a plain miss.
    EXPECT_EQ(Text::indexOf("abcb", "b", Text::Search::literal, 4), -1);
    EXPECT_EQ(Text::indexOf("abcb", "b", Text::Search::literal, 9), -1);
}

TEST(TextTest, CanonicalSearchMatchesEquivalentFormsAndWholeCharactersOnly) {
    // Precomposed and combined forms find each other.
    EXPECT_EQ(Text::indexOf("caf" + kEAcuteCombined, kEAcutePrecomposed), 3);
    // Four characters in either form, so the accented letter is at 3 whichever way it is written.
    EXPECT_EQ(Text::indexOf("caf" + kEAcutePrecomposed, kEAcuteCombined), 3);
    // A letter does not match a part of a character; literal search finds the code units.
    EXPECT_EQ(Text::indexOf(kEAcuteCombined + "e", "e"), 1);
    // Literal search stops at the bare "e" inside the first character and reports the character it
    // lies in, number 0.
    EXPECT_EQ(Text::indexOf(kEAcuteCombined + "e", "e", Text::Search::literal), 0);
    EXPECT_EQ(Text::indexOf("caf" + kEAcuteCombined, kEAcutePrecomposed, Text::Search::literal), -1);
    // Case matters.
    EXPECT_EQ(Text::indexOf("abc", "B"), -1);
}

TEST(TextTest, Utf16RangesOfCharacterSpans) {
    const std::string text = "a" + kThumbsUpDark + "bc";
    // In UTF-16 units "a" is at 0, the emoji at 1 to 4, "b" at 5 and "c" at 6. The third check
    // asks for ten characters from "c" and gets the one that is left.
    EXPECT_EQ(Text::utf16Range(text, 1, 1), (TextRange{1, 4}));
    EXPECT_EQ(Text::utf16Range(text, 2, 2), (TextRange{5, 2}));
    EXPECT_EQ(Text::utf16Range(text, 3, 10), (TextRange{6, 1}));
    EXPECT_EQ(Text::substringWithRange(text, TextRange{1, 4}), kThumbsUpDark);
    EXPECT_EQ(Text::substringWithRange(text, TextRange{6, 5}), "c");
    // A default range yields an empty string, as does the one below that starts past the end.
    EXPECT_EQ(Text::substringWithRange(text, TextRange{}), "");
    EXPECT_EQ(Text::substringWithRange(text, TextRange{40, 1}), "");
}

TEST(TextTest, ReplacesLiterallyEveryOccurrence) {
    EXPECT_EQ(Text::replacingOccurrences("a b c", " ", ""), "abc");
    // The search goes left to right and continues after each match, so the first two letters
    // become "b" and the single one left over stays.
    EXPECT_EQ(Text::replacingOccurrences("aaa", "aa", "b"), "ba");
    // An empty search text replaces nothing, so the text comes back unchanged.
    EXPECT_EQ(Text::replacingOccurrences("abc", "", "x"), "abc");
    // Backslashes and dollar signs are copied as they are, unlike in the templates of
    // Regex::replacingMatches.
    EXPECT_EQ(Text::replacingOccurrences("A.a.", ".", "\\1$0"), "A\\1$0a\\1$0");
}

TEST(TextTest, TrimsUnicodeWhitespaceAndNewlineSets) {
    using Set = Text::CharacterSet;
    const std::string nbsp = "\xC2\xA0";
    const std::string ideographicSpace = "\xE3\x80\x80";
    const std::string lineSeparator = "\xE2\x80\xA8";
    EXPECT_EQ(Text::trimming(" \t" + nbsp + "a b" + ideographicSpace + " ", Set::whitespaces), "a b");
    // Trimming stops at the first character outside the set. The newlines are outside it and so
    // shield the spaces behind them.
    EXPECT_EQ(Text::trimming("\n a \n", Set::whitespaces), "\n a \n");
    // Besides CR and LF, the newline set holds the line separator U+2028, vertical tab and form
    // feed. The plain spaces stay.
    EXPECT_EQ(Text::trimming("\r\n" + lineSeparator + " a \x0B\x0C", Set::newlines), " a ");
    EXPECT_EQ(Text::trimming("\n \n", Set::whitespaces), "\n \n");
    EXPECT_EQ(Text::trimming("\n \n", Set::newlines), " ");
    EXPECT_EQ(Text::trimming(" \n\t a\n ", Set::whitespacesAndNewlines), "a");
    EXPECT_EQ(Text::trimming("    ", Set::whitespaces), "");
    // A zero-width space is a format character, not white space.
    EXPECT_EQ(Text::trimming("\xE2\x80\x8B" "a", Set::whitespaces), "\xE2\x80\x8B" "a");
    // Broken bytes stop the trim instead of being dropped.
    EXPECT_EQ(Text::trimming(std::string(" \xFF "), Set::whitespaces), "\xFF");
}

TEST(TextTest, GraphemeOperationsAreSafeOnManyThreads) {
    std::vector<std::thread> threads;
    // Each thread counts failures in its own slot, and the slots are compared only after the join,
    // so no lock is needed.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&failures, t] {
            for (int i = 0; i < 500; ++i) {
                // Three characters: the x, the family and the accented e.
                if (Text::characterCount("x" + kFamily + kEAcuteCombined) != 3) ++failures[static_cast<std::size_t>(t)];
                if (Text::indexOf(kFamily + "b", "b") != 1) ++failures[static_cast<std::size_t>(t)];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

TEST(CaseFoldingTest, FoldsFullyAndComparesIgnoringCase) {
    // Sharp s folds to "ss", so texts of different length can be equal. Folding one character to
    // one character would miss this.
    EXPECT_TRUE(CaseFolding::equalsIgnoringCase("Stra\xC3\x9F" "e", "STRASSE"));
    EXPECT_TRUE(CaseFolding::equalsIgnoringCase("\xCF\x82", "\xCE\xA3"));  // final sigma and capital sigma
    EXPECT_TRUE(CaseFolding::equalsIgnoringCase("Account-42", "aCCOUNT-42"));
    EXPECT_FALSE(CaseFolding::equalsIgnoringCase("a", "b"));
    // By raw bytes "B" sorts before "a" and "C" before "b", so this check and the next would both
    // turn out the other way without folding.
    EXPECT_LT(CaseFolding::compareIgnoringCase("apple", "BANANA"), 0);
    EXPECT_GT(CaseFolding::compareIgnoringCase("Cherry", "banana"), 0);
    EXPECT_TRUE(CaseFolding::containsIgnoringCase("Hello WORLD", "o wor"));
    // An empty text is contained in any text here, whereas Text::indexOf reports it as a miss.
    EXPECT_TRUE(CaseFolding::containsIgnoringCase("x", ""));
    EXPECT_EQ(CaseFolding::fold("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");
}

TEST(CaseFoldingTest, CaseMappingFollowsTheLocale) {
    EXPECT_EQ(CaseFolding::uppercased("istanbul"), "ISTANBUL");
    // Only the Turkish rules give "i" a dotted capital. Without a locale it becomes a plain "I",
    // as above.
    EXPECT_EQ(CaseFolding::uppercased("istanbul", "tr"), "\xC4\xB0STANBUL");  // dotted capital I
    EXPECT_EQ(CaseFolding::lowercased("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");
    // Upper-casing can lengthen the text: one sharp s becomes two letters.
    EXPECT_EQ(CaseFolding::uppercased("stra\xC3\x9F" "e"), "STRASSE");
}

}  // namespace
