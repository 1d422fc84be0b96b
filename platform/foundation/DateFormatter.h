#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/TimeZone.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {

// Formats and parses dates with an ICU date pattern ("yyyy-MM-dd HH:mm") or
// with date and time styles, in a locale and a time zone. Unset, the locale and the zone are the
// device's, read when the formatter is used.
//
// A DateFormatter is a cheap value: the ICU formatter behind it comes from a per-thread cache
// keyed by pattern (or styles), locale, zone and leniency, so making one per call costs nothing
// worth counting, and a change of locale or zone picks another cached formatter at once.
class DateFormatter {
public:
    enum class Style { none, shortStyle, mediumStyle, longStyle, fullStyle };

    DateFormatter() = default;

    // The pattern: the one set, or the one the styles give in the formatter's locale. The last
    // of setDateFormat and setDateStyle / setTimeStyle decides, as on the platform.
    std::string dateFormat() const;
    void setDateFormat(std::string pattern);
    Style dateStyle() const { return dateStyle_; }
    void setDateStyle(Style style);
    Style timeStyle() const { return timeStyle_; }
    void setTimeStyle(Style style);

    Locale locale() const;
    void setLocale(std::optional<Locale> locale) { locale_ = std::move(locale); }
    TimeZone timeZone() const;
    void setTimeZone(std::optional<TimeZone> zone) { timeZone_ = std::move(zone); }
    // Parsing is strict unless set lenient.
    bool isLenient() const { return lenient_; }
    void setLenient(bool lenient) { lenient_ = lenient; }

    // "" when neither a pattern nor a style is set.
    std::string stringFromDate(Date date) const;
    // Nothing unless the whole text reads as a date.
    std::optional<Date> dateFromString(std::string_view text) const;

    // One-shot formatting with the device's locale and zone.
    static std::string localizedString(Date date, Style dateStyle, Style timeStyle);

    // ICU formatters made so far, on every thread (the cache's misses).
    static std::uint64_t formattersMade();
    // Drops this thread's cached formatters.
    static void clearCache();

private:
    std::optional<std::string> pattern_;
    bool usesStyles_ = false;
    Style dateStyle_ = Style::none;
    Style timeStyle_ = Style::none;
    std::optional<Locale> locale_;
    std::optional<TimeZone> timeZone_;
    bool lenient_ = false;
};

}  // namespace platform::foundation
