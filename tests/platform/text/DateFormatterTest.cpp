/*
 * Checks date formatting and parsing, time zone lookup and calendar arithmetic against fixed
 * moments. The fixture pins the device zone and locale, because formatters and calendars without
 * their own settings follow them. Two helpers carry most of the tests: pattern() builds a
 * formatter, and at() parses a wall-clock text through it into a Date. The calendar tests take
 * their inputs and expected values from at(), so a parsing fault shows up there as well.
 */
#include "platform/foundation/Calendar.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/TimeZone.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using platform::foundation::Calendar;
using platform::foundation::Date;
using platform::foundation::DateFormatter;
using platform::foundation::Locale;
using platform::foundation::TimeZone;
using Style = platform::foundation::DateFormatter::Style;

namespace {

// The same moment reads 13:00 in Paris, 21:00 in Tokyo and 07:00 in New York, which gives the
// expected hours in the tests below.
constexpr double kJan31Noon = 1706702400.0;  // 2024-01-31 12:00:00 UTC

// The device is in Paris with a US locale unless a test says otherwise.
class DateFormatterTest : public orvanta::testing::ManualClockTest {
protected:
    // The zone and locale are set through static calls and so are shared by the whole process;
    // TearDown() has to undo them.
    void SetUp() override {
        ManualClockTest::SetUp();
        TimeZone::setCurrent("Europe/Paris");
        Locale::setCurrentIdentifier("en_US");
    }
    void TearDown() override {
        // An empty value drops the override. Left in place, it would carry over into later tests
        // in the same process.
        TimeZone::setCurrent(std::nullopt);
        Locale::setCurrentIdentifier(std::nullopt);
        ManualClockTest::TearDown();
    }

    // Without a zone the formatter keeps following the device zone, even when that changes after
    // the formatter was made.
    static DateFormatter pattern(const std::string& format, const char* zone = nullptr) {
        DateFormatter formatter;
        formatter.setDateFormat(format);
        if (zone) formatter.setTimeZone(TimeZone::withIdentifier(zone));
        return formatter;
    }

