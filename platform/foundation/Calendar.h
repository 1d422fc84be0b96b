#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/TimeZone.h"

#include <cstdint>
#include <optional>

namespace platform::foundation {

// Calendar arithmetic on dates in a time zone, with the locale's calendar
// system (Gregorian for most). Unset, the zone and the locale are the device's, read at use.
class Calendar {
public:
    struct Components {
        int year = 0;
        int month = 0;   // 1 to 12
        int day = 0;     // 1 to 31
        int hour = 0;
        int minute = 0;
        int second = 0;
    };

    Calendar() = default;
    explicit Calendar(std::optional<TimeZone> zone, std::optional<Locale> locale = std::nullopt)
        : timeZone_(std::move(zone)), locale_(std::move(locale)) {}

    // The device's calendar.
    static Calendar current() { return Calendar(); }

    TimeZone timeZone() const;
    Locale locale() const;

    // months calendar months later (earlier when negative); a day past the end of the target
    // month becomes its last day (31 January + 1 month = 28 or 29 February). Nothing when the
    // result lies outside the calendar's range.
    std::optional<Date> dateByAddingMonths(std::int64_t months, Date date) const;
    std::optional<Date> dateByAddingDays(std::int64_t days, Date date) const;
    // Midnight (or the first moment, where a zone skips midnight) of the date's day.
    Date startOfDay(Date date) const;
    bool isDateInSameDayAs(Date date, Date other) const;
    // Whole calendar days from the day of from to the day of to (negative when to is earlier).
    std::int64_t daysBetween(Date from, Date to) const;
    Components components(Date date) const;
    // Now, for these two, is Date::now() (the dispatch clock's).
    bool isDateInToday(Date date) const;
    bool isDateInTomorrow(Date date) const;

private:
    std::optional<TimeZone> timeZone_;
    std::optional<Locale> locale_;
};

}  // namespace platform::foundation
