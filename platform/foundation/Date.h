#pragma once

#include <compare>
#include <cstdint>

namespace platform::foundation {

// A point in time: seconds since 1970-01-01T00:00:00Z, as a double.
class Date {
public:
    constexpr Date() = default;
    constexpr explicit Date(double secondsSince1970) : seconds_(secondsSince1970) {}

    // The current time of the installed dispatch Clock (a manual clock in tests).
    static Date now();
    static Date fromMilliseconds(std::int64_t millisecondsSince1970);

    constexpr double timeIntervalSince1970() const { return seconds_; }
    // Rounded to the nearest millisecond; saturates at the int64 range, NaN gives 0.
    std::int64_t millisecondsSince1970() const;

    constexpr double timeIntervalSince(Date other) const { return seconds_ - other.seconds_; }
    double timeIntervalSinceNow() const;
    constexpr Date addingTimeInterval(double seconds) const { return Date(seconds_ + seconds); }

    constexpr bool operator==(const Date&) const = default;
    constexpr auto operator<=>(const Date&) const = default;

private:
    double seconds_ = 0;
};

}  // namespace platform::foundation
