/*
 * Reads the current time from the dispatch clock and converts between seconds and whole
 * milliseconds.
 */
#include "platform/foundation/Date.h"

#include "platform/dispatch/Clock.h"

#include <cmath>
#include <limits>

namespace platform::foundation {

Date Date::now() { return Date(dispatch::Clock::current().now()); }

Date Date::fromMilliseconds(std::int64_t millisecondsSince1970) {
    return Date(static_cast<double>(millisecondsSince1970) / 1000.0);
}

std::int64_t Date::millisecondsSince1970() const {
    const double milliseconds = std::round(seconds_ * 1000.0);
    if (std::isnan(milliseconds)) return 0;
    // 2^63 as a double; every double below it converts without overflow.
    constexpr double limit = 9223372036854775808.0;
    // -2^63 is itself a valid int64 but 2^63 is not, hence >= here and < below. NaN has to be
    // caught first, since it fails both comparisons and casting it is undefined.
    if (milliseconds >= limit) return std::numeric_limits<std::int64_t>::max();
    if (milliseconds < -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(milliseconds);
}

double Date::timeIntervalSinceNow() const { return seconds_ - dispatch::Clock::current().now(); }

}  // namespace platform::foundation
