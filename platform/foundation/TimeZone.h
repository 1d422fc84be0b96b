#pragma once

#include "platform/foundation/Date.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {

// A time zone by its identifier ("Europe/Paris", "UTC", "GMT+02:00").
class TimeZone {
public:
    // The zone of that identifier; nothing for a name the zone database does not know.
    static std::optional<TimeZone> withIdentifier(std::string_view identifier);
    // The host's (or a test's) choice when set, else the system's zone (TZ, /etc/localtime).
    static TimeZone current();
    // Sets the device's zone; nothing, or an unknown name, goes back to the system's zone.
    static void setCurrent(std::optional<std::string> identifier);
    static TimeZone gmt();

    const std::string& identifier() const { return identifier_; }
    // Offset from GMT at that moment, daylight saving included.
    std::int64_t secondsFromGMT(Date date) const;

    friend bool operator==(const TimeZone& a, const TimeZone& b) { return a.identifier_ == b.identifier_; }

private:
    explicit TimeZone(std::string identifier) : identifier_(std::move(identifier)) {}

    std::string identifier_;
};

}  // namespace platform::foundation
