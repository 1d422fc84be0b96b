/*
 * Does calendar arithmetic by handing each date to an ICU calendar chosen by zone and locale.
 * Those ICU calendars are mutable objects cached per thread, so an operation first sets the time
 * it works on and then reads or moves fields. Seconds become ICU milliseconds on the way in and
 * are divided back on the way out. Non-finite dates, ICU failures and oversized amounts give a
 * fallback: nothing, the unchanged date, zero or empty components.
 */
#include "platform/foundation/Calendar.h"

#include "platform/foundation/IcuSupport.h"

#include <unicode/calendar.h>
#include <unicode/timezone.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>

namespace platform::foundation {

namespace {

constexpr std::size_t kCacheCapacity = 32;

// One ICU calendar per zone and locale per thread: they are costly to make and not thread-safe.
icu::Calendar* calendarFor(const TimeZone& zone, const Locale& locale) {
    thread_local std::unordered_map<std::string, std::unique_ptr<icu::Calendar>> cache;
    std::string key = zone.identifier() + '\x1f' + locale.identifier();
    if (auto found = cache.find(key); found != cache.end()) return found->second.get();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(
        icu::Calendar::createInstance(icu::TimeZone::createTimeZone(icu_support::unicode(zone.identifier())),
                                      icu_support::locale(locale.identifier()), status));
    if (U_FAILURE(status) || !calendar) return nullptr;
    calendar->setLenient(true);
    // Dropping everything at 32 entries bounds the cache without tracking use. It destroys the
    // calendars handed out earlier on this thread, so callers must not keep the pointer.
    if (cache.size() >= kCacheCapacity) cache.clear();
    return cache.emplace(std::move(key), std::move(calendar)).first->second.get();
}

UDate udate(Date date) {
    return date.timeIntervalSince1970() * 1000.0;
}

bool usable(Date date) {
    return std::isfinite(date.timeIntervalSince1970());
}

std::optional<Date> adding(icu::Calendar* calendar, UCalendarDateFields field, std::int64_t amount, Date date) {
    if (calendar == nullptr || !usable(date)) return std::nullopt;
    // ICU takes a 32-bit amount; without this check 4294967297 would be cast to 1.
    if (amount < std::numeric_limits<int32_t>::min() || amount > std::numeric_limits<int32_t>::max()) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(udate(date), status);
    calendar->add(field, static_cast<int32_t>(amount), status);
    const UDate moved = calendar->getTime(status);
    // ICU calls do nothing once status holds a failure, so one check covers all three.
    if (U_FAILURE(status)) return std::nullopt;
    return Date(moved / 1000.0);
}

}  // namespace

TimeZone Calendar::timeZone() const {
    return timeZone_ ? *timeZone_ : TimeZone::current();
}

Locale Calendar::locale() const {
    return locale_ ? *locale_ : Locale::current();
}

std::optional<Date> Calendar::dateByAddingMonths(std::int64_t months, Date date) const {
    return adding(calendarFor(timeZone(), locale()), UCAL_MONTH, months, date);
}

// Steps by calendar days, not 24-hour blocks: the local time of day is kept across a daylight
// saving change.
std::optional<Date> Calendar::dateByAddingDays(std::int64_t days, Date date) const {
    return adding(calendarFor(timeZone(), locale()), UCAL_DATE, days, date);
}

Date Calendar::startOfDay(Date date) const {
    icu::Calendar* calendar = calendarFor(timeZone(), locale());
    if (calendar == nullptr || !usable(date)) return date;
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(udate(date), status);
    // set() only records the field values; getTime() then computes the new instant from them.
    calendar->set(UCAL_HOUR_OF_DAY, 0);
    calendar->set(UCAL_MINUTE, 0);
    calendar->set(UCAL_SECOND, 0);
    calendar->set(UCAL_MILLISECOND, 0);
    const UDate start = calendar->getTime(status);
    return U_SUCCESS(status) ? Date(start / 1000.0) : date;
}

bool Calendar::isDateInSameDayAs(Date date, Date other) const {
    const Components a = components(date);
    const Components b = components(other);
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

// Both dates are first moved to the start of their day, so 23:00 to 01:00 the next day counts as 1
// although only two hours passed.
std::int64_t Calendar::daysBetween(Date from, Date to) const {
    icu::Calendar* calendar = calendarFor(timeZone(), locale());
    if (calendar == nullptr || !usable(from) || !usable(to)) return 0;
    const Date start = startOfDay(from);
    const Date end = startOfDay(to);
    UErrorCode status = U_ZERO_ERROR;
    // startOfDay() works on this same cached calendar and leaves it at another time, so the time
    // is set after both calls.
    calendar->setTime(udate(start), status);
    const int32_t days = calendar->fieldDifference(udate(end), UCAL_DATE, status);
    return U_SUCCESS(status) ? days : 0;
}

Calendar::Components Calendar::components(Date date) const {
    Components parts;
    icu::Calendar* calendar = calendarFor(timeZone(), locale());
    if (calendar == nullptr || !usable(date)) return parts;
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(udate(date), status);
    // The extended year counts straight through eras (1 BC is 0 in the Gregorian calendar), so one
    // number is enough to tell years apart.
    parts.year = calendar->get(UCAL_EXTENDED_YEAR, status);
    // ICU months start at 0, so January becomes 1.
    parts.month = calendar->get(UCAL_MONTH, status) + 1;
    parts.day = calendar->get(UCAL_DATE, status);
    parts.hour = calendar->get(UCAL_HOUR_OF_DAY, status);
    parts.minute = calendar->get(UCAL_MINUTE, status);
    parts.second = calendar->get(UCAL_SECOND, status);
    return U_SUCCESS(status) ? parts : Components{};
}

bool Calendar::isDateInToday(Date date) const {
    return isDateInSameDayAs(date, Date::now());
}

bool Calendar::isDateInTomorrow(Date date) const {
    const auto tomorrow = dateByAddingDays(1, Date::now());
    return tomorrow && isDateInSameDayAs(date, *tomorrow);
}

}  // namespace platform::foundation
