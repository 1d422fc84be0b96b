/*
 * Checks date reading, formatting, day comparison and month arithmetic against a fixed moment, so
 * the expected texts and instants can be written out. The fixture pins the four things the results
 * depend on: the clock, the device's time zone, its locale and the shared settings. Tests then
 * move the clock or change the settings and call the helpers again, which pick up the new state on
 * the next call. Since this state is shared by the whole process, it is put back after each test.
 */
#include "foundation/additions/DateAdditions.h"
#include "foundation/constants/BundleIdentifier.h"
#include "foundation/settings/CoreSettings.h"
#include "foundation/localization/LanguagesManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/TimeZone.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <string>

namespace orvanta {
namespace {

using platform::foundation::Bundle;
using platform::foundation::Date;
using platform::foundation::Locale;
using platform::foundation::TimeZone;
using Style = DateAdditions::Style;
using Options = DateAdditions::FormatterOptions;

constexpr double kJan31Noon = 1706702400.0;  // 2024-01-31 12:00:00 UTC

// The device: US English, UTC. Now: 2024-01-31 12:00 UTC. Settings: follow the device.
class DateAdditionsTest : public testing::ManualClockTest {
protected:
    // The base set-up comes first because the next line already uses the clock. The settings are
    // reset last, so that a language or country left by another test cannot change the locale of
    // the formatters.
    void SetUp() override {
        ManualClockTest::SetUp();
        clock->set(kJan31Noon);
        TimeZone::setCurrent("UTC");
        Locale::setCurrentIdentifier("en_US");
        CoreSettings::shared().reset();
    }
    // Passing no value withdraws the zone and locale overrides. The base is torn down last, the
    // reverse of the set-up.
    void TearDown() override {
        CoreSettings::shared().reset();
        TimeZone::setCurrent(std::nullopt);
        Locale::setCurrentIdentifier(std::nullopt);
        ManualClockTest::TearDown();
    }

    // Writes to the shared settings, and both values are replaced on each call, so no country from
    // an earlier call lingers.
    static void useSettings(QVLanguage language, std::optional<std::string> country) {
        CoreSettings::shared().language = language;
        CoreSettings::shared().country = std::move(country);
    }

