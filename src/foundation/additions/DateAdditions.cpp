/*
 * Reads dates from JSON and text, sets up formatters, compares days, shifts dates by months and
 * words the time left until a date. Parsing goes through dateFormatter, which reads the language
 * and country settings afresh on each call. The day checks share one comparison of formatted text.
 * The shorter timeDelta passes localizedPiece to the longer one, which does the arithmetic and
 * takes all its wording from the function it is given.
 */
#include "foundation/additions/DateAdditions.h"

#include "foundation/constants/QVLanguage.h"
#include "foundation/settings/CoreSettings.h"
#include "foundation/localization/LanguagesManager.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/TimeZone.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <vector>

namespace orvanta {

namespace {

using platform::foundation::Calendar;
using platform::foundation::Locale;
using platform::foundation::Text;
using platform::foundation::TimeZone;

// The platform's far past (year 1) and far future (year 4001).
constexpr double kDistantPast = -62135769600.0;
constexpr double kDistantFuture = 64092211200.0;

// Whole numbers of days, hours and minutes beyond this do not fit the signed 64-bit counts.
constexpr double kLargestDayCount = 9.2e18;

// A number is passed on as the only argument of its format; without one, the key alone decides how
// the text is fetched.
std::string localizedPiece(QVLanguagesKeys key, std::optional<std::int64_t> number) {
    if (number) return LanguagesManager::localizedFormat(key, {FormatArgument(*number)});
    // "and" and the one-minute text are used as formats without arguments, the others as texts.
    if (key == QVLanguagesKeys::and_ || key == QVLanguagesKeys::oneMinute) {
        return LanguagesManager::localizedFormat(key, {});
    }
    return LanguagesManager::localizedStringForKey(key);
}

// Compares the printed dates, not the moments: with the time left out, two moments match when they
// fall on one date in the chosen zone. 23:59 and 00:01 two minutes later do not.
bool isSameMediumDate(DateAdditions::Date date, DateAdditions::Date reference,
                      const std::optional<std::string>& timeZoneName) {
    DateAdditions::DateFormatter formatter;
    formatter.setDateStyle(DateAdditions::Style::mediumStyle);
    formatter.setTimeStyle(DateAdditions::Style::none);
    // An unknown name leaves the device's zone, exactly as giving no name does.
    if (timeZoneName) formatter.setTimeZone(TimeZone::withIdentifier(*timeZoneName));
    return formatter.stringFromDate(reference) == formatter.stringFromDate(date);
}

}  // namespace

std::optional<DateAdditions::Date> DateAdditions::deserializeDate(const nlohmann::json& dictionary,
                                                                  std::string_view key) {
    if (!dictionary.is_object()) return std::nullopt;
    const auto found = dictionary.find(std::string(key));
    // A missing key, a null and a number written as a string all give nothing.
    if (found == dictionary.end() || !found->is_number()) return std::nullopt;
    // The stored number counts milliseconds and Date takes seconds: 1700000000500 becomes
    // 1700000000.5.
    return Date(found->get<double>() / 1000.0);
}

DateAdditions::DateFormatter DateAdditions::dateFormatter(const FormatterOptions& options) {
    DateFormatter formatter;
    // An option that is not given leaves the formatter's own setting alone.
    if (options.dateFormat) formatter.setDateFormat(*options.dateFormat);
    if (options.dateStyle) formatter.setDateStyle(*options.dateStyle);
    if (options.timeStyle) formatter.setTimeStyle(*options.timeStyle);

    const QVLanguage language = CoreSettings::shared().language;
    // The locale is replaced only when the language is not the device's, a country is set and the
    // platform knows the pair. A raw value "fr" with country "CA" asks for "fr_CA"; otherwise the
    // formatter keeps its locale.
    if (!isDeviceLanguage(language)) {
        if (const auto country = CoreSettings::shared().country) {
            const std::string identifier = std::string(rawValue(language)) + "_" + *country;
            if (Locale::isAvailableIdentifier(identifier)) formatter.setLocale(Locale(identifier));
        }
    }
    if (options.timezoneName) {
        if (auto zone = TimeZone::withIdentifier(*options.timezoneName)) formatter.setTimeZone(std::move(zone));
    }
    return formatter;
}

std::optional<DateAdditions::Date> DateAdditions::dateFromString(std::string_view dateString,
                                                                 const FormatterOptions& options) {
    return dateFormatter(options).dateFromString(dateString);
}

std::string DateAdditions::localizedStringOfDate(Date date, Style dateStyle, Style timeStyle) {
    return DateFormatter::localizedString(date, dateStyle, timeStyle);
}

bool DateAdditions::isToday(Date date, const std::optional<std::string>& timeZoneName) {
    return isSameMediumDate(date, Date::now(), timeZoneName);
}

bool DateAdditions::isTomorrow(Date date, const std::optional<std::string>& timeZoneName) {
    return isSameMediumDate(date, Date::now().addingTimeInterval(86400.0), timeZoneName);
}

DateAdditions::Date DateAdditions::addMonths(Date date, std::int64_t months) {
    // An infinite or NaN date has no months to count, so it comes back unchanged.
    if (!std::isfinite(date.timeIntervalSince1970())) return date;
    if (auto moved = Calendar::current().dateByAddingMonths(months, date)) return *moved;
    // When the calendar gives no date, the result is pinned to the far end in the direction of the
    // move.
    return Date(months < 0 ? kDistantPast : kDistantFuture);
}

std::optional<std::string> DateAdditions::timeDelta(Date date) {
    return timeDelta(date, localizedPiece);
}

// Gives nothing for a date that is past, not finite or too far ahead. The clock is read on each
// call, so the same date yields a different phrase later.
std::optional<std::string> DateAdditions::timeDelta(Date date, const PhraseText& text) {
    double seconds = date.timeIntervalSinceNow();
    if (!std::isfinite(seconds)) return std::nullopt;
    // Any moment less than a minute ahead counts as one minute.
    if (seconds > 0 && seconds < 60) seconds = 60;
    // Rounding to whole minutes comes before the split, so a unit never shows 60 minutes: 7199
    // seconds become 7200, which is 2 hours and 0 minutes. 89 seconds give 1 minute, 90 give 2.
    const double rounded = std::round(seconds / 60.0) * 60.0;
    // Without the lift to 60 above, a moment 20 seconds ahead would round to 0 and be dropped here
    // like a past one.
    if (rounded <= 0) return std::nullopt;
    // Must stay ahead of the casts: converting a double that does not fit the integer type is
    // undefined behaviour.
    if (rounded / 86400.0 >= kLargestDayCount) return std::nullopt;

    // Each unit keeps what the larger one leaves over. 93780 seconds are 1 day, 26.05 hours modulo
    // 24, so 2 hours, and 1563 minutes modulo 60, so 3 minutes.
    const auto days = static_cast<std::int64_t>(std::floor(rounded / 86400.0));
    const auto hours = static_cast<std::int64_t>(std::floor(std::fmod(rounded / 3600.0, 24.0)));
    const auto minutes = static_cast<std::int64_t>(std::floor(std::fmod(rounded / 60.0, 60.0)));

    std::vector<std::string> pieces;
    if (days == 1) {
        pieces.push_back(text(QVLanguagesKeys::day, std::nullopt));
    } else if (days > 1) {
        pieces.push_back(text(QVLanguagesKeys::numberOfDays, days));
    }
    if (hours == 1) {
        pieces.push_back(text(QVLanguagesKeys::oneHour, std::nullopt));
    } else if (hours > 1) {
        pieces.push_back(text(QVLanguagesKeys::numberOfHours, hours));
    }
    if (minutes != 0) {
        // The joining word appears only between a larger unit and minutes: 1 day 2 hours has none,
        // and 5 minutes alone has none.
        if (!pieces.empty()) pieces.push_back(text(QVLanguagesKeys::and_, std::nullopt));
        pieces.push_back(minutes == 1 ? text(QVLanguagesKeys::oneMinute, std::nullopt)
                                      : text(QVLanguagesKeys::numberOfMinutes, minutes));
    }
    if (pieces.empty()) return std::nullopt;

    // One space between pieces, whatever the pieces are (an empty text adds no space).
    std::string phrase;
    for (const std::string& piece : pieces) {
        if (piece.empty()) continue;
        if (!phrase.empty()) phrase += ' ';
        phrase += piece;
    }
    // Pieces may bring spaces of their own; only those at the two ends of the phrase are cut.
    return Text::trimming(phrase, Text::CharacterSet::whitespaces);
}

}  // namespace orvanta
