// The manager's per-brand subscription, off-hours and time-to-respond times and their persistence.

#include "engine/manager/ManagerFixture.h"

#include "foundation/constants/QVNotificationName.h"
#include "foundation/constants/QVUserDefaultsKey.h"

#include <any>

#include <cmath>

namespace orvanta::testing {
namespace {

using platform::foundation::PropertyValue;
using platform::foundation::UserDefaults;

class ManagerTimesTest : public ManagerTest {
protected:
    // The archived subscription map, read back as milliseconds per brand; nothing before the
    // first archive.
    std::optional<std::map<std::string, std::int64_t>> archivedSubscriptionTimes() const {
        const auto stored = suite()->dictionary(QVUserDefaultsKey::SUBSCRIPTION_TIMES);
        if (!stored) return std::nullopt;
        std::map<std::string, std::int64_t> out;
        for (const auto& [brandID, value] : *stored) {
            const auto date = value.dateValue();
            if (!date) return std::nullopt;
            out[brandID] = std::llround(date->timeIntervalSince1970() * 1000.0);
        }
        return out;
    }

    static std::int64_t storedMillis(const std::string& brandID) {
        return std::llround(manager().lastSubscriptionsTimes.at(brandID).timeIntervalSince1970() * 1000.0);
    }

    static Date fromMillis(std::int64_t millis) { return Date(static_cast<double>(millis) / 1000.0); }
};

// A change time of the server, in whole milliseconds.
constexpr std::int64_t kChange = 1772452700123;

TEST_F(ManagerTimesTest, SubscriptionTimeKeepsTheNewestChangeTimePlusOneMillisecond) {
    struct Case {
        const char* name;
        std::int64_t second;  // the change time of the second save
        std::int64_t expectedStored;
        bool secondAccepted;  // accepted saves push the archive back
    } cases[] = {
        {"same time again", kChange, kChange + 1, false},
        {"one millisecond later", kChange + 1, kChange + 2, true},
        {"older time", kChange - 500, kChange + 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        suite()->removeObject(QVUserDefaultsKey::SUBSCRIPTION_TIMES);
        manager().resetForTesting();

        manager().saveSubscriptionTime(fromMillis(kChange), kBrandID);
        EXPECT_EQ(storedMillis(kBrandID), kChange + 1);
        advance(5.0);
        manager().saveSubscriptionTime(fromMillis(c.second), kBrandID);
        EXPECT_EQ(storedMillis(kBrandID), c.expectedStored);

        // 10 s after the first save: archived unless the second save pushed it back.
        advance(5.0);
        EXPECT_EQ(archivedSubscriptionTimes().has_value(), !c.secondAccepted);
        advance(5.0);
        ASSERT_TRUE(archivedSubscriptionTimes().has_value());
        EXPECT_EQ(archivedSubscriptionTimes()->at(kBrandID), c.expectedStored);
        EXPECT_FALSE(manager().isSubscriptionArchivePending());
    }
}

TEST_F(ManagerTimesTest, OneArchiveTenSecondsAfterTheLastAcceptedSaveHoldsEveryBrand) {
    manager().saveSubscriptionTime(fromMillis(kChange), "B1");
    advance(5.0);
    manager().saveSubscriptionTime(fromMillis(kChange + 7), "B2");

    advance(9.999);
    EXPECT_FALSE(archivedSubscriptionTimes().has_value());
    EXPECT_TRUE(manager().isSubscriptionArchivePending());
    advance(0.001);
    const auto archived = archivedSubscriptionTimes();
    ASSERT_TRUE(archived.has_value());
    EXPECT_EQ(*archived, (std::map<std::string, std::int64_t>{{"B1", kChange + 1}, {"B2", kChange + 8}}));
    EXPECT_EQ(logs->count(LogLevel::TRACE, "Archiving last subscription times: "), 1u);

    // The archive happened once: a later change of the memory map is not written by itself.
    manager().lastSubscriptionsTimes.erase("B1");
    advance(60.0);
    EXPECT_EQ(archivedSubscriptionTimes()->size(), 2u);
}

TEST_F(ManagerTimesTest, AnArchiveOfNoTimesWritesAnEmptyDictionary) {
    manager().performArchiveSubscriptionTime();
    const auto stored = suite()->object(QVUserDefaultsKey::SUBSCRIPTION_TIMES);
    ASSERT_TRUE(stored.has_value());
    ASSERT_NE(stored->dictionaryValue(), nullptr);
    EXPECT_TRUE(stored->dictionaryValue()->empty());
}

TEST_F(ManagerTimesTest, OffHoursTimeIsWrittenToTheSuiteOnEveryChange) {
    const Date end(kNow + 3600);
    struct Step {
        const char* name;
        std::optional<Date> date;
        const char* brand;
        std::map<std::string, double> expected;  // brand -> seconds, in memory and in the suite
    } steps[] = {
        {"no date for a brand never seen", std::nullopt, "B9", {}},
        {"set", end, "B1", {{"B1", kNow + 3600}}},
        {"second brand", Date(kNow + 60), "B2", {{"B1", kNow + 3600}, {"B2", kNow + 60}}},
        {"replace", Date(kNow + 7200), "B1", {{"B1", kNow + 7200}, {"B2", kNow + 60}}},
        {"remove", std::nullopt, "B2", {{"B1", kNow + 7200}}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        manager().setOffHoursTime(step.date, step.brand);
        std::map<std::string, double> memory;
        for (const auto& [brand, date] : manager().offHoursTimes) memory[brand] = date.timeIntervalSince1970();
        EXPECT_EQ(memory, step.expected);
        const auto stored = suite()->dictionary(QVUserDefaultsKey::SAVED_OFF_HOURS);
        ASSERT_TRUE(stored.has_value()) << "written even when nothing changed";
        std::map<std::string, double> written;
        for (const auto& [brand, value] : *stored) written[brand] = value.dateValue().value_or(Date(0)).timeIntervalSince1970();
        EXPECT_EQ(written, step.expected);
    }
    EXPECT_EQ(manager().getOffHoursTime("B1"), Date(kNow + 7200));
    EXPECT_EQ(manager().getOffHoursTime("B2"), std::nullopt);
    EXPECT_EQ(manager().getEffectiveTTRTime("B1"), std::nullopt);
}

// An off-hours end that comes by the clock takes the brand's entry away and tells the followers
// once, at that end; an end moved or taken away before it comes tells nothing; an end kept from an
// earlier run is watched too.
TEST_F(ManagerTimesTest, AnOffHoursEndThatComesByTheClockIsToldOnceAtThatEnd) {
    NotificationRecorder offHours(QVNotificationName::OFF_HOURS_STATE_CHANGED);
    const auto told = [&] {
        std::vector<std::pair<std::string, bool>> out;
        for (const auto& n : offHours.received) {
            out.emplace_back(std::any_cast<std::string>(n.userInfo.at("brandID")),
                             std::any_cast<bool>(n.userInfo.at("isOffHours")));
        }
        return out;
    };
    manager().setOffHoursTime(Date(kNow + 60), "B1");
    manager().setOffHoursTime(Date(kNow + 120), "B1");  // moved later
    manager().setOffHoursTime(Date(kNow + 30), "B2");
    manager().setOffHoursTime(std::nullopt, "B2");  // ended by the back end
    manager().setOffHoursTime(Date(kNow - 5), "B3");  // over already
    advance(119);
    EXPECT_TRUE(offHours.received.empty());
    EXPECT_EQ(manager().getOffHoursTime("B1"), Date(kNow + 120));
    advance(1);
    EXPECT_EQ(told(), (std::vector<std::pair<std::string, bool>>{{"B1", false}}));
    EXPECT_EQ(manager().getOffHoursTime("B1"), std::nullopt);
    EXPECT_FALSE(suite()->dictionary(QVUserDefaultsKey::SAVED_OFF_HOURS)->count("B1"));

    // Kept in the suite by an earlier run.
    suite()->set(PropertyValue::Dictionary{{"B4", Date(kNow + 200)}}, QVUserDefaultsKey::SAVED_OFF_HOURS);
    manager().resetForTesting();
    advance(80);
    EXPECT_EQ(told(), (std::vector<std::pair<std::string, bool>>{{"B1", false}, {"B4", false}}));
    advance(600);
    EXPECT_EQ(offHours.received.size(), 2u);
}

TEST_F(ManagerTimesTest, PersistedMapsMoveOnceFromTheApplicationDefaultsIntoTheLibrarySuite) {
    const auto application = UserDefaults::standard();
    const PropertyValue::Dictionary subscriptions{{"B1", Date(kNow - 10)}, {"B2", Date(kNow - 20)}};
    application->set(subscriptions, QVUserDefaultsKey::SUBSCRIPTION_TIMES);
    // Off-hours in the wrong shape in the application defaults: left there, the suite's map is used.
    application->set(PropertyValue::Dictionary{{"B1", PropertyValue("tomorrow")}}, QVUserDefaultsKey::SAVED_OFF_HOURS);
    suite()->set(PropertyValue::Dictionary{{"B3", Date(kNow + 99)}}, QVUserDefaultsKey::SAVED_OFF_HOURS);

    manager().resetForTesting();  // runs the initializer's loading again

    EXPECT_EQ(manager().lastSubscriptionsTimes,
              (std::map<std::string, Date>{{"B1", Date(kNow - 10)}, {"B2", Date(kNow - 20)}}));
    EXPECT_FALSE(application->object(QVUserDefaultsKey::SUBSCRIPTION_TIMES).has_value());
    EXPECT_EQ(suite()->object(QVUserDefaultsKey::SUBSCRIPTION_TIMES), PropertyValue(subscriptions));
    EXPECT_EQ(manager().offHoursTimes, (std::map<std::string, Date>{{"B3", Date(kNow + 99)}}));
    EXPECT_TRUE(application->object(QVUserDefaultsKey::SAVED_OFF_HOURS).has_value());

    // The next start reads the moved map from the suite.
    manager().lastSubscriptionsTimes.clear();
    manager().resetForTesting();
    EXPECT_EQ(manager().lastSubscriptionsTimes.size(), 2u);
}

TEST_F(ManagerTimesTest, MapsOfTheWrongShapeLoadAsEmpty) {
    suite()->set(PropertyValue::Dictionary{{"B1", Date(kNow)}, {"B2", PropertyValue(std::int64_t{5})}},
                 QVUserDefaultsKey::SUBSCRIPTION_TIMES);
    suite()->set(PropertyValue("not a map"), QVUserDefaultsKey::SAVED_OFF_HOURS);
    manager().resetForTesting();
    EXPECT_TRUE(manager().lastSubscriptionsTimes.empty());
    EXPECT_TRUE(manager().offHoursTimes.empty());
}

TEST_F(ManagerTimesTest, TimeToRespondUpdateIsLoggedAndForwardedWithoutStoringAnything) {
    auto conversation = makeConversation();
    const TTRModel ttr(Date(kNow + 300), std::nullopt, 300, Date(kNow + 3600));
    manager().didReceiveTTRUpdate(conversation, ttr);
    ASSERT_EQ(forwarded->count("didReceiveTTRUpdate"), 1u);
    EXPECT_EQ(forwarded->calls[0].ttr->effectiveTTR, Date(kNow + 300));
    EXPECT_TRUE(logs->hasPrefix(LogLevel::TRACE, std::string("didReceiveTTRUpdate for conversation: ") + kHandlerID));
    EXPECT_TRUE(manager().effectiveTTRTimes.empty());
    EXPECT_TRUE(manager().offHoursTimes.empty());

    // Without a delay the line says nil.
    manager().didReceiveTTRUpdate(conversation, TTRModel(Date(kNow + 300)));
    const auto lines = logs->lines(LogLevel::TRACE, "didReceiveTTRUpdate");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].find("delay: nil"), std::string::npos);
    EXPECT_NE(lines[1].find("delay: nil"), std::string::npos);
}

}  // namespace
}  // namespace orvanta::testing