    // Reads the text with the formatter under test, naming UTC so that the device's zone plays no
    // part. A text that cannot be read marks the test as failed but lets it go on with a default
    // date, because the ASSERT macros cannot be used in a function that returns a value.
    static Date utc(const std::string& text) {
        auto date = DateAdditions::dateFormatter({.dateFormat = "yyyy-MM-dd HH:mm", .timezoneName = "UTC"})
                        .dateFromString(text);
        EXPECT_TRUE(date) << text;
        return date.value_or(Date());
    }
};

// Numbers are divided by 1000 to get seconds, with the fraction kept: 1500000000123 becomes
// 1500000000.123.
TEST_F(DateAdditionsTest, DeserializeDateReadsJsonNumbersAsMilliseconds) {
    const auto message = nlohmann::json::parse(R"({
        "serverTimestamp": 1500000000123,
        "fraction": 1500000000123.5,
        "unsigned": 18446744073709551615,
        "negative": -86400000,
        "text": "1500000000123",
        "none": null,
        "flag": true,
        "nested": {"serverTimestamp": 1}
    })");
    EXPECT_EQ(DateAdditions::deserializeDate(message, "serverTimestamp"), Date(1500000000.123));
    EXPECT_DOUBLE_EQ(DateAdditions::deserializeDate(message, "fraction")->timeIntervalSince1970(), 1500000000.1235);
    // This number is above the signed 64-bit range, so reading it as a signed integer would give a
    // wrong, negative date.
    EXPECT_DOUBLE_EQ(DateAdditions::deserializeDate(message, "unsigned")->timeIntervalSince1970(),
                     18446744073709551615.0 / 1000.0);
    // Minus 86400000 milliseconds is one day before 1970, a valid date and not a sign of a missing
    // one.
    EXPECT_EQ(DateAdditions::deserializeDate(message, "negative"), Date(-86400));
    // Only JSON numbers count. Digits inside a string are not parsed, true is not taken as 1, and
    // an object under the key is not searched for a date of its own.
    for (const char* absent : {"text", "none", "flag", "nested", "missing"}) {
        EXPECT_FALSE(DateAdditions::deserializeDate(message, absent)) << absent;
    }
    // A message that is not an object has no keys to look up, and the answer is no date rather
    // than an exception.
    EXPECT_FALSE(DateAdditions::deserializeDate(nlohmann::json::array({1, 2}), "0"));
    EXPECT_FALSE(DateAdditions::deserializeDate(nlohmann::json(5), "serverTimestamp"));
}

// Pieces of the phrase written as markers, so the test sees exactly which piece went where.
std::string marker(QVLanguagesKeys key, std::optional<std::int64_t> number) {
    // Gives "<key>" or "<key:number>", so the expected phrases also show whether a number was
    // passed along with the key.
    return "<" + std::string(rawValue(key)) + (number ? ":" + std::to_string(*number) : "") + ">";
}

// The time ahead is rounded to whole minutes and then split into days, hours and minutes, with
// zero parts left out. For 3720 seconds that is 62 minutes, so one hour and two minutes. The word
// "and" appears only in front of minutes that follow a larger part, so 93600 seconds, a day and
// two hours, has none.
TEST_F(DateAdditionsTest, TimeDeltaPiecesJoinedBySingleSpaces) {
    struct Case {
        double secondsAhead;
        std::optional<std::string> phrase;
    };
    // One second would round to zero minutes, yet any of the small positive delays here gives at
    // least one minute. Zero, past, infinite and undefined delays give no phrase at all.
    const Case cases[] = {
        {1, "<oneMinute>"},
        {30, "<oneMinute>"},
        {89, "<oneMinute>"},                 // 1.48 minutes rounds down
        {90, "<numberOfMinutes:2>"},         // halves round away from zero
        {150, "<numberOfMinutes:3>"},
        {3600, "<oneHour>"},
        {3720, "<oneHour> <and> <numberOfMinutes:2>"},
        {7200, "<numberOfHours:2>"},
        {86400, "<day>"},
        {90000, "<day> <oneHour>"},
        {93600, "<day> <numberOfHours:2>"},
        {176400, "<numberOfDays:2> <oneHour>"},
        {180000, "<numberOfDays:2> <numberOfHours:2>"},
        {90060, "<day> <oneHour> <and> <oneMinute>"},
        {86400 + 120, "<day> <and> <numberOfMinutes:2>"},
        {20 * 86400.0, "<numberOfDays:20>"},
        {0, std::nullopt},
        {-0.5, std::nullopt},
        {-30, std::nullopt},
        {-86400, std::nullopt},
        {1e300, std::nullopt},  // beyond the day count's range
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secondsAhead);
        // The date is built from the same constant the clock was set to, so the difference is
        // exactly the case's seconds.
        EXPECT_EQ(DateAdditions::timeDelta(Date(kJan31Noon + c.secondsAhead), marker), c.phrase);
    }
}

// Without a function for the pieces, the phrases come from the localized texts. The library's
// resources are registered under its identifier, and the main bundle is an empty folder, so no
// host text can stand in for them. Bundles are shared by the process, hence the reset before and
// after.
TEST_F(DateAdditionsTest, TimeDeltaSpeaksTheLibrarysEnglish) {
    Bundle::resetAll();
    ASSERT_TRUE(Bundle::registerBundle(bundleIdentifier, testing::sourceDir() / "resources"));
    testing::TemporaryDirectory emptyHost;
    Bundle::setMain(Bundle::open(emptyHost.path()));
    LanguagesManager::instance().setCurrentLanguage("en");

    EXPECT_EQ(DateAdditions::timeDelta(Date(kJan31Noon + 30)), "1 minute");
    EXPECT_EQ(DateAdditions::timeDelta(Date(kJan31Noon + 3720)), "1 hour and 2 minutes");
    EXPECT_EQ(DateAdditions::timeDelta(Date(kJan31Noon + 93600)), "1 day 2 hours");
    EXPECT_EQ(DateAdditions::timeDelta(Date(kJan31Noon + 176400)), "2 days 1 hour");
    EXPECT_EQ(DateAdditions::timeDelta(Date(kJan31Noon + 86400)), "1 day");
    EXPECT_EQ(DateAdditions::timeDelta(Date(kJan31Noon)), std::nullopt);
    Bundle::resetAll();
}

