/*
 * Checks which parts of a text are found as links, mail addresses or phone numbers, and which URL
 * or number each one yields. detect() runs a detector and turns its results into pairs of matched
 * text and value, which the tests compare with whole expected lists, so an extra, missing or
 * misplaced match fails too. Ranges and errors are checked on the detector directly.
 */
#include "platform/foundation/LinkDetector.h"
#include "platform/foundation/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::foundation::Error;
using platform::foundation::LinkDetector;
using platform::foundation::Text;
using platform::foundation::TextCheckingResult;
using platform::foundation::TextRange;

namespace {

struct Found {
    std::string text;
    std::string value;  // URL or phone number
    bool operator==(const Found&) const = default;
};

// Lets GoogleTest print readable pairs on a failure. It must stay in the same namespace as Found,
// where argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& out, const Found& found) {
    return out << "{" << found.text << " -> " << found.value << "}";
}

// The types must be a mask that make() accepts, since its result is dereferenced without a check.
std::vector<Found> detect(const std::string& text, LinkDetector::Types types = LinkDetector::link | LinkDetector::phoneNumber) {
    std::vector<Found> found;
    for (const TextCheckingResult& result : LinkDetector::make(types)->matches(text)) {
        // The range counts UTF-16 units while the string holds UTF-8, so the text is cut by the
        // Text helper and not by std::string::substr. A missing value becomes "?", which shows up
        // as a mismatch.
        found.push_back({Text::substringWithRange(text, result.range()),
                         result.type() == TextCheckingResult::Type::phoneNumber ? result.phoneNumber().value_or("?")
                                                                                : result.url().value_or("?")});
    }
    return found;
}

