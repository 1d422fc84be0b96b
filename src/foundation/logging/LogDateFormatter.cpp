/*
 * Turns seconds since 1970 into whole milliseconds, splits them into a second and a remainder from
 * 0 to 999, and appends the remainder as three digits to the text of that second. localtime_r and
 * snprintf run only when the second differs from the one this thread formatted last. The cache is
 * thread_local, so it needs no lock.
 */
#include "foundation/logging/LogDateFormatter.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace orvanta {

namespace {
struct SecondCache {
    long long second = -1;
    char text[32] = {};
    int length = 0;
};
thread_local SecondCache cache;
}  // namespace

std::string LogDateFormatter::format(double secondsSince1970) {
    // Up to 1e15 seconds the product with 1000 stays near 1e18, which long long can hold; NaN,
    // infinities and larger values become 0.
    if (!std::isfinite(secondsSince1970) || std::fabs(secondsSince1970) > 1e15) secondsSince1970 = 0;
    // A tenth of a microsecond of slack keeps x.123 from printing as .122 through rounding.
    const auto totalMillis = static_cast<long long>(std::floor(secondsSince1970 * 1000.0 + 1e-4));
    long long second = totalMillis / 1000;
    int millis = static_cast<int>(totalMillis % 1000);
    // Division truncates toward zero, so -0.25 s gives second 0 and millis -250; borrowing one
    // second turns that into -1 and 750.
    if (millis < 0) {
        millis += 1000;
        second -= 1;
    }

    if (cache.second != second) {
        const std::time_t time = static_cast<std::time_t>(second);
        std::tm local{};
        localtime_r(&time, &local);
        cache.length = std::snprintf(cache.text, sizeof cache.text, "%04d-%02d-%02d %02d:%02d:%02d",
                                     local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                     local.tm_hour, local.tm_min, local.tm_sec);
        if (cache.length < 0) cache.length = 0;
        cache.second = second;
    }
    std::string result;
    result.reserve(static_cast<std::size_t>(cache.length) + 4);
    result.append(cache.text, static_cast<std::size_t>(cache.length));
    result.push_back('.');
    result.push_back(static_cast<char>('0' + millis / 100));
    result.push_back(static_cast<char>('0' + millis / 10 % 10));
    result.push_back(static_cast<char>('0' + millis % 10));
    return result;
}

}  // namespace orvanta