// The locale is made by joining the language and the country, as in fr_CA, and it replaces the
// device's only when both are given and the result is a known locale. Each formatter reads the
// settings when it is made, so every change below shows in the next one.
TEST_F(DateAdditionsTest, FormatterLocaleFollowsLanguageAndCountrySettings) {
    const Options longDate{.dateStyle = Style::longStyle};
    EXPECT_EQ(DateAdditions::dateFormatter().locale().identifier(), "en_US");
    EXPECT_EQ(DateAdditions::dateFormatter().timeZone().identifier(), "UTC");
    EXPECT_EQ(DateAdditions::dateFormatter(longDate).stringFromDate(Date(kJan31Noon)), "January 31, 2024");

    useSettings(QVLanguage::french, "CA");
    EXPECT_EQ(DateAdditions::dateFormatter().locale().identifier(), "fr_CA");
    EXPECT_EQ(DateAdditions::dateFormatter(longDate).stringFromDate(Date(kJan31Noon)), "31 janvier 2024");

    // en-GB_GB is no locale: the device's stays. So without a country, or following the device.
    useSettings(QVLanguage::englishUK, "GB");
    EXPECT_EQ(DateAdditions::dateFormatter().locale().identifier(), "en_US");
    useSettings(QVLanguage::german, std::nullopt);
    EXPECT_EQ(DateAdditions::dateFormatter().locale().identifier(), "en_US");
    useSettings(QVLanguage::deviceLanguage, "DE");
    EXPECT_EQ(DateAdditions::dateFormatter().locale().identifier(), "en_US");
    useSettings(QVLanguage::german, "DE");
    EXPECT_EQ(DateAdditions::dateFormatter(longDate).stringFromDate(Date(kJan31Noon)), "31. Januar 2024");
}

// With no options the formatter has neither a format nor a style and yields an empty string. Noon
// in UTC is 17:30 in Kolkata, five and a half hours ahead, which shows that the named zone is
// applied.
TEST_F(DateAdditionsTest, FormatterAppliesOnlyTheGivenOptions) {
    const Date date(kJan31Noon);
    EXPECT_EQ(DateAdditions::dateFormatter().stringFromDate(date), "");
    EXPECT_EQ(DateAdditions::dateFormatter({.dateFormat = "HH:mm"}).stringFromDate(date), "12:00");
    EXPECT_EQ(DateAdditions::dateFormatter({.dateFormat = "HH:mm", .timezoneName = "Asia/Kolkata"}).stringFromDate(date),
              "17:30");
    // An unknown zone name keeps the device's zone.
    EXPECT_EQ(DateAdditions::dateFormatter({.dateFormat = "HH:mm", .timezoneName = "Asia/Nowhere"}).stringFromDate(date),
              "12:00");
    EXPECT_EQ(DateAdditions::dateFormatter({.dateStyle = Style::shortStyle}).stringFromDate(date), "1/31/24");
    // Styles given with a format replace it, as the formatter is set up in that order.
    EXPECT_EQ(DateAdditions::dateFormatter({.dateFormat = "yyyy", .dateStyle = Style::shortStyle}).stringFromDate(date),
              "1/31/24");
    const std::string time = DateAdditions::dateFormatter({.timeStyle = Style::shortStyle}).stringFromDate(date);
    EXPECT_NE(time.find("12:00"), std::string::npos);
    // A short date would end in "24", so its absence shows that giving only a time style adds no
    // date. The time is searched for and not compared whole, which leaves the spacing before AM or
    // PM open.
    EXPECT_EQ(time.find("24"), std::string::npos);
}

TEST_F(DateAdditionsTest, DateFromStringOfUnreadableTextIsNone) {
    // From noon on 31 January to 08:30 the next day is 20.5 hours. Below, the same text read in
    // Paris, one hour ahead of UTC in winter, is an instant one hour earlier.
    EXPECT_EQ(DateAdditions::dateFromString("2024-02-01 08:30", {.dateFormat = "yyyy-MM-dd HH:mm"}),
              Date(kJan31Noon + 20.5 * 3600));
    EXPECT_EQ(DateAdditions::dateFromString("2024-02-01 08:30", {.dateFormat = "yyyy-MM-dd HH:mm",
                                                                 .timezoneName = "Europe/Paris"}),
              Date(kJan31Noon + 19.5 * 3600));
    // A text with no time of day is read as midnight in the device's zone, twelve hours before the
    // fixed noon.
    EXPECT_EQ(DateAdditions::dateFromString("1/31/24", {.dateStyle = Style::shortStyle}), Date(kJan31Noon - 12 * 3600));
    // Never the current time: a reader could not tell it from a real date.
    clock->set(kJan31Noon + 42);
    // The last text is a readable date, but without a format or style there is nothing to read it
    // by, so it gives none as well.
    for (const auto& [text, options] : std::vector<std::pair<std::string, DateAdditions::FormatterOptions>>{
             {"not a date", {.dateFormat = "yyyy-MM-dd"}},
             {"", {.dateFormat = "yyyy-MM-dd"}},
             {"2024-01-31", {}},
         }) {
        EXPECT_EQ(DateAdditions::dateFromString(text, options), std::nullopt) << text;
    }
}

