/*
 * Checks what the handler makes of the time to respond in a conversation change: the report to the
 * delegate, the effective time and the end of off hours that the manager keeps per brand, and the
 * off-hours notification. The tests build a Result, pass it to handleTTRResponse and read back
 * what changed. While a delay holds the brand in off hours, the stored effective time decides
 * whether a new one is reported; without a delay the time is reported and the stored times are
 * erased. Stored times carry over between calls, so the order of updates matters.
 */
#include "ConversationsFixture.h"

#include "foundation/constants/QVNotificationName.h"
#include "protocol/NumberValue.h"

#include <limits>

namespace orvanta::testing {
namespace {

using platform::foundation::Date;
using Result = ExConversationChangeNotification::Result;

// Each test gets a saved open conversation and its own recorder of off-hours notifications.
class TimeToRespondTest : public ConversationsTest {
protected:
    void SetUp() override {
        ConversationsTest::SetUp();
        conversation = makeConversation();
        save();
    }

    // The id goes both into the result and into its details. When it is absent the details carry
    // "none" instead, so they still have an id and the one missing is the result's own. The OPEN
    // state written here is separate from the state of the stored conversation.
    static std::shared_ptr<Result> result(const std::optional<std::string>& conversationID,
                                          std::optional<NumberValue> effective,
                                          nlohmann::json detailsExtra = nlohmann::json::object()) {
        return std::make_shared<Result>(conversationID, effective,
                                        parse(details(conversationID.value_or("none"), std::string("OPEN"), detailsExtra)),
                                        nullptr, nullptr, std::nullopt);
    }

    // An update of C1 with the effective time and, when given, the off-hours end (both ms).
    void update(std::int64_t effectiveMs, std::optional<std::int64_t> delayMs = std::nullopt) {
        nlohmann::json extra = nlohmann::json::object();
        // Without a delay the member is left out altogether, because its absence is what ends the
        // off hours.
        if (delayMs) extra["delay"] = {{"type", "OFF_HOURS"}, {"tillWhen", *delayMs}};
        handler().handleTTRResponse(result(std::string(kConversationID), NumberValue(effectiveMs), extra));
    }

    // Lists the values in order of arrival. Both at() and any_cast throw when the key is missing
    // or the type differs, so a malformed notification fails the test instead of being skipped.
    std::vector<bool> posted() const {
        std::vector<bool> out;
        for (const auto& n : offHours.received) out.push_back(std::any_cast<bool>(n.userInfo.at("isOffHours")));
        return out;
    }

    std::shared_ptr<QVConversationEntity> conversation;
    // It keeps recording for the whole test, so a test that checks several steps clears it between
    // them.
    NotificationRecorder offHours{QVNotificationName::OFF_HOURS_STATE_CHANGED};
};

// Effective and manual times have the clock difference taken off: 750 ms less 250 gives 0.5 s, and
// less -250 gives 1.0 s. The delay is used as it stands, 0.75 s under both differences.
TEST_F(TimeToRespondTest, ServerTimesBecomeLocalDates) {
    struct Case {
        std::int64_t clockDiff;
        nlohmann::json extra;
        double effective;
        std::optional<double> manual;
        std::optional<double> delay;
        std::optional<std::int64_t> value;
    };
    const Case cases[] = {
        {250, nlohmann::json::object(), 0.5, std::nullopt, std::nullopt, std::nullopt},
        {-250, nlohmann::json::object(), 1.0, std::nullopt, std::nullopt, std::nullopt},
        {250, {{"delay", {{"tillWhen", 750}}}}, 0.5, std::nullopt, 0.75, std::nullopt},
        {-250, {{"delay", {{"tillWhen", 750}}}}, 1.0, std::nullopt, 0.75, std::nullopt},
        {250, {{"manualETTR", 1250}, {"ttr", {{"ttrType", "NORMAL"}, {"value", 600}}}}, 0.5, 1.0, std::nullopt, 600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra.dump() + " diff " + std::to_string(c.clockDiff));
        delegate->calls.clear();
        // Emptied so that a time stored by an earlier case cannot hold back this case's report.
        manager().effectiveTTRTimes.clear();
        manager().clockDiff = c.clockDiff;
        handler().handleTTRResponse(result(std::string(kConversationID), NumberValue(std::int64_t{750}), c.extra));
        const auto reports = delegate->callsOf("didReceiveTTRUpdate");
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].conversation, conversation);
        EXPECT_DOUBLE_EQ(reports[0].ttr->effectiveTTR.timeIntervalSince1970(), c.effective);
        EXPECT_EQ(reports[0].ttr->manualETTR, c.manual ? std::optional<Date>(Date(*c.manual)) : std::nullopt);
        EXPECT_EQ(reports[0].ttr->delay, c.delay ? std::optional<Date>(Date(*c.delay)) : std::nullopt);
        EXPECT_EQ(reports[0].ttr->ttrValue, c.value);
    }
}

