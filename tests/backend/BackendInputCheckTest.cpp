/*
 * Fixes what the backend accepts as identifiers, as numbers in a query and as a complete set of
 * query parameters. Each refused input is run inside refusal, whose result is compared with the
 * expected status, 0 standing for accepted.
 */
#include "tools/backend/ApiError.h"
#include "tools/backend/InputCheck.h"
#include "tools/backend/QueryParameters.h"
#include "Refusal.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

using orvanta::backend::ApiError;
using orvanta::backend::InputCheck;
using orvanta::backend::QueryParameters;
using orvanta::testing::refusal;

namespace {

TEST(BackendInputCheckTest, IdentifiersMustBeShortPrintableUtf8) {
    struct Case {
        std::string value;
        bool accepted;
    };
    // The length limit lies between 256 and 257. The string with a NUL is given its length of 5,
    // since without it the constructor would stop at the NUL and test plain "nul".
    const Case cases[] = {
        {"consumer-1", true},
        {"Grüße aus Köln", true},
        {std::string(256, 'a'), true},
        {"", false},
        {std::string(257, 'a'), false},
        {"line\nbreak", false},
        {"tab\tin", false},
        {std::string("nul\0x", 5), false},
        {"\xc3\x28", false},          // broken sequence
        {"\xc0\xaf", false},          // overlong "/"
        {"\xed\xa0\x80", false},      // surrogate
        {"\xf4\x90\x80\x80", false},  // beyond U+10FFFF
    };
    for (const auto& c : cases) {
        const auto status = refusal([&] { InputCheck::identifier(c.value, "value"); });
        // The message gives the size, as some values hold control characters or invalid bytes.
        EXPECT_EQ(status, c.accepted ? 0 : 400) << "value of " << c.value.size() << " bytes";
    }
}

TEST(BackendInputCheckTest, NumbersInQueriesAreDecimal) {
    EXPECT_EQ(InputCheck::integerText("0", "n"), 0);
    EXPECT_EQ(InputCheck::integerText("-12", "n"), -12);
    // The largest 64-bit value passes; the list below holds the next one up, which must be refused
    // rather than wrap.
    EXPECT_EQ(InputCheck::integerText("9223372036854775807", "n"), INT64_MAX);
    // The fraction is dropped, not rounded: 1500.75 gives 1500.
    EXPECT_EQ(InputCheck::numberText("1500.75", "n"), 1500);
    EXPECT_EQ(InputCheck::numberText("1700000000000", "n"), 1700000000000);
    // A fraction needs digits on both sides of a single point, so "1.", ".5" and "1.2.3" all fail.
    for (const std::string bad : {"", "-", "+1", "1e3", "12a", " 1", "0x10", "9223372036854775808", "1.", ".5", "1.2.3"}) {
        EXPECT_TRUE(refusal([&] { InputCheck::numberText(bad, "n"); })) << bad;
    }
}

TEST(BackendInputCheckTest, QueryParametersAreTakenExactlyOnce) {
    std::multimap<std::string, std::string> params{{"reqId", "1"}, {"consumerId", "c-1"}, {"extra", "x"}};
    QueryParameters query(params);
    query.fixed("reqId", "1");
    EXPECT_EQ(query.identifier("consumerId"), "c-1");
    // Taking a parameter marks it as used; finish refuses whatever is left over.
    EXPECT_EQ(refusal([&] { query.finish(); }), 400);  // "extra" was not taken
    EXPECT_EQ(refusal([&] { query.text("missing"); }), 400);

    std::multimap<std::string, std::string> repeated{{"reqId", "1"}, {"reqId", "2"}};
    // Repeats are refused on construction, before anything is taken. The braces matter: with
    // parentheses this statement would declare a new variable called repeated.
    EXPECT_EQ(refusal([&] { QueryParameters{repeated}; }), 400);

    QueryParameters wrongFixed(std::multimap<std::string, std::string>{{"reqId", "2"}});
    // The parameter is present, but its value differs from the required one.
    EXPECT_EQ(refusal([&] { wrongFixed.fixed("reqId", "1"); }), 400);
}

}  // namespace