// The default style shortens the month. Unlike the formatters above, which would turn French under
// these settings, this keeps to the device's locale.
TEST_F(DateAdditionsTest, LocalizedStringOfDateUsesTheDevice) {
    EXPECT_EQ(DateAdditions::localizedStringOfDate(Date(kJan31Noon)), "Jan 31, 2024");
    EXPECT_EQ(DateAdditions::localizedStringOfDate(Date(kJan31Noon), Style::longStyle), "January 31, 2024");
    useSettings(QVLanguage::french, "FR");  // the library's language does not count here
    EXPECT_EQ(DateAdditions::localizedStringOfDate(Date(kJan31Noon)), "Jan 31, 2024");
}

// Days are calendar days in the chosen zone, not spans of 24 hours. With the clock at 23:30,
// midnight that morning is still today, and 23:59 the next day is tomorrow though it is over 24
// hours away.
TEST_F(DateAdditionsTest, TodayAndTomorrowInANamedZone) {
    clock->set(utc("2024-01-31 23:30").timeIntervalSince1970());
    EXPECT_TRUE(DateAdditions::isToday(utc("2024-01-31 00:00")));
    EXPECT_TRUE(DateAdditions::isToday(utc("2024-01-31 23:59")));
    EXPECT_FALSE(DateAdditions::isToday(utc("2024-02-01 00:00")));
    EXPECT_TRUE(DateAdditions::isTomorrow(utc("2024-02-01 00:00")));
    EXPECT_TRUE(DateAdditions::isTomorrow(utc("2024-02-01 23:59")));
    EXPECT_FALSE(DateAdditions::isTomorrow(utc("2024-02-02 00:00")));
    // In Tokyo it is already 1 February, 08:30.
    EXPECT_FALSE(DateAdditions::isToday(utc("2024-01-31 12:00"), "Asia/Tokyo"));
    EXPECT_TRUE(DateAdditions::isToday(utc("2024-02-01 12:00"), "Asia/Tokyo"));
    // 15:00 UTC is midnight in Tokyo, nine hours ahead, so this is the first moment of 2 February
    // there.
    EXPECT_TRUE(DateAdditions::isTomorrow(utc("2024-02-01 15:00"), "Asia/Tokyo"));
    // An unknown name is as no name: the device's zone.
    EXPECT_TRUE(DateAdditions::isToday(utc("2024-01-31 12:00"), "Not/AZone"));
    EXPECT_TRUE(DateAdditions::isTomorrow(utc("2024-02-01 12:00"), ""));
}

// The time of day is kept, and a day the target month lacks becomes its last day: 31 January plus
// one month is 29 February in 2024. Going back 25 months from March 2024 reaches February 2022,
// which has 28 days.
TEST_F(DateAdditionsTest, AddMonthsInTheDeviceCalendar) {
    EXPECT_EQ(DateAdditions::addMonths(utc("2024-01-31 09:15"), 1), utc("2024-02-29 09:15"));
    EXPECT_EQ(DateAdditions::addMonths(utc("2024-03-31 09:15"), -1), utc("2024-02-29 09:15"));
    EXPECT_EQ(DateAdditions::addMonths(utc("2024-03-31 09:15"), -25), utc("2022-02-28 09:15"));
    EXPECT_EQ(DateAdditions::addMonths(utc("2024-03-31 09:15"), 0), utc("2024-03-31 09:15"));
    // Beyond the calendar: the far past or future, never a date near now.
    EXPECT_LT(DateAdditions::addMonths(Date(kJan31Noon), std::numeric_limits<std::int64_t>::min()), Date(-6e10));
    // The extreme counts must not wrap round in the arithmetic; the smallest one has no positive
    // counterpart in 64 bits. The bound of 6e10 seconds is roughly 1900 years from 1970.
    EXPECT_GT(DateAdditions::addMonths(Date(kJan31Noon), std::numeric_limits<std::int64_t>::max()), Date(6e10));
}

}  // namespace
}  // namespace orvanta
