/*
 * Drives the TTR pacer with a clock moved by hand and checks at which moments it calls its
 * delegate. The fixture builds an updater around a recording delegate; receive() hands it a model,
 * advance() moves the clock, and the tests compare the recorded times with offsets from the start.
 * Background and foreground changes reach the updater as notifications, after addObservers(). The
 * settings are shared by the whole process, so TearDown() resets them before the next test.
 */
#include "foundation/settings/CoreSettings.h"
#include "persistence/pacing/TTRModel.h"
#include "persistence/pacing/TTRUpdater.h"
#include "persistence/pacing/TTRUpdaterDelegate.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/app/UiNotifications.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace orvanta::testing {
namespace {

using platform::foundation::Date;

// Every call of the pacer, with the clock's time when it came.
class RecordingDelegate : public TTRUpdaterDelegate {
public:
    struct Call {
        double at;
        bool offHours;
        // The time announced, in seconds since 1970; absent when an off-hours call carries no
        // date.
        std::optional<double> date;
    };

    void shouldUpdateTTR(Date ttr) override { calls.push_back({Date::now().timeIntervalSince1970(), false, ttr.timeIntervalSince1970()}); }
    void shouldUpdateOffHours(std::optional<Date> delay) override {
        calls.push_back({Date::now().timeIntervalSince1970(), true,
                         delay ? std::optional<double>(delay->timeIntervalSince1970()) : std::nullopt});
    }

    // Leaves the off-hours calls out: a model without a delay already causes one, which would
    // upset a comparison with the expected notice times.
    std::vector<double> noticeTimes() const {
        std::vector<double> times;
        for (const auto& call : calls)
            if (!call.offHours) times.push_back(call.at);
        return times;
    }

    std::vector<Call> calls;
};

class TTRUpdaterTest : public ManualClockTest {
protected:
    void SetUp() override {
        // The base class goes first, as the clock comes from it; start must be read before a test
        // moves that clock.
        ManualClockTest::SetUp();
        start = clock->now();
        updater = std::make_shared<TTRUpdater>(delegate);
    }

    void TearDown() override {
        // The updater goes first, while the clock and the settings it ran under are still in
        // place.
        updater.reset();
        CoreSettings::shared().reset();
        ManualClockTest::TearDown();
    }

    // A model arriving now; its body runs at once.
    void receive(double effective, std::optional<double> delay = std::nullopt) {
        // The delay is a point in time like the effective time, not a length: start + 3600 means
        // one hour after the start.
        updater->ttrReceived(TTRModel(Date(effective), std::nullopt, std::nullopt,
                                      delay ? std::optional<Date>(Date(*delay)) : std::nullopt));
        runUntilIdle();
    }

    double elapsed() const { return clock->now() - start; }

