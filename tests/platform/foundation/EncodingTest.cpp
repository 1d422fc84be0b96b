/*
 * Checks conversions between bytes and text: Base64, percent encoding, UUIDs and the scheme part
 * of an address. The tests share no state and mostly run tables of inputs through static calls.
 * Encoders are checked against fixed text and then decoded again, and input that cannot be decoded
 * or parsed must come back as nullopt.
 */
#include "platform/foundation/Base64.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/URLScheme.h"
#include "platform/foundation/UUID.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

using platform::foundation::Base64;
using platform::foundation::PercentEncoding;
using platform::foundation::URLScheme;
using platform::foundation::UUID;

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    // The last vector has a length because it starts with a zero byte. Its bits 00 FF FE split
    // into the values 0, 15, 63 and 62, which are "A", "P", "/" and "+", so it covers both symbols
    // of the standard alphabet.
    const std::vector<std::pair<std::string, std::string>> vectors = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {std::string("\0\xff\xfe", 3), "AP/+"},
    };
    for (const auto& [bytes, text] : vectors) {
        EXPECT_EQ(Base64::encode(bytes), text);
        EXPECT_EQ(Base64::decode(text), bytes) << text;
    }
    // Covers every byte value, zero and those above 127 included. 256 bytes leave one over after
    // 85 groups of three, so the text also ends in padding.
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    EXPECT_EQ(Base64::decode(Base64::encode(all)), all);
}

TEST(Base64, RejectsBadInput) {
    // "Zh==" and "Zm9=" have the right shape but carry bits that belong to no byte: "h" is 33,
    // binary 100001, and its low four bits should be zero as in "g", 32. Accepting them would let
    // two texts decode to the same bytes. The URL alphabet, missing or misplaced padding and
    // whitespace are refused too.
    for (const char* text : {"Zg", "Zg=", "Zm9", "Z===", "====", "Zg==Zg==", "Zm9v=", "Zm-v", "Zm_v", "Zm9\n",
                             "Zh==", "Zm9=", " Zm9v", "Zm 9v", "Zg=a"}) {
        EXPECT_EQ(Base64::decode(text), std::nullopt) << text;
    }
    // The second argument lets whitespace be skipped, even between padding signs, but other
    // foreign characters are still refused.
    EXPECT_EQ(Base64::decode("Zm9v\r\nYmFy", true), "foobar");
    EXPECT_EQ(Base64::decode(" Zg = = ", true), "f");
    EXPECT_EQ(Base64::decode("Zm9v*", true), std::nullopt);
}

TEST(PercentEncoding, EncodesEachComponentKindWithItsOwnAllowedCharacters) {
    using Allowed = PercentEncoding::Allowed;
    // Holds separators, a literal percent sign and a two-byte character, so each allowed set shows
    // what it keeps and what it escapes.
    const std::string text = "a b&c=d+e/f?g#h%i~j@k:l;m,n$o!p'q(r)s*t\xC3\xA9";
    struct Case {
        Allowed allowed;
        std::string expected;
    };
    // QueryValue escapes "&", "=" and "+" because they would split the value or be read as a
    // space, while Query keeps them as separators. PathSegment escapes "/" and Path keeps it.
    // FileName escapes even "~". Unreserved and UnreservedPathSegment agree on this text; they
    // differ only for text made of dots, tested below.
    const std::vector<Case> cases = {
        {Allowed::Unreserved, "a%20b%26c%3Dd%2Be%2Ff%3Fg%23h%25i~j%40k%3Al%3Bm%2Cn%24o%21p%27q%28r%29s%2At%C3%A9"},
        {Allowed::QueryValue, "a%20b%26c%3Dd%2Be/f?g%23h%25i~j@k:l;m,n$o!p'q(r)s*t%C3%A9"},
        {Allowed::Query, "a%20b&c=d+e/f?g%23h%25i~j@k:l;m,n$o!p'q(r)s*t%C3%A9"},
        {Allowed::PathSegment, "a%20b&c=d+e%2Ff%3Fg%23h%25i~j@k:l;m,n$o!p'q(r)s*t%C3%A9"},
        {Allowed::UnreservedPathSegment,
         "a%20b%26c%3Dd%2Be%2Ff%3Fg%23h%25i~j%40k%3Al%3Bm%2Cn%24o%21p%27q%28r%29s%2At%C3%A9"},
        {Allowed::Path, "a%20b&c=d+e/f%3Fg%23h%25i~j@k:l;m,n$o!p'q(r)s*t%C3%A9"},
        {Allowed::FileName, "a%20b%26c%3Dd%2Be%2Ff%3Fg%23h%25i%7Ej%40k%3Al%3Bm%2Cn%24o%21p%27q%28r%29s%2At%C3%A9"},
    };
    for (const auto& c : cases) {
        const auto encoded = PercentEncoding::encode(text, c.allowed);
        EXPECT_EQ(encoded, c.expected) << static_cast<int>(c.allowed);
        // Decoding takes no allowed set, so it must undo any of the encodings alike.
        EXPECT_EQ(PercentEncoding::decode(encoded), text);
    }
    // For file names only the leading dot is escaped, which is enough to keep the result from
    // being ".." or a hidden file.
    EXPECT_EQ(PercentEncoding::encode("..", Allowed::FileName), "%2E.");
    EXPECT_EQ(PercentEncoding::encode(".hidden", Allowed::FileName), "%2Ehidden");
    EXPECT_EQ(PercentEncoding::encode("", Allowed::QueryValue), "");
}