// With a delay, a time is reported and stored when nothing is stored yet, or when it lies in the
// future and differs from the stored one, as future does from future - 60. A past time that meets
// a stored one changes nothing, so past - 60 stays. Without a delay both future and past times are
// reported and the stored one is erased.
TEST_F(TimeToRespondTest, ReportingRule) {
    struct Case {
        const char* name;
        std::optional<double> stored;  // seconds
        double effective;
        bool delay;
        bool reported;
        std::optional<double> storedAfter;
    };
    const double future = kNow + 120;
    const double past = kNow - 120;
    const Case cases[] = {
        {"nothing stored, off-hours", std::nullopt, past, true, true, past},
        {"new future time, off-hours", future - 60, future, true, true, future},
        {"same future time, off-hours", future, future, true, false, future},
        {"past time, off-hours", past - 60, past, true, false, past - 60},
        {"outside off-hours", future, future, false, true, std::nullopt},
        {"outside off-hours, past", past, past, false, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate->calls.clear();
        manager().effectiveTTRTimes.clear();
        // Written straight into the map, so the earlier time is in place without running the rule
        // under test.
        if (c.stored) manager().effectiveTTRTimes[kBrandID] = Date(*c.stored);
        update(ms(c.effective), c.delay ? std::optional<std::int64_t>(ms(kNow + 3600)) : std::nullopt);
        EXPECT_EQ(delegate->count("didReceiveTTRUpdate"), c.reported ? 1u : 0u);
        EXPECT_EQ(manager().getEffectiveTTRTime(kBrandID),
                  c.storedAfter ? std::optional<Date>(Date(*c.storedAfter)) : std::nullopt);
    }
}

// The stored end is compared with the delay that arrives. No delay, or one already reached,
// removes the stored end and posts false if there was one. A future delay that differs is stored
// and posts true, even when off hours already held: now + 605 gives way to now + 600. The same
// future delay posts nothing.
TEST_F(TimeToRespondTest, OffHoursRule) {
    struct Case {
        const char* name;
        std::optional<double> storedOffHours;
        std::optional<double> delay;
        std::optional<double> offHoursAfter;
        std::vector<bool> posts;
    };
    const double future = kNow + 600;
    const double past = kNow - 600;
    const Case cases[] = {
        {"no delay ends off-hours", future, std::nullopt, std::nullopt, {false}},
        {"no delay outside off-hours", std::nullopt, std::nullopt, std::nullopt, {}},
        {"new future delay", std::nullopt, future, future, {true}},
        {"new past delay", std::nullopt, past, std::nullopt, {}},
        {"past delay ends the off-hours it moves", future, past, std::nullopt, {false}},
        {"different future delay", future + 5, future, future, {true}},
        {"same future delay", future, future, future, {}},
        {"same delay reached", past, past, std::nullopt, {false}},
        {"delay equal to now counts as reached", kNow, kNow, std::nullopt, {false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before the stored time is set, so a notification caused by that step would be
        // counted too.
        offHours.received.clear();
        manager().setOffHoursTime(c.storedOffHours ? std::optional<Date>(Date(*c.storedOffHours)) : std::nullopt,
                                  kBrandID);
        update(ms(kNow + 60), c.delay ? std::optional<std::int64_t>(ms(*c.delay)) : std::nullopt);
        EXPECT_EQ(manager().getOffHoursTime(kBrandID),
                  c.offHoursAfter ? std::optional<Date>(Date(*c.offHoursAfter)) : std::nullopt);
        EXPECT_EQ(posted(), c.posts);
        for (const auto& n : offHours.received) {
            EXPECT_EQ(std::any_cast<std::string>(n.userInfo.at("brandID")), kBrandID);
            // The two entries are the flag and the brand id; anything added to the notification
            // fails here.
            EXPECT_EQ(n.userInfo.size(), 2u);
        }
    }
}

// The back end says the brand's off hours are over with a change whose details carry no delay;
// while no text waits for an agent that change carries no time to respond either. Either way the
// brand's off hours end: the host is told, and the screen is told by the time-to-respond report
// or, when there is none to give, by the end of the off hours itself.
TEST_F(TimeToRespondTest, AChangeWithoutDelayEndsTheOffHoursWithOrWithoutATimeToRespond) {
    // A case has at most one of reports and ends, so the delegate is not told twice of the same
    // change. The posted notification depends only on whether off hours held before it.
    struct Case {
        const char* name;
        bool offHours;  // the brand's off hours held before the change
        bool effective;
        std::size_t reports;
        std::size_t ends;
        std::vector<bool> posts;
    };
    const Case cases[] = {
        {"off hours, no time to respond", true, false, 0, 1, {false}},
        {"off hours, a time to respond", true, true, 1, 0, {false}},
        {"no off hours, no time to respond", false, false, 0, 0, {}},
        {"no off hours, a time to respond", false, true, 1, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate->calls.clear();
        offHours.received.clear();
        manager().effectiveTTRTimes.clear();
        manager().setOffHoursTime(std::nullopt, kBrandID);
        if (c.offHours) {
            // Off hours begin through an ordinary update, which stores an effective time as well;
            // the check for none at the end of the case then shows that the change erased it.
            update(ms(kNow + 600), ms(kNow + 600));
            ASSERT_EQ(posted(), std::vector<bool>{true});
            // Drops the report and the notification of the preparation, so the counts below belong
            // to the change alone.
            delegate->calls.clear();
            offHours.received.clear();
        }
        const auto effective = c.effective ? std::optional<NumberValue>(NumberValue(ms(kNow + 60))) : std::nullopt;
        // No extra details are passed, so this change carries no delay in any of the cases.
        handler().handleTTRResponse(result(std::string(kConversationID), effective));
        EXPECT_EQ(delegate->count("didReceiveTTRUpdate"), c.reports);
        EXPECT_EQ(delegate->count("offHoursDidEnd"), c.ends);
        for (const auto& call : delegate->callsOf("offHoursDidEnd")) EXPECT_EQ(call.conversation, conversation);
        EXPECT_EQ(posted(), c.posts);
        EXPECT_EQ(manager().getOffHoursTime(kBrandID), std::nullopt);
        EXPECT_EQ(manager().getEffectiveTTRTime(kBrandID), std::nullopt);
    }
    // Told once: a second such change finds the off hours over already.
    delegate->calls.clear();
    offHours.received.clear();
    handler().handleTTRResponse(result(std::string(kConversationID), std::nullopt));
    EXPECT_EQ(delegate->count("offHoursDidEnd"), 0u);
    EXPECT_TRUE(offHours.received.empty());
}

TEST_F(TimeToRespondTest, AnOffHoursPeriodOnTheClock) {
    // The effective time lies 300 s ahead and the delay 600 s ahead, so advancing the clock by 601
    // s passes both in one step.
    const std::int64_t effective = ms(kNow + 300);
    const std::int64_t until = ms(kNow + 600);

    // Outside off-hours every update is reported.
    for (int i = 0; i < 3; ++i) update(effective);
    // Outside off hours no effective time is kept, so there is nothing for the repeated update to
    // be compared with.
    EXPECT_EQ(delegate->count("didReceiveTTRUpdate"), 3u);
    EXPECT_EQ(manager().getEffectiveTTRTime(kBrandID), std::nullopt);

    // The same off-hours update twice: one report, one announcement.
    delegate->calls.clear();
    update(effective, until);
    update(effective, until);
    EXPECT_EQ(delegate->count("didReceiveTTRUpdate"), 1u);
    EXPECT_EQ(posted(), std::vector<bool>{true});

    // Once the effective time has passed, a repeated update is no longer reported; the period
    // ends by the clock at its delay, and the repetition of that delay tells nothing more.
    advance(601);
    // No update has arrived since the clock moved: the false comes from the clock alone. The
    // repeated delay that follows is then a past one with no off hours left to end.
    EXPECT_EQ(posted(), (std::vector<bool>{true, false}));
    update(effective, until);
    EXPECT_EQ(delegate->count("didReceiveTTRUpdate"), 1u);
    EXPECT_EQ(posted(), (std::vector<bool>{true, false}));
    EXPECT_EQ(manager().getOffHoursTime(kBrandID), std::nullopt);
}

TEST_F(TimeToRespondTest, NothingHappensWithoutAnOpenConversationOrTimes) {
    // The state of the stored conversation decides, since the details of this update still say
    // OPEN.
    conversation->setStateRaw(std::string("CLOSE"));
    update(ms(kNow + 60), ms(kNow + 600));
    EXPECT_TRUE(logs->has(LogLevel::DEBUG, "Ignoring TTR for closed conversation"));
    conversation->setStateRaw(std::string("OPEN"));

    handler().handleTTRResponse(nullptr);
    handler().handleTTRResponse(result(std::nullopt, NumberValue(ms(kNow + 60))));
    handler().handleTTRResponse(result(std::string("C-unknown"), NumberValue(ms(kNow + 60))));
    // This change has a delay but no effective time, so there is nothing to report, and no off
    // hours are stored that it could end.
    handler().handleTTRResponse(result(std::string(kConversationID), std::nullopt, {{"delay", {{"tillWhen", 5}}}}));
    // Server times that cannot be taken back to the local clock are dropped, not wrapped.
    manager().clockDiff = 1;
    handler().handleTTRResponse(
        result(std::string(kConversationID), NumberValue(std::numeric_limits<std::int64_t>::min())));
    // This value is beyond a 64-bit integer even before the difference is taken off.
    handler().handleTTRResponse(result(std::string(kConversationID), NumberValue(1e300)));

    EXPECT_EQ(delegate->count("didReceiveTTRUpdate"), 0u);
    EXPECT_TRUE(offHours.received.empty());
    EXPECT_TRUE(manager().effectiveTTRTimes.empty());
    EXPECT_EQ(manager().getOffHoursTime(kBrandID), std::nullopt);
}

// Storing the times and posting the notification do not depend on a report reaching anyone, so
// both are checked with the delegate gone.
TEST_F(TimeToRespondTest, WithoutDelegateTheRulesStillApply) {
    handler().delegate.reset();
    update(ms(kNow + 60), ms(kNow + 600));
    EXPECT_EQ(manager().getEffectiveTTRTime(kBrandID), Date(kNow + 60));
    EXPECT_EQ(posted(), std::vector<bool>{true});
}

}  // namespace
}  // namespace orvanta::testing
