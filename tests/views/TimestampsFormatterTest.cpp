/*
 * Checks how points in time become text for message bubbles, section titles and the off-hours
 * notice. Each case sets the test clock, the device's zone and sometimes a format in the shared
 * settings, then compares the formatter's answer. The same instant can fall on different days in
 * different zones, so most expectations depend on which zone is current at the moment of the call.
 * All of these values are process-wide and are reset around each test.
 */
#include "foundation/additions/DateAdditions.h"
#include "foundation/settings/CoreSettings.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/TimeZone.h"
#include "views/settings/ScreenSettings.h"
#include "views/timestamps/UITimestampsFormatter.h"
#include "ViewsTestFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanta {
namespace {

using platform::foundation::Date;
using platform::foundation::Locale;
using platform::foundation::TimeZone;

constexpr double kJan31Noon = 1706702400.0;  // 2024-01-31 12:00:00 UTC
constexpr double kHour = 3600.0;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The device: US English, UTC; now 2024-01-31 12:00 UTC; every setting at its default.
class TimestampsFormatterTest : public testing::ViewsTest {
protected:
    void SetUp() override {
        ViewsTest::SetUp();
        clock->set(kJan31Noon);
        TimeZone::setCurrent("UTC");
        Locale::setCurrentIdentifier("en_US");
        ScreenSettings::shared().reset();
        CoreSettings::shared().reset();
    }
    // Runs even when a test stops at a failed assertion, so a zone, locale or format set there
    // does not reach the next test.
    void TearDown() override {
        ScreenSettings::shared().reset();
        CoreSettings::shared().reset();
        TimeZone::setCurrent(std::nullopt);
        Locale::setCurrentIdentifier(std::nullopt);
        ViewsTest::TearDown();
    }
    // Takes an offset from the test clock in seconds: negative values lie in the past, positive
    // ones ahead.
    static std::string bubble(double secondsFromNow) {
        return UITimestampsFormatter::getMessageBubbleTimestamp(Date(Date::now().timeIntervalSince1970() + secondsFromNow));
    }
};

// Minutes are cut, not rounded: 119.9 s is still 1 minute. The hour itself belongs to this range,
// so 3600 s reads "60 min ago" and one second more switches to the time of day.
TEST_F(TimestampsFormatterTest, BubbleTimeWithinTheLastHourCountsMinutesAndTheFutureReadsNow) {
    struct Case {
        double secondsFromNow;
        std::string text;
    };
    for (const auto& [seconds, text] : std::vector<Case>{
             {0, "Now"},
             {-30, "Now"},
             {-59.9, "Now"},
             {-60, "1 min ago"},
             {-119.9, "1 min ago"},
             {-120, "2 min ago"},
             {-3600, "60 min ago"},
             // Ahead of the clock: never a negative count.
             {30, "Now"},
             {150, "Now"},
             {2 * kHour, "Now"},
         }) {
        EXPECT_EQ(bubble(seconds), text) << seconds;
    }
    // No date at all gives an empty text, not "Now".
    EXPECT_EQ(UITimestampsFormatter::getMessageBubbleTimestamp(std::optional<Date>{}), "");
}

TEST_F(TimestampsFormatterTest, BubbleTimeOlderThanAnHourIsTheTimeOfDayInTheDeviceZone) {
    // 12:00:00 minus 3601 s is 10:59:59. Time and AM are looked for separately, so the test does
    // not depend on the character between them.
    const std::string shortStyle = bubble(-3601);
    EXPECT_TRUE(contains(shortStyle, "10:59")) << shortStyle;
    EXPECT_TRUE(contains(shortStyle, "AM")) << shortStyle;

    ScreenSettings::shared().qvTimeFormat = "HH:mm";
    EXPECT_EQ(bubble(-2 * kHour), "10:00");
    EXPECT_EQ(bubble(-13 * kHour), "23:00");  // yesterday shows its time only
    // This zone is 5 h 30 min ahead of UTC, so 10:00 UTC becomes 15:30. The zone is changed
    // between two calls and must count from the next one.
    TimeZone::setCurrent("Asia/Kolkata");
    EXPECT_EQ(bubble(-2 * kHour), "15:30");
    // The format counts from the next text.
    ScreenSettings::shared().qvTimeFormat = "H.mm";
    EXPECT_EQ(bubble(-2 * kHour), "15.30");
}

TEST_F(TimestampsFormatterTest, SectionTitleIsTodayOrTheDateAroundMidnightAndAcrossZones) {
    struct Case {
        const char* now;  // UTC
        const char* zone;  // the device's
        const char* section;
        std::string title;
    };
    // The zone is named explicitly because the loop below changes the device's zone before it
    // calls this; otherwise the same text would mean another instant in the Tokyo and Los Angeles
    // rows.
    const auto utc = [](const char* text) {
        return DateAdditions::dateFromString(text, {.dateFormat = "yyyy-MM-dd HH:mm:ss", .timezoneName = "UTC"})
            .value_or(Date());
    };
    for (const auto& c : std::vector<Case>{
             {"2024-01-31 12:00:00", "UTC", "1/31/24", "Today"},
             {"2024-01-31 12:00:00", "UTC", "1/30/24", "1/30/24"},
             {"2024-01-31 23:59:59", "UTC", "1/31/24", "Today"},
             {"2024-02-01 00:00:00", "UTC", "1/31/24", "1/31/24"},
             {"2024-02-01 00:00:00", "UTC", "2/1/24", "Today"},
             // 19:00 on 31 January in Los Angeles, already 1 February in Tokyo.
             {"2024-02-01 03:00:00", "America/Los_Angeles", "1/31/24", "Today"},
             {"2024-02-01 03:00:00", "America/Los_Angeles", "2/1/24", "2/1/24"},
             {"2024-01-31 16:00:00", "Asia/Tokyo", "1/31/24", "1/31/24"},
             {"2024-01-31 16:00:00", "Asia/Tokyo", "2/1/24", "Today"},
             // Unreadable day texts count as now.
             {"2024-01-31 12:00:00", "UTC", "", "Today"},
             {"2024-01-31 12:00:00", "UTC", "31 January", "Today"},
         }) {
        TimeZone::setCurrent(c.zone);
        clock->set(utc(c.now).timeIntervalSince1970());
        EXPECT_EQ(UITimestampsFormatter::getFormattedSectionTitle(c.section), c.title)
            << c.now << " " << c.zone << " " << c.section;
    }
    TimeZone::setCurrent("UTC");
    clock->set(kJan31Noon);
    // The custom format applies to dates alone: the day before is rewritten as 2024-01-30, while
    // the current day keeps the word "Today".
    ScreenSettings::shared().qvDateFormat = "yyyy-MM-dd";
    EXPECT_EQ(UITimestampsFormatter::getFormattedSectionTitle("1/30/24"), "2024-01-30");
    EXPECT_EQ(UITimestampsFormatter::getFormattedSectionTitle("1/31/24"), "Today");
}

TEST_F(TimestampsFormatterTest, OffHoursTextJudgesTodayAndTomorrowInTheZoneWithoutSpaces) {
    // Now is 21:00 in Tokyo.
    const Date laterTonightInTokyo(kJan31Noon + 2 * kHour);    // 23:00 Tokyo, 14:00 UTC
    const Date afterMidnightInTokyo(kJan31Noon + 4 * kHour);   // 01:00 Tokyo on 1 February
    const Date twoDaysAhead(kJan31Noon + 48 * kHour);          // 2 February 12:00 UTC

    // The default empty name: the device's zone and date.
    std::string text = UITimestampsFormatter::getOffhoursText(afterMidnightInTokyo);
    // Four hours after 12:00 UTC is 16:00 on the same day, hence "today". In Tokyo the very same
    // instant is already tomorrow, as checked below.
    EXPECT_TRUE(text.starts_with("An agent will respond today at 4:00")) << text;

    // One of the spaces is inside the name, so trimming the ends would not be enough to find the
    // zone.
    ScreenSettings::shared().offHoursTimeZoneName = " Asia/ Tokyo ";
    text = UITimestampsFormatter::getOffhoursText(laterTonightInTokyo);
    EXPECT_TRUE(text.starts_with("An agent will respond today at 11:00")) << text;
    EXPECT_TRUE(contains(text, "PM")) << text;
    text = UITimestampsFormatter::getOffhoursText(afterMidnightInTokyo);
    // Both days are judged in the named zone: now is 31 January 21:00 there and the target is 1
    // February 01:00, although only four hours lie between them.
    EXPECT_TRUE(text.starts_with("An agent will respond tomorrow at 1:00")) << text;
    EXPECT_TRUE(contains(text, "AM")) << text;
    ScreenSettings::shared().qvTimeFormat = "HH:mm";
    EXPECT_EQ(UITimestampsFormatter::getOffhoursText(afterMidnightInTokyo), "An agent will respond tomorrow at 01:00");

    // Beyond tomorrow the text carries a full date. The "HH:mm" set above does not reach it, as
    // the hour still reads 9:00 and not 21:00; this form follows qvDateTimeFormat in CoreSettings,
    // set next.
    text = UITimestampsFormatter::getOffhoursText(twoDaysAhead);
    EXPECT_TRUE(text.starts_with("An agent will respond on February 2, 2024")) << text;
    EXPECT_TRUE(contains(text, "9:00")) << text;  // 21:00 in Tokyo
    CoreSettings::shared().qvDateTimeFormat = "yyyy-MM-dd HH:mm";
    EXPECT_EQ(UITimestampsFormatter::getOffhoursText(twoDaysAhead), "An agent will respond on 2024-02-02 21:00");

    // A name that is no zone falls back to the device's.
    ScreenSettings::shared().offHoursTimeZoneName = "Not/AZone";
    // Back in UTC the target is 16:00 today, and the time format set earlier still applies.
    EXPECT_EQ(UITimestampsFormatter::getOffhoursText(afterMidnightInTokyo), "An agent will respond today at 16:00");
}

}  // namespace
}  // namespace orvanta