TEST(LinkDetectorTest, FindsLinksWithAndWithoutScheme) {
    struct Case {
        std::string text;
        std::vector<Found> expected;
    };
    const std::vector<Case> cases = {
        {"see https://example.com/a?b=1#c now", {{"https://example.com/a?b=1#c", "https://example.com/a?b=1#c"}}},
        {"go to www.example.org.", {{"www.example.org", "http://www.example.org"}}},
        {"apple.com/store, then", {{"apple.com/store", "http://apple.com/store"}}},
        {"(see http://en.wikipedia.org/wiki/C_(language))",
         {{"http://en.wikipedia.org/wiki/C_(language)", "http://en.wikipedia.org/wiki/C_(language)"}}},
        {"ftp://files.example.net/x.zip!", {{"ftp://files.example.net/x.zip", "ftp://files.example.net/x.zip"}}},
        {"\"https://example.com/q\"", {{"https://example.com/q", "https://example.com/q"}}},
        {"host example.io:8080/path", {{"example.io:8080/path", "http://example.io:8080/path"}}},
        {"read notes.txt and version 1.2.3 or main.cpp", {}},
        {"no links here", {}},
        {"https://", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(detect(c.text, LinkDetector::link), c.expected);
    }
}

TEST(LinkDetectorTest, EmailAddressesBecomeMailtoLinks) {
    EXPECT_EQ(detect("write to ann.lee+x@mail.example.com today", LinkDetector::link),
              (std::vector<Found>{{"ann.lee+x@mail.example.com", "mailto:ann.lee+x@mail.example.com"}}));
    // An address that already has the mailto: prefix is one match, prefix included, and does not
    // get a second one.
    EXPECT_EQ(detect("mailto:bob@example.com", LinkDetector::link),
              (std::vector<Found>{{"mailto:bob@example.com", "mailto:bob@example.com"}}));
    // The domain of an address is not a link of its own.
    EXPECT_EQ(detect("a@b.com", LinkDetector::link).size(), 1u);
    // A host without a dot does not make an address.
    EXPECT_TRUE(detect("user@localhost", LinkDetector::link).empty());
}

TEST(LinkDetectorTest, RangesAreUtf16AndLinksNextToEmojiAreWhole) {
    const std::string text = "\xF0\x9F\x98\x80\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBF look https://example.com/x";
    const auto results = LinkDetector::make(LinkDetector::link)->matches(text);
    // Stops the test here if the count is wrong, because the next lines index the first result.
    ASSERT_EQ(results.size(), 1u);
    // Each of the three four-byte characters takes two UTF-16 units and " look " takes six, so the
    // link starts at 12; counted in bytes it would start at 18. Its length is 21.
    EXPECT_EQ(results[0].range(), (TextRange{12, 21}));
    EXPECT_EQ(results[0].url(), "https://example.com/x");
    // An emoji right after a link ends it.
    EXPECT_EQ(detect("example.com\xF0\x9F\x98\x80", LinkDetector::link),
              (std::vector<Found>{{"example.com", "http://example.com"}}));
}

TEST(LinkDetectorTest, NonAsciiHostsAndPathsGiveAsciiUrls) {
    // The host is turned into Punycode and the path into percent-encoded UTF-8, while the matched
    // text keeps its original letters. The literal is split before "cher" because "c" is a hex
    // digit and would be read as part of the escape.
    EXPECT_EQ(detect("http://b\xC3\xBC" "cher.example/\xC3\xA9t\xC3\xA9", LinkDetector::link),
              (std::vector<Found>{{"http://b\xC3\xBC" "cher.example/\xC3\xA9t\xC3\xA9",
                                   "http://xn--bcher-kva.example/%C3%A9t%C3%A9"}}));
}

TEST(LinkDetectorTest, FindsPhoneNumbersButNotDatesOrOtherNumbers) {
    struct Case {
        std::string text;
        std::vector<std::string> numbers;
    };
    // Spaces, dashes, dots and brackets may separate the digits, and a comma ends a number. Dates,
    // four dotted groups, decimals, runs that are too short or too long, and digits attached to a
    // letter are refused.
    const std::vector<Case> cases = {
        {"call +1 (555) 123-4567 now", {"+1 (555) 123-4567"}},
        {"call 555-123-4567.", {"555-123-4567"}},
        {"or 020 7946 0958, or 555.123.4567", {"020 7946 0958", "555.123.4567"}},
        {"+33612345678", {"+33612345678"}},
        {"on 2024-01-15 at 10:30", {}},
        {"server 192.168.100.200", {}},
        {"pi is 3.14159265", {}},
        {"code 12345 or 123", {}},
        {"id 1234567890123456789", {}},
        {"order A1234567", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> numbers;
        for (const Found& found : detect(c.text, LinkDetector::phoneNumber)) {
            // The number is reported as written, separators included, not reduced to its digits.
            EXPECT_EQ(found.text, found.value);
            numbers.push_back(found.value);
        }
        EXPECT_EQ(numbers, c.numbers);
    }
}

TEST(LinkDetectorTest, MixedKindsComeInTextOrderWithoutOverlap) {
    // The digits in the URL path must not come back as a phone number of their own.
    const auto found = detect("ring 555-123-4567 or see https://example.com/5551234567 or mail a@example.com");
    EXPECT_EQ(found, (std::vector<Found>{{"555-123-4567", "555-123-4567"},
                                         {"https://example.com/5551234567", "https://example.com/5551234567"},
                                         {"a@example.com", "mailto:a@example.com"}}));
    // Only the asked kinds.
    EXPECT_EQ(detect("555-123-4567 example.com", LinkDetector::link).size(), 1u);
}

TEST(LinkDetectorTest, UnknownKindsAreAnError) {
    Error error;
    EXPECT_FALSE(LinkDetector::make(0, &error));
    EXPECT_EQ(error.domain(), LinkDetector::errorDomain);
    // One unknown bit makes the whole request fail, even next to a valid kind; it is not silently
    // dropped.
    EXPECT_FALSE(LinkDetector::make(LinkDetector::link | (1ull << 3)));
    EXPECT_TRUE(LinkDetector::make(LinkDetector::phoneNumber));
}

}  // namespace
