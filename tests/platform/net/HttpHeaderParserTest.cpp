// The header lines a server sends: the fields kept, a new answer after a redirect, and how long
// an answer may be reused.
#include "platform/net/HttpHeaderParser.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace platform::net {
namespace {

// Feeds the lines in order into one response, so the effect of an earlier line is still there when
// a later one is read.
HttpResponse read(const std::vector<std::string>& lines) {
    HttpResponse response;
    for (const auto& line : lines) HttpHeaderParser::readLine(line, response);
    return response;
}

TEST(HttpHeaderParserTest, KeepsTheLastAnswersFieldsTrimmed) {
    // The second status line starts the answer over, which is why Location from the 302 is gone at
    // the end. "no colon" adds no field, while ":\n" does have a colon and is kept as an empty
    // name with an empty value.
    const auto response = read({"HTTP/1.1 302 Found\r\n", "Location: https://a/\r\n", "\r\n", "HTTP/1.1 200 OK\r\n",
                                "Content-Type: \t application/json\r\n", "X-Empty:\r\n", "no colon\r\n", ":\n"});
    const std::vector<std::pair<std::string, std::string>> expected{
        {"Content-Type", "application/json"}, {"X-Empty", ""}, {"", ""}};
    EXPECT_EQ(response.headers, expected);
    // The lookup ignores case: the field was stored as "Content-Type".
    EXPECT_EQ(response.header("content-type"), "application/json");
    EXPECT_EQ(response.header("Location"), std::nullopt);
}

TEST(HttpHeaderParserTest, CacheLifetimeComesFromMaxAgeWithinAYear) {
    // Either no-cache or no-store cancels max-age, whether it stands before or after it. Zero,
    // negative, NaN and missing numbers give no lifetime, and 1e300 is cut to 86400 * 365 =
    // 31536000 seconds.
    const struct {
        std::optional<std::string> control;
        std::optional<double> lifetime;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {"max-age=60", 60.0},
        {"Public, MAX-AGE=5", 5.0},
        {"max-age=60, no-cache", std::nullopt},
        {"no-store, max-age=60", std::nullopt},
        {"max-age=0", std::nullopt},
        {"max-age=-3", std::nullopt},
        {"max-age=nan", std::nullopt},
        {"max-age=", std::nullopt},
        {"max-age=1e300", 86400.0 * 365},
    };
    for (const auto& c : cases) {
        HttpResponse response;
        if (c.control) response.headers.emplace_back("Cache-Control", *c.control);
        EXPECT_EQ(HttpHeaderParser::cacheLifetime(response), c.lifetime) << c.control.value_or("(none)");
    }
}

}  // namespace
}  // namespace platform::net