    // A text that fails to parse is reported with its content, then replaced by a default Date so
    // the test can go on; a later comparison may then fail too.
    static Date at(const std::string& text, const char* zone) {
        auto date = pattern("yyyy-MM-dd HH:mm:ss", zone).dateFromString(text);
        EXPECT_TRUE(date) << text;
        return date.value_or(Date());
    }
};

TEST_F(DateFormatterTest, FormatsPatternsInTheZoneAndLocale) {
    const Date date(kJan31Noon);
    EXPECT_EQ(pattern("yyyy-MM-dd HH:mm", "UTC").stringFromDate(date), "2024-01-31 12:00");
    EXPECT_EQ(pattern("yyyy-MM-dd HH:mm").stringFromDate(date), "2024-01-31 13:00");  // device zone: Paris
    EXPECT_EQ(pattern("yyyy-MM-dd HH:mm", "Asia/Tokyo").stringFromDate(date), "2024-01-31 21:00");
    // A quarter of a second has an exact binary form, so the milliseconds come out as 250 with no
    // rounding.
    EXPECT_EQ(pattern("yyyy-MM-dd HH:mm:ss.SSS", "UTC").stringFromDate(Date(kJan31Noon + 0.25)),
              "2024-01-31 12:00:00.250");
    // The weekday and month names come from the formatter's own locale, not from the en_US device
    // locale.
    DateFormatter french = pattern("EEEE d MMMM", "UTC");
    french.setLocale(Locale("fr_FR"));
    EXPECT_EQ(french.stringFromDate(date), "mercredi 31 janvier");
}

TEST_F(DateFormatterTest, StylesFollowTheLocale) {
    DateFormatter formatter;
    formatter.setTimeZone(TimeZone::withIdentifier("UTC"));
    formatter.setDateStyle(Style::shortStyle);
    EXPECT_EQ(formatter.stringFromDate(Date(kJan31Noon)), "1/31/24");
    // dateFormat() also reports the pattern that a style resolves to in the current locale.
    EXPECT_EQ(formatter.dateFormat(), "M/d/yy");
    formatter.setDateStyle(Style::mediumStyle);
    EXPECT_EQ(formatter.stringFromDate(Date(kJan31Noon)), "Jan 31, 2024");
    formatter.setDateStyle(Style::longStyle);
    EXPECT_EQ(formatter.stringFromDate(Date(kJan31Noon)), "January 31, 2024");
    formatter.setLocale(Locale("de_DE"));
    formatter.setDateStyle(Style::mediumStyle);
    EXPECT_EQ(formatter.stringFromDate(Date(kJan31Noon)), "31.01.2024");

    DateFormatter time;
    time.setTimeZone(TimeZone::withIdentifier("UTC"));
    time.setTimeStyle(Style::shortStyle);
    // Only the digits are checked, so the test does not depend on how the locale writes the rest
    // of the time. No date style was set, hence no year in the next check.
    EXPECT_NE(time.stringFromDate(Date(kJan31Noon)).find("12:00"), std::string::npos);
    EXPECT_EQ(time.stringFromDate(Date(kJan31Noon)).find("2024"), std::string::npos);
}

TEST_F(DateFormatterTest, TheLastOfFormatAndStylesDecides) {
    DateFormatter formatter;
    formatter.setTimeZone(TimeZone::withIdentifier("UTC"));
    formatter.setDateFormat("yyyy");
    formatter.setDateStyle(Style::shortStyle);
    EXPECT_EQ(formatter.stringFromDate(Date(kJan31Noon)), "1/31/24");
    // Setting the format again overrides the style in turn, which shows that the order of calls
    // counts and not the kind of setting.
    formatter.setDateFormat("yyyy");
    EXPECT_EQ(formatter.stringFromDate(Date(kJan31Noon)), "2024");
    // Nothing to format with gives the empty text.
    EXPECT_EQ(DateFormatter().stringFromDate(Date(kJan31Noon)), "");
    DateFormatter none;
    none.setDateStyle(Style::none);
    EXPECT_EQ(none.stringFromDate(Date(kJan31Noon)), "");
}

TEST_F(DateFormatterTest, ParsesWholeTextsStrictly) {
    // 13:00 in Paris and 12:00 in UTC must parse to the same moment, as Paris is one hour ahead in
    // January.
    EXPECT_EQ(at("2024-01-31 13:00:00", "Europe/Paris"), Date(kJan31Noon));
    EXPECT_EQ(at("2024-01-31 12:00:00", "UTC"), Date(kJan31Noon));
    const DateFormatter formatter = pattern("yyyy-MM-dd HH:mm", "UTC");
    // A matching start is not enough: text left over after the pattern makes the whole parse fail.
    EXPECT_FALSE(formatter.dateFromString("2024-01-31 12:00 and more"));
    EXPECT_FALSE(formatter.dateFromString("2024-13-45 10:00"));
    EXPECT_FALSE(formatter.dateFromString("yesterday"));
    EXPECT_FALSE(formatter.dateFromString(""));
    EXPECT_FALSE(DateFormatter().dateFromString("2024"));
    DateFormatter lenient = formatter;
    lenient.setLenient(true);
    // Leniency accepts month 13 and day 45. Only the presence of a date is checked, not the day it
    // lands on.
    EXPECT_TRUE(lenient.dateFromString("2024-13-45 10:00"));
}

TEST_F(DateFormatterTest, DeviceLocaleAndZoneChangesTakeEffectAtOnce) {
    // One formatter is used before and after the change, so a locale or zone remembered from its
    // first use would fail here.
    DateFormatter formatter;
    formatter.setDateStyle(Style::longStyle);
    EXPECT_EQ(formatter.stringFromDate(Date(kJan31Noon)), "January 31, 2024");
    Locale::setCurrentIdentifier("fr_FR");
    EXPECT_EQ(formatter.stringFromDate(Date(kJan31Noon)), "31 janvier 2024");
    EXPECT_EQ(DateFormatter::localizedString(Date(kJan31Noon), Style::longStyle, Style::none), "31 janvier 2024");

    const DateFormatter hours = pattern("HH");
    EXPECT_EQ(hours.stringFromDate(Date(kJan31Noon)), "13");
    // New York is five hours behind UTC in January, so 12:00 UTC becomes 07.
    TimeZone::setCurrent("America/New_York");
    EXPECT_EQ(hours.stringFromDate(Date(kJan31Noon)), "07");
}

TEST_F(DateFormatterTest, FormattersAreCachedPerPatternLocaleAndZone) {
    const DateFormatter paris = pattern("HH:mm", "Europe/Paris");
    const DateFormatter tokyo = pattern("HH:mm", "Asia/Tokyo");
    (void)paris.stringFromDate(Date(kJan31Noon));
    (void)tokyo.stringFromDate(Date(kJan31Noon));
    // The count is static and may include formatters made by earlier tests, so only differences
    // are compared. The two calls above fill the cache first.
    const auto made = DateFormatter::formattersMade();
    for (int i = 0; i < 100; ++i) {
        // Builds a new DateFormatter on each pass, which must still find the cached entry. The
        // times run from 13:00 to 14:39, five characters each.
        EXPECT_EQ(pattern("HH:mm", "Europe/Paris").stringFromDate(Date(kJan31Noon + i * 60)).size(), 5u);
        (void)tokyo.stringFromDate(Date(kJan31Noon));
    }
    EXPECT_EQ(DateFormatter::formattersMade(), made);
    DateFormatter german = paris;
    german.setLocale(Locale("de_DE"));
    (void)german.stringFromDate(Date(kJan31Noon));
    // Changing the locale alone needs one new entry. This holds as long as no earlier test in the
    // process has used "HH:mm" with de_DE and Paris.
    EXPECT_EQ(DateFormatter::formattersMade(), made + 1);
}

TEST_F(DateFormatterTest, TimeZonesByIdentifier) {
    EXPECT_TRUE(TimeZone::withIdentifier("America/Sao_Paulo"));
    EXPECT_TRUE(TimeZone::withIdentifier("UTC"));
    EXPECT_FALSE(TimeZone::withIdentifier("Mars/Olympus_Mons"));
    EXPECT_FALSE(TimeZone::withIdentifier(""));
    EXPECT_FALSE(TimeZone::withIdentifier("Europe/ Paris"));
    EXPECT_EQ(TimeZone::current().identifier(), "Europe/Paris");
    EXPECT_EQ(TimeZone::withIdentifier("Europe/Paris")->secondsFromGMT(Date(kJan31Noon)), 3600);
    // 150 days later is 29 June, when summer time puts Paris two hours ahead instead of one.
    EXPECT_EQ(TimeZone::withIdentifier("Europe/Paris")->secondsFromGMT(Date(kJan31Noon + 150 * 86400.0)), 7200);
    // An unknown name leaves the device on the system's zone.
    TimeZone::setCurrent("Nowhere/Land");
    EXPECT_NE(TimeZone::current().identifier(), "Nowhere/Land");
}

TEST_F(DateFormatterTest, AddingMonthsClampsToTheEndOfShorterMonths) {
    const Calendar utc(TimeZone::withIdentifier("UTC"));
    struct Case {
        const char* from;
        std::int64_t months;
        const char* to;
    };
    // The day is cut to the length of the target month, so 31 January plus 13 months is 28
    // February 2025, while February 2024 has 29 days. Negative counts go back across the year: May
    // minus 6 is November 2023.
    const Case cases[] = {
        {"2024-01-31 10:00:00", 1, "2024-02-29 10:00:00"},
        {"2023-01-31 10:00:00", 1, "2023-02-28 10:00:00"},
        {"2024-01-31 10:00:00", 13, "2025-02-28 10:00:00"},
        {"2024-03-31 10:00:00", -1, "2024-02-29 10:00:00"},
        {"2024-05-15 10:00:00", -6, "2023-11-15 10:00:00"},
        {"2024-05-15 10:00:00", 0, "2024-05-15 10:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        EXPECT_EQ(utc.dateByAddingMonths(c.months, at(c.from, "UTC")), at(c.to, "UTC"));
    }
    // Wall-clock time survives a daylight-saving change of the calendar's zone.
    const Calendar paris(TimeZone::withIdentifier("Europe/Paris"));
    // Paris moves its clocks forward on 31 March 2024, so these dates are 743 hours apart. Adding
    // 31 days of 86400 seconds would give 13:00.
    EXPECT_EQ(paris.dateByAddingMonths(1, at("2024-03-15 12:00:00", "Europe/Paris")),
              at("2024-04-15 12:00:00", "Europe/Paris"));
    // Out of range: nothing rather than a wrapped date.
    EXPECT_FALSE(utc.dateByAddingMonths(std::numeric_limits<std::int64_t>::max(), Date(kJan31Noon)));
    EXPECT_FALSE(utc.dateByAddingMonths(1, Date(std::numeric_limits<double>::infinity())));
}

TEST_F(DateFormatterTest, DaysInAZone) {
    const Calendar tokyo(TimeZone::withIdentifier("Asia/Tokyo"));
    // The moment is 21:00 in Tokyo, so its day began at 15:00 UTC on 30 January.
    EXPECT_EQ(tokyo.startOfDay(Date(kJan31Noon)), at("2024-01-31 00:00:00", "Asia/Tokyo"));
    const Calendar utc(TimeZone::withIdentifier("UTC"));
    const Calendar paris(TimeZone::withIdentifier("Europe/Paris"));
    const Date lateUtc = at("2024-01-31 23:30:00", "UTC");
    const Date earlyUtc = at("2024-02-01 00:30:00", "UTC");
    EXPECT_FALSE(utc.isDateInSameDayAs(lateUtc, earlyUtc));
    // In Paris the two moments are 00:30 and 01:30, both on 1 February.
    EXPECT_TRUE(paris.isDateInSameDayAs(lateUtc, earlyUtc));
    // Counts midnights, not spans of 24 hours: only 60 hours pass here because of the clock
    // change, yet three midnights lie between.
    EXPECT_EQ(paris.daysBetween(at("2024-03-30 12:00:00", "Europe/Paris"), at("2024-04-02 01:00:00", "Europe/Paris")),
              3);
    // Going back, 94 hours are nearly four days, but the dates are still three apart.
    EXPECT_EQ(paris.daysBetween(at("2024-04-02 23:00:00", "Europe/Paris"), at("2024-03-30 00:00:00", "Europe/Paris")),
              -3);
    const auto parts = paris.components(lateUtc);
    EXPECT_EQ(parts.year, 2024);
    EXPECT_EQ(parts.month, 2);
    EXPECT_EQ(parts.day, 1);
    EXPECT_EQ(parts.hour, 0);
    EXPECT_EQ(parts.minute, 30);
}

TEST_F(DateFormatterTest, TodayAndTomorrowFollowTheClock) {
    // "Today" comes from the test clock, not from the real date.
    clock->set(at("2024-01-31 23:00:00", "Europe/Paris").timeIntervalSince1970());
    const Calendar device;
    // Midnight belongs to the day it starts: 00:00 on 31 January is today, 00:00 on 1 February no
    // longer is.
    EXPECT_TRUE(device.isDateInToday(at("2024-01-31 00:00:00", "Europe/Paris")));
    EXPECT_FALSE(device.isDateInToday(at("2024-02-01 00:00:00", "Europe/Paris")));
    EXPECT_TRUE(device.isDateInTomorrow(at("2024-02-01 23:59:59", "Europe/Paris")));
    EXPECT_FALSE(device.isDateInTomorrow(at("2024-02-02 00:00:00", "Europe/Paris")));
    // The same moment is already tomorrow in Tokyo terms of today.
    const Calendar tokyo(TimeZone::withIdentifier("Asia/Tokyo"));
    // 23:00 in Paris is 07:00 on 1 February in Tokyo, so that date is today there.
    EXPECT_TRUE(tokyo.isDateInToday(at("2024-02-01 08:00:00", "Asia/Tokyo")));
}

}  // namespace
