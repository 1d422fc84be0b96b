/*
 * Turns dates into the localized texts of the conversation screens, through static functions that
 * keep no state of their own. A recent message gets a relative text; other dates go through a
 * formatter whose options come from one helper, where a configured pattern wins over the given
 * styles. The off-hours text first picks a sentence by day, then fills it with a time, or a date
 * and time, in the configured zone.
 */
#include "views/timestamps/UITimestampsFormatter.h"

#include "foundation/additions/DateAdditions.h"
#include "foundation/localization/LanguagesManager.h"
#include "foundation/settings/CoreSettings.h"
#include "views/settings/ScreenSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace orvanta {

namespace {

using Style = DateAdditions::Style;
using Options = DateAdditions::FormatterOptions;

// A set format pattern alone, else the given styles.
Options formatOrStyles(const std::optional<std::string>& format, Style dateStyle, Style timeStyle) {
    Options options;
    if (format) {
        // With a pattern the styles are not passed on, so whether a date or a time appears is up
        // to the pattern alone.
        options.dateFormat = *format;
    } else {
        options.dateStyle = dateStyle;
        options.timeStyle = timeStyle;
    }
    return options;
}

}  // namespace

std::string UITimestampsFormatter::getMessageBubbleTimestamp(Date from) {
    // The interval is negative for the past: -150 gives trunc(2.5), so 2 minutes, and -59 gives 0,
    // so "now". Exactly -3600 still reads as 60 minutes; beyond that the clock time takes over.
    const double interval = from.timeIntervalSinceNow();
    if (interval >= -3600.0) {
        // A date ahead of the clock (a skewed server or device) reads "now", never minutes
        // below zero.
        const double minutes = std::max(0.0, std::trunc(interval / -60.0));
        if (minutes == 0) return LanguagesManager::localizedStringForKey(QVLanguagesKeys::nowTimestamp);
        return LanguagesManager::localizedFormat(QVLanguagesKeys::minutesAgo, {static_cast<std::int64_t>(minutes)});
    }
    return DateAdditions::dateFormatter(formatOrStyles(ScreenSettings::shared().qvTimeFormat, Style::none,
                                                       Style::shortStyle))
        .stringFromDate(from);
}

std::string UITimestampsFormatter::getMessageBubbleTimestamp(const std::optional<Date>& from) {
    return from ? getMessageBubbleTimestamp(*from) : std::string();
}

std::string UITimestampsFormatter::getFormattedSectionTitle(const std::string& from) {
    // The text is read in the short style whatever qvDateFormat says, as that pattern shapes only
    // the title. An unreadable text becomes the present moment, which the next check turns into
    // "today".
    const Date date = DateAdditions::dateFromString(from, {.dateStyle = Style::shortStyle}).value_or(Date::now());
    if (DateAdditions::isToday(date)) return LanguagesManager::localizedStringForKey(QVLanguagesKeys::today);
    return DateAdditions::dateFormatter(formatOrStyles(ScreenSettings::shared().qvDateFormat, Style::shortStyle,
                                                       Style::none))
        .stringFromDate(date);
}

std::string UITimestampsFormatter::getOffhoursText(Date date) {
    std::string zone = ScreenSettings::shared().offHoursTimeZoneName;
    // A name such as "Europe / Paris" becomes "Europe/Paris". The same zone serves the day checks
    // and the formatting, so the day word and the clock time agree: 23:30 UTC is already tomorrow
    // in a zone two hours ahead.
    zone.erase(std::remove(zone.begin(), zone.end(), ' '), zone.end());
    if (DateAdditions::isToday(date, zone))
        return LanguagesManager::localizedFormat(QVLanguagesKeys::ttrOffHoursResponseMessageToday,
                                                 {formattedOffHoursTimeString(date, zone)});
    if (DateAdditions::isTomorrow(date, zone))
        return LanguagesManager::localizedFormat(QVLanguagesKeys::ttrOffHoursResponseMessageTomorrow,
                                                 {formattedOffHoursTimeString(date, zone)});
    return LanguagesManager::localizedFormat(QVLanguagesKeys::ttrOffHoursResponseMessageDate,
                                             {formattedOffHoursDateTimeString(date, zone)});
}

std::string UITimestampsFormatter::formattedOffHoursTimeString(Date date, const std::string& timezoneName) {
    auto options = formatOrStyles(ScreenSettings::shared().qvTimeFormat, Style::none, Style::shortStyle);
    options.timezoneName = timezoneName;
    return DateAdditions::dateFormatter(options).stringFromDate(date);
}

std::string UITimestampsFormatter::formattedOffHoursDateTimeString(Date date, const std::string& timezoneName) {
    // This pattern comes from CoreSettings, not ScreenSettings, and covers date and time together,
    // so qvTimeFormat has no effect here.
    auto options = formatOrStyles(CoreSettings::shared().qvDateTimeFormat, Style::longStyle, Style::shortStyle);
    options.timezoneName = timezoneName;
    return DateAdditions::dateFormatter(options).stringFromDate(date);
}

}  // namespace orvanta