    double start = 0;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<TTRUpdater> updater;
};

TEST_F(TTRUpdaterTest, TheFirstNoticeWaitsTheFirstDelay) {
    receive(start + 600);
    EXPECT_TRUE(updater->isConversationActive);
    ASSERT_EQ(delegate->calls.size(), 1u);
    EXPECT_TRUE(delegate->calls[0].offHours);
    EXPECT_EQ(delegate->calls[0].date, std::nullopt);
    // The first wait is 10 s: at 9.9 s nothing may have come, and the next 0.1 s reaches the limit
    // exactly.
    advance(9.9);
    EXPECT_TRUE(delegate->noticeTimes().empty());
    advance(0.1);
    EXPECT_EQ(delegate->noticeTimes(), std::vector<double>{start + 10});
    EXPECT_EQ(delegate->calls.back().date, start + 600);
    EXPECT_FALSE(updater->isFirstTime);
    EXPECT_FALSE(updater->pendingUpdate);
}

TEST_F(TTRUpdaterTest, LaterNoticesArePacedByTheInterval) {
    receive(start + 600);
    advance(10);
    ASSERT_EQ(delegate->noticeTimes().size(), 1u);

    // 3 s after the notice: a call 8 s later, 11 s after the notice.
    advance(3);
    receive(start + 700);
    // The model came at start + 13, so its call is due at start + 21; this stops at start + 20.9.
    advance(7.9);
    EXPECT_EQ(delegate->noticeTimes().size(), 1u);
    advance(0.1);
    EXPECT_EQ(delegate->noticeTimes(), (std::vector<double>{start + 10, start + 21}));
    EXPECT_EQ(delegate->calls.back().date, start + 700);

    // 1 s after a notice: the call 8 s later is still inside the interval and gives nothing.
    advance(1);
    receive(start + 800);
    // The call falls due at start + 30, only 9 s after the notice at start + 21, so the time start
    // + 800 is not announced at all.
    advance(30);
    EXPECT_EQ(delegate->noticeTimes().size(), 2u);
    // A model once the interval has passed is announced at once.
    receive(start + 900);
    // The clock stands at start + 52, 31 s after the last notice, so this model does not have to
    // wait for a delayed call.
    EXPECT_EQ(delegate->noticeTimes().back(), elapsed() + start);
    EXPECT_EQ(delegate->calls.back().date, start + 900);
}

TEST_F(TTRUpdaterTest, AnAnnouncedDelayAheadGivesOffHoursAtOnceAndNoNotice) {
    receive(start + 600, start + 3600);
    ASSERT_EQ(delegate->calls.size(), 1u);
    EXPECT_TRUE(delegate->calls[0].offHours);
    EXPECT_EQ(delegate->calls[0].date, start + 3600);
    // The off-hours call takes the place of the notice: no delayed call is left waiting, and the
    // next 60 s stay silent.
    EXPECT_EQ(updater->outstandingUpdates(), 0u);
    advance(60);
    EXPECT_EQ(delegate->calls.size(), 1u);

    // The next model starts a new first wait; a delay that has passed removes the notice.
    receive(start + 700, start + 30);
    ASSERT_EQ(delegate->calls.size(), 2u);
    EXPECT_TRUE(delegate->calls[1].offHours);
    // At start + 60 the delay of start + 30 lies in the past, so it is reported as no date and the
    // notice is scheduled after all: 60 + 10 gives start + 70.
    EXPECT_EQ(delegate->calls[1].date, std::nullopt);
    advance(10);
    EXPECT_EQ(delegate->noticeTimes(), std::vector<double>{start + 70});
}

TEST_F(TTRUpdaterTest, TheFirstWaitIsSuspendedInTheBackground) {
    updater->addObservers();
    updater->addObservers();
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    receive(start + 600);
    advance(4);
    center.post(platform::ui::notifications::ApplicationDidEnterBackground);
    EXPECT_EQ(updater->outstandingUpdates(), 0u);
    advance(60);
    center.post(platform::ui::notifications::ApplicationWillEnterForeground);
    // Observed once, however often the observers were added.
    EXPECT_EQ(updater->outstandingUpdates(), 1u);
    // 4 s of the 10 s wait had run before the background, so 6 s remain from the return at start +
    // 64. The 60 s away do not count.
    advance(5.9);
    EXPECT_TRUE(delegate->noticeTimes().empty());
    advance(0.1);
    EXPECT_EQ(delegate->noticeTimes(), std::vector<double>{start + 70});
}

TEST_F(TTRUpdaterTest, AnInactiveConversationGetsNoNoticeUntilAModelArrives) {
    // Back from the background before any model: the call ends the first wait without a notice.
    updater->addObservers();
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    center.post(platform::ui::notifications::ApplicationDidEnterBackground);
    center.post(platform::ui::notifications::ApplicationWillEnterForeground);
    advance(10);
    EXPECT_FALSE(updater->isFirstTime);
    EXPECT_TRUE(delegate->noticeTimes().empty());
    receive(start + 600);
    // The first wait is already spent and no notice has gone out yet, so the model is announced on
    // arrival, at start + 10, without a second wait.
    EXPECT_EQ(delegate->noticeTimes(), std::vector<double>{start + 10});
}

TEST_F(TTRUpdaterTest, DelayedCallsGoWithTheirOwner) {
    receive(start + 600);
    receive(start + 700);
    EXPECT_EQ(updater->outstandingUpdates(), 2u);
    std::weak_ptr<TTRUpdater> weak = updater;
    updater.reset();
    // Two delayed calls are still waiting here, so this holds only if they do not own the updater.
    EXPECT_TRUE(weak.expired());
    advance(60);
    EXPECT_TRUE(delegate->noticeTimes().empty());
    // Nothing observes the application any more.
    platform::foundation::NotificationCenter::defaultCenter().post(
        platform::ui::notifications::ApplicationWillEnterForeground);
    advance(60);
    EXPECT_TRUE(delegate->noticeTimes().empty());
}

TEST_F(TTRUpdaterTest, SettingsShapeTheWaits) {
    CoreSettings::shared().ttrFirstTimeDelay = 2.0;
    CoreSettings::shared().ttrShowFrequencyInSeconds = 5;
    // Built again once both settings are in place, so that none of its state dates from the
    // default values.
    updater = std::make_shared<TTRUpdater>(delegate);
    EXPECT_EQ(updater->pacingInterval(), 5.0);
    receive(start + 600);
    advance(2);
    EXPECT_EQ(delegate->noticeTimes(), std::vector<double>{start + 2});
    // Without a delegate a notice still counts and restarts the interval.
    delegate.reset();
    advance(5);
    receive(start + 700);
    // The moment of the notice is kept, not the time it announced. The model arrives exactly 5 s
    // after the notice at start + 2, which is enough for the interval.
    EXPECT_EQ(updater->lastTTRFired, Date(start + 7));
}

TEST(TTRModelTest, DescriptionWritesEveryFieldInItsOptionalForm) {
    const TTRModel full(Date(1700000000), Date(1700000060), 42, Date(1700003600));
    EXPECT_EQ(full.description(),
              "effectiveTTR: Optional(2023-11-14 22:13:20 +0000), manualETTR: Optional(2023-11-14 22:14:20 +0000), "
              "ttrValue: Optional(42), delay: Optional(2023-11-14 23:13:20 +0000)");
    // Only the effective time is required. Second 0 is a real date and is written as one, while
    // the omitted fields become nil.
    EXPECT_EQ(TTRModel(Date(0)).description(),
              "effectiveTTR: Optional(1970-01-01 00:00:00 +0000), manualETTR: nil, ttrValue: nil, delay: nil");
}

}  // namespace
}  // namespace orvanta::testing