// A path segment of only dots would be taken for "." or ".." and removed with the segment before it.
TEST(PercentEncoding, APathSegmentOfOnlyDotsIsEncodedWhole) {
    using Allowed = PercentEncoding::Allowed;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {".", "%2E"}, {"..", "%2E%2E"}, {"...", "%2E%2E%2E"}, {"a..", "a.."}, {".a", ".a"}, {"", ""},
    };
    for (const Allowed allowed : {Allowed::PathSegment, Allowed::UnreservedPathSegment}) {
        for (const auto& [text, expected] : cases) {
            EXPECT_EQ(PercentEncoding::encode(text, allowed), expected) << static_cast<int>(allowed) << " " << text;
            EXPECT_EQ(PercentEncoding::decode(expected), text);
        }
    }
    // Elsewhere a dot is only a dot.
    EXPECT_EQ(PercentEncoding::encode("..", Allowed::Unreserved), "..");
    EXPECT_EQ(PercentEncoding::encode("..", Allowed::Path), "..");
}

TEST(PercentEncoding, DecodesValidEscapesAndRejectsTheRest) {
    // "+" stays a plus, since turning it into a space belongs to form data. Decoded bytes must
    // also be valid UTF-8: %F4%90%80%80 would be U+110000, just past the last code point U+10FFFF.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"a%20b", "a b"},
        {"%e2%82%ac", "\xE2\x82\xAC"},
        {"a+b", "a+b"},
        {"%00", std::string(1, '\0')},
        {"plain", "plain"},
        {"%", std::nullopt},
        {"%2", std::nullopt},
        {"%zz", std::nullopt},
        {"a%2", std::nullopt},
        {"%FF", std::nullopt},        // not UTF-8
        {"%C0%AF", std::nullopt},     // overlong "/"
        {"%ED%A0%80", std::nullopt},  // surrogate
        {"%F4%90%80%80", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(PercentEncoding::decode(text), expected) << text;
}

TEST(UUID, IsRandomVersion4UpperCaseAndParses) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const UUID uuid;
        const auto text = uuid.uuidString();
        // 32 hex digits and four hyphens. The size is asserted first because the checks below
        // index into the text.
        ASSERT_EQ(text.size(), 36u);
        EXPECT_EQ(text[8], '-');
        // Position 14 holds the version digit. Position 19 holds the variant, whose top two bits
        // are 10, leaving only 8, 9, A or B.
        EXPECT_EQ(text[14], '4');
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
        EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF-"), std::string::npos) << text;
        EXPECT_EQ(UUID::parse(text), uuid);
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 200u);

    // Lower case is accepted on input, but the text is always written in upper case.
    const auto parsed = UUID::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    // The moved hyphen and the braced form are both exactly 36 characters long, so a length check
    // alone would let them through; the position of each hyphen and digit has to be tested.
    for (const char* bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5", "E621E1F8-C36C-495A-93FC-0C247A3E6E5FF",
                            "E621E1F8_C36C-495A-93FC-0C247A3E6E5F", "G621E1F8-C36C-495A-93FC-0C247A3E6E5F", "E621E1F-8C36C-495A-93FC-0C247A3E6E5F",
                            "{E621E1F8-C36C-495A-93FC-0C247A3E6E}"}) {
        EXPECT_EQ(UUID::parse(bad), std::nullopt) << bad;
    }
}

TEST(URLScheme, IsTheLowerCasedNameBeforeTheFirstColonInAnyCase) {
    struct Case {
        std::string address;
        std::optional<std::string> scheme;
    };
    // The part before the colon must start with an ASCII letter and go on with letters, digits,
    // "+", "-" or "."; otherwise there is no scheme. This is why "/path:with/colon" has none
    // although it contains a colon.
    for (const auto& [address, scheme] : std::vector<Case>{
             {"mailto:a@b.c", "mailto"},
             {"MAILTO:a@b.c", "mailto"},
             {"Tel:+1555", "tel"},
             {"HTTPS://example.com", "https"},
             {"facetime-audio:+1555", "facetime-audio"},
             {"coap+tcp://h", "coap+tcp"},
             {"x.y-z:rest", "x.y-z"},
             {"a:", "a"},
             {":nothing", std::nullopt},
             {"1tel:+1555", std::nullopt},
             {"-tel:+1555", std::nullopt},
             {"te l:+1555", std::nullopt},
             {"t\xc3\xa9l:+1555", std::nullopt},
             {"no scheme", std::nullopt},
             {"/path:with/colon", std::nullopt},
             {"", std::nullopt},
         }) {
        EXPECT_EQ(URLScheme::of(address), scheme) << address;
    }
}

TEST(URLScheme, ComparesIgnoringCaseAndGivesWhatFollows) {
    struct Case {
        std::string address;
        std::string scheme;
        std::optional<std::string> remainder;
    };
    // "tel:" with nothing after it gives an empty remainder, which still counts as a match, while
    // nullopt means another scheme. The scheme must match whole, so neither "mailtox" nor "mail"
    // passes for "mailto".
    for (const auto& [address, scheme, remainder] : std::vector<Case>{
             {"tel:+1555", "tel", "+1555"},
             {"TEL:+1555", "tel", "+1555"},
             {"tEl:", "tel", ""},
             {"mailto:a@b.c", "mailto", "a@b.c"},
             {"MailTo:a@b.c", "mailto", "a@b.c"},
             {"mailtox:a@b.c", "mailto", std::nullopt},
             {"mail:a@b.c", "mailto", std::nullopt},
             {"tel", "tel", std::nullopt},
             {"https://x/tel:1", "tel", std::nullopt},
             {"sms:1", "tel", std::nullopt},
         }) {
        const auto found = URLScheme::remainder(address, scheme);
        // The result is copied into a std::string so that it can be compared with the optional in
        // the table.
        EXPECT_EQ(found ? std::optional<std::string>(std::string(*found)) : std::nullopt, remainder) << address;
        EXPECT_EQ(URLScheme::is(address, scheme), remainder.has_value()) << address;
    }
}
