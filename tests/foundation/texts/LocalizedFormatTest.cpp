/*
 * Checks the formatter that puts arguments into translated texts. A text is accepted only if its
 * placeholders and the given arguments match in number and kind; otherwise the result is nullopt,
 * not a partly filled string. This strictness is what lets the lookup code fall back to another
 * text.
 */
#include "foundation/localization/LocalizedFormat.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orvanta {
namespace {

// In expected, nullopt means that the text was refused. An empty string is a valid result, as for
// the empty format.
struct FormatCase {
    std::string format;
    std::vector<FormatArgument> arguments;
    std::optional<std::string> expected;
};

TEST(LocalizedFormatTest, FillsTheAcceptedPlaceholders) {
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so a detour through floating point
    // would change its last digit. In "%%d" the two percent signs are consumed as a pair, which
    // leaves the d as plain text.
    const std::vector<FormatCase> cases = {
        {"plain text", {}, "plain text"},
        {"", {}, ""},
        {"Call %@", {"+1 555 0100"}, "Call +1 555 0100"},
        {"%d min ago", {5}, "5 min ago"},
        {"%ld days", {-3}, "-3 days"},
        {"%ld", {9007199254740993LL}, "9007199254740993"},
        {"%@ unread", {12}, "12 unread"},  // "%@" shows a number in decimal
        {"%2$@ then %1$@", {"first", "second"}, "second then first"},
        {"%1$@ and again %1$@", {"x"}, "x and again x"},
        {"%1$ld of %2$d", {1, 2}, "1 of 2"},
        {"100%% sure, %@", {"yes"}, "100% sure, yes"},
        {"%%d stays", {}, "%d stays"},
        {"%@", {"%@ %d %n %s"}, "%@ %d %n %s"},  // arguments are never read as formats
        {"caf\xC3\xA9 %@", {"\xF0\x9F\x98\x80"}, "caf\xC3\xA9 \xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LocalizedFormat::apply(c.format, c.arguments), c.expected) << c.format;
    }
}

TEST(LocalizedFormatTest, HostileTextsDoNotFit) {
    // 4294967297 is 2^32 + 1: cut to 32 bits it would become 1 and appear to fit the single
    // argument. Mixing numbered and plain placeholders is refused in either order, even where the
    // numbers of placeholders and arguments agree.
    const std::vector<FormatCase> cases = {
        {"%@ and %@", {"one"}, std::nullopt},               // too many placeholders
        {"%@", {}, std::nullopt},
        {"no placeholder", {"unused"}, std::nullopt},       // too few
        {"%2$@", {"a", "b"}, std::nullopt},                 // the first argument unused
        {"%d", {"text"}, std::nullopt},                     // mismatched kind
        {"%ld", {"12"}, std::nullopt},
        {"%s", {"text"}, std::nullopt},                     // printf conversions are not ours
        {"%n", {1}, std::nullopt},
        {"%x", {255}, std::nullopt},
        {"%lld", {1}, std::nullopt},
        {"%.*@", {1}, std::nullopt},
        {"%5d", {1}, std::nullopt},
        {"%-@", {"a"}, std::nullopt},
        {"%l", {1}, std::nullopt},
        {"trailing %", {}, std::nullopt},
        {"%0$@", {"a"}, std::nullopt},
        {"%3$@", {"a", "b"}, std::nullopt},                 // past the last argument
        {"%4294967297$@", {"a"}, std::nullopt},             // an index that would wrap
        {"%1$@ %@", {"a", "b"}, std::nullopt},              // positional and sequential mixed
        {"%@ %1$@", {"a"}, std::nullopt},
        {"%1$", {"a"}, std::nullopt},
        {"%1$s", {"a"}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LocalizedFormat::apply(c.format, c.arguments), c.expected) << c.format;
    }
}

TEST(LocalizedFormatTest, LongTextsAndManyPlaceholdersStayBounded) {
    std::string format;
    std::vector<FormatArgument> arguments;
    for (int i = 0; i < 500; ++i) {
        format += "%@,";
        arguments.emplace_back(i);
    }
    const auto filled = LocalizedFormat::apply(format, arguments);
    ASSERT_TRUE(filled.has_value());
    // The first three items take six characters and the last, "499,", takes four, so both ends
    // show that the order was kept.
    EXPECT_EQ(filled->substr(0, 6), "0,1,2,");
    EXPECT_EQ(filled->substr(filled->size() - 4), "499,");
    // Built in place: GCC 12 warns falsely about the bounds of a concatenation of this size.
    std::string manyPercents(100000, '%');
    manyPercents += '@';
    // The 100000 percent signs form 50000 escaped pairs, so the '@' after them is plain text. The
    // argument "x" is then unused and the format is refused.
    EXPECT_FALSE(LocalizedFormat::apply(manyPercents, {"x"}).has_value());
}

}  // namespace
}  // namespace orvanta
