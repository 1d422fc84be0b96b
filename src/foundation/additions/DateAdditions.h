#pragma once

#include "foundation/constants/QVLanguagesKeys.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/DateFormatter.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta {

// What the library adds to dates: wire timestamps, formatters that follow the language and
// country settings, day tests in a named zone, month arithmetic and the time-to-respond phrase.
//
// Formatters are cheap values over a per-thread cache of ICU formatters (keyed by pattern or
// styles, locale and zone), so asking for a new one per call costs nearly nothing while every
// call still reads the settings afresh.
class DateAdditions {
public:
    using Date = platform::foundation::Date;
    using DateFormatter = platform::foundation::DateFormatter;
    using Style = platform::foundation::DateFormatter::Style;

    DateAdditions() = delete;

    // The options of dateFormatter and dateFromString; each is applied only when given.
    struct FormatterOptions {
        std::optional<std::string> dateFormat;
        std::optional<Style> dateStyle;
        std::optional<Style> timeStyle;
        std::optional<std::string> timezoneName;
    };

    // The date a JSON number under key counts in milliseconds since 1970 (integer or fraction;
    // fractions of a millisecond survive). Anything else, a missing key or a non-object: nothing.
    static std::optional<Date> deserializeDate(const nlohmann::json& dictionary, std::string_view key);

    // A formatter with the given options; its locale is language_country of the settings when
    // the language is not the device's, a country is set and that identifier is an available
    // locale, else the device's; its zone the named one when the name is known, else the device's.
    static DateFormatter dateFormatter(const FormatterOptions& options = {});
    // dateString read with dateFormatter(options); nothing when it cannot be read.
    static std::optional<Date> dateFromString(std::string_view dateString, const FormatterOptions& options = {});
    // The device's locale and zone.
    static std::string localizedStringOfDate(Date date, Style dateStyle = Style::mediumStyle,
                                             Style timeStyle = Style::none);

    // Whether date falls on today's (tomorrow's) date as the medium date style writes it, in the
    // named zone when the name is known, else in the device's.
    static bool isToday(Date date, const std::optional<std::string>& timeZoneName = std::nullopt);
    static bool isTomorrow(Date date, const std::optional<std::string>& timeZoneName = std::nullopt);

    // months calendar months from date in the device's calendar (a shorter month clamps the
    // day). Beyond the calendar's range the result is the far past or far future.
    static Date addMonths(Date date, std::int64_t months);

    // The localized pieces of the time phrase: the text of a key, with the whole number filled
    // in when one is given.
    using PhraseText = std::function<std::string(QVLanguagesKeys key, std::optional<std::int64_t> number)>;

    // Time from now until date in whole minutes (at least one), as localized days, hours and
    // minutes joined by single spaces ("1 day 2 hours", "1 hour and 5 minutes"); nothing when
    // date is not later than now or lies beyond the range of the counts.
    static std::optional<std::string> timeDelta(Date date);
    static std::optional<std::string> timeDelta(Date date, const PhraseText& text);
};

}  // namespace orvanta
