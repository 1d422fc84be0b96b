/*
 * Checks the timer that spaces out retries, on a clock moved by hand. Each call of
 * nextBackOffMillis() either schedules one wait, twice as long as the one before, or gives up and
 * tells the delegate why. When a wait ends, the delegate gets the attempt number and the time
 * measured so far, and the timer is ready to be asked again. After giving up it refuses further
 * calls until reset(). Settings and sums are in milliseconds, while the clock and fire dates are
 * in seconds.
 */
#include "session/http/UDExponentialBackoffTimer.h"

#include "platform/dispatch/RunLoop.h"
#include "session/support/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

using namespace orvanta;
using orvanta::testing::ManualClockTest;

namespace {

// One call of the delegate: attempts counts from 1, and elapsed is the sum of the measured waits
// in milliseconds.
struct Fired {
    int attempts;
    double elapsed;
};

// Keeps the delegate's calls in order, so that a test can check how many came as well as what they
// carried.
class RecordingTimerDelegate final : public UDExponentialBackoffTimerDelegate {
public:
    void backoffTimerFired(int attempts, double elapsedTime) override { fired.push_back({attempts, elapsedTime}); }
    void backoffTimerStop(BackoffIvalidationType reason) override { stops.push_back(reason); }

    std::vector<Fired> fired;
    std::vector<BackoffIvalidationType> stops;
};

class BackoffTimerTest : public ManualClockTest {
protected:
    // The HTTP request operation's settings, or the history query's.
    std::shared_ptr<UDExponentialBackoffTimer> httpTimer() {
        // In order: the limit for the total time, the first wait, the largest single wait and the
        // factor between waits, with times in milliseconds. The history settings differ only in
        // their first wait of 5 s.
        return std::make_shared<UDExponentialBackoffTimer>(100000, 3000, 40000, 2, 0.0, delegate);
    }
    std::shared_ptr<UDExponentialBackoffTimer> historyTimer() {
        return std::make_shared<UDExponentialBackoffTimer>(100000, 5000, 40000, 2, 0.0, delegate);
    }
    // The wait now scheduled, in seconds.
    double pendingWait(const UDExponentialBackoffTimer& timer) {
        auto fireDate = timer.pendingFireDate();
        EXPECT_TRUE(fireDate.has_value());
        // The clock moves only when a test moves it, so right after scheduling this is the whole
        // wait. -1 marks a missing one and equals no expected value.
        return fireDate ? *fireDate - clock->now() : -1;
    }

    std::shared_ptr<RecordingTimerDelegate> delegate = std::make_shared<RecordingTimerDelegate>();
};

TEST_F(BackoffTimerTest, HttpSettingsWaitThreeSixTwelveTwentyFourThenGiveUpAtTheLargestWait) {
    auto timer = httpTimer();
    const double waits[] = {3, 6, 12, 24};
    // Running sums of the waits: 3000, then 3000 + 6000 = 9000, then 21000 and 45000.
    const double sums[] = {3000, 9000, 21000, 45000};
    for (int i = 0; i < 4; ++i) {
        timer->nextBackOffMillis();
        EXPECT_EQ(timer->backoffStatus(), BackoffStatus::RUNNING);
        EXPECT_DOUBLE_EQ(pendingWait(*timer), waits[i]);
        // Stops one millisecond short to show that the wait is not cut, then takes the last step
        // to the exact fire time.
        advance(waits[i] - 0.001);
        EXPECT_EQ(delegate->fired.size(), static_cast<std::size_t>(i));
        advance(0.001);
        ASSERT_EQ(delegate->fired.size(), static_cast<std::size_t>(i + 1));
        EXPECT_EQ(delegate->fired.back().attempts, i + 1);
        EXPECT_NEAR(delegate->fired.back().elapsed, sums[i], 1e-6);
        EXPECT_EQ(timer->backoffStatus(), BackoffStatus::IDLE);
    }
    // 48 s would pass the 40 s largest wait: the give-up comes inside the call, once.
    timer->nextBackOffMillis();
    ASSERT_EQ(delegate->stops.size(), 1u);
    EXPECT_EQ(delegate->stops[0], BackoffIvalidationType::MAX_INTERVAL_TIME_REACHED);
    EXPECT_EQ(timer->backoffStatus(), BackoffStatus::FINISHED);
    EXPECT_FALSE(timer->pendingFireDate());

    // Refused until reset; then the first wait again.
    timer->nextBackOffMillis();
    advance(100);
    EXPECT_EQ(delegate->fired.size(), 4u);
    EXPECT_EQ(delegate->stops.size(), 1u);
    timer->reset();
    EXPECT_EQ(timer->backoffStatus(), BackoffStatus::INITIALIZED);
    timer->nextBackOffMillis();
    EXPECT_DOUBLE_EQ(pendingWait(*timer), 3);
}

TEST_F(BackoffTimerTest, AWaitEqualToTheLargestWaitIsScheduled) {
    auto timer = historyTimer();
    // The waits double to exactly 40 s, which the limit still allows. The next would be 80 s:
    // together with the 75 s already spent it would pass the total limit too, yet the reason given
    // is the single wait, so that limit goes first.
    for (double wait : {5.0, 10.0, 20.0, 40.0}) {
        timer->nextBackOffMillis();
        EXPECT_DOUBLE_EQ(pendingWait(*timer), wait);
        advance(wait);
    }
    EXPECT_EQ(delegate->fired.size(), 4u);
    timer->nextBackOffMillis();
    ASSERT_EQ(delegate->stops.size(), 1u);
    EXPECT_EQ(delegate->stops[0], BackoffIvalidationType::MAX_INTERVAL_TIME_REACHED);
}

TEST_F(BackoffTimerTest, AskingAgainWhileAWaitRunsIsRefusedAndOnlyOneAttemptFires) {
    auto timer = httpTimer();
    timer->nextBackOffMillis();
    advance(1);
    // Refused because the first wait is still running: it neither starts a second wait nor raises
    // the count, and the first one fires as planned.
    timer->nextBackOffMillis();
    EXPECT_EQ(timer->numberOfAttemps(), 1);
    advance(100);
    ASSERT_EQ(delegate->fired.size(), 1u);
    EXPECT_EQ(delegate->fired[0].attempts, 1);
}

TEST_F(BackoffTimerTest, ResetDuringAWaitCancelsItAndCountsAfresh) {
    auto timer = httpTimer();
    timer->nextBackOffMillis();
    advance(3);
    timer->nextBackOffMillis();
    // The second wait is running at this point. Only the first one has fired, so the count stays
    // at 1 after 100 s, and a reset is not reported to the delegate as a stop.
    timer->reset();
    EXPECT_EQ(timer->numberOfAttemps(), 0);
    EXPECT_EQ(timer->cumsum(), 0);
    EXPECT_EQ(timer->backoffStatus(), BackoffStatus::INITIALIZED);
    advance(100);
    EXPECT_EQ(delegate->fired.size(), 1u);
    EXPECT_TRUE(delegate->stops.empty());
}

TEST_F(BackoffTimerTest, MeasuredWaitsFarBeyondTheNominalOnesReachTheTimeLimit) {
    auto timer = httpTimer();
    timer->nextBackOffMillis();
    // The application was suspended: the wait is measured at 60 s instead of 3 s.
    clock->advance(60);
    runUntilIdle();
    ASSERT_EQ(delegate->fired.size(), 1u);
    EXPECT_NEAR(delegate->fired[0].elapsed, 60000, 1e-6);
    // The next wait is 6 s: waits grow from the nominal 3 s, not from the measured 60 s. Only the
    // total uses measured time.
    timer->nextBackOffMillis();
    advance(6);
    timer->nextBackOffMillis();
    advance(12);
    // 60 + 6 + 12 = 78 s measured; with the next 24 s wait that passes 100 s.
    timer->nextBackOffMillis();
    // 78 + 24 = 102 s is over the 100 s limit, while 24 s alone is below the 40 s one, so the
    // total time is the reason.
    ASSERT_EQ(delegate->stops.size(), 1u);
    EXPECT_EQ(delegate->stops[0], BackoffIvalidationType::MAX_TIME_EPLAPSED_REACHED);
}

TEST_F(BackoffTimerTest, AFirstWaitBeyondALimitGivesUpAtOnceWithoutScheduling) {
    struct Case {
        double maxElapsed, initial, maxInterval;
        BackoffIvalidationType reason;
    };
    // The first row asks for 50 s, over the 40 s largest wait but within the 100 s total. The
    // second asks for 3 s, within the largest wait but over a total of 1 s. Each row thus breaks
    // just one limit.
    const Case cases[] = {{100000, 50000, 40000, BackoffIvalidationType::MAX_INTERVAL_TIME_REACHED},
                          {1000, 3000, 40000, BackoffIvalidationType::MAX_TIME_EPLAPSED_REACHED}};
    for (const auto& c : cases) {
        auto recorder = std::make_shared<RecordingTimerDelegate>();
        auto timer = std::make_shared<UDExponentialBackoffTimer>(c.maxElapsed, c.initial, c.maxInterval, 2, 0.0,
                                                                 recorder);
        timer->nextBackOffMillis();
        EXPECT_EQ(recorder->stops, std::vector<BackoffIvalidationType>{c.reason});
        // A wait that was refused is not counted as an attempt and leaves no scheduled time
        // behind.
        EXPECT_EQ(timer->numberOfAttemps(), 0);
        EXPECT_FALSE(timer->lastSchedualedTime());
    }
}

TEST_F(BackoffTimerTest, GivingUpIsALogRecordNeverALineOnStandardOutput) {
    auto logs = orvanta::testing::LogCapture::install();
    // A first wait of 3 s against a total of 1 s makes the timer give up inside the call, which is
    // between the start and the end of the capture.
    auto timer = std::make_shared<UDExponentialBackoffTimer>(1000, 3000, 40000, 2, 0.0, delegate);
    ::testing::internal::CaptureStdout();
    timer->nextBackOffMillis();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(delegate->stops.size(), 1u);
    // Nothing was ever scheduled, so the record has 0 attempts and nil where a scheduled time
    // would stand.
    EXPECT_TRUE(logs->contains(LogLevel::DEBUG, "backoff timer invalidated. after 0 attempts and nil total time spent "
                                                "is 0.0 millis"));
}

TEST_F(BackoffTimerTest, AReleasedTimerNeverFiresAndAGoneDelegateIsSkipped) {
    auto released = httpTimer();
    released->nextBackOffMillis();
    // The pending wait does not keep the timer alive, so dropping its only owner also drops the
    // wait.
    released.reset();
    advance(3);
    EXPECT_TRUE(delegate->fired.empty());

    auto kept = httpTimer();
    kept->nextBackOffMillis();
    // The timer does not own its delegate, so this releases it. The wait still runs out and is
    // added to the sum; only the call to the delegate is left out.
    delegate.reset();
    advance(3);
    EXPECT_EQ(kept->backoffStatus(), BackoffStatus::IDLE);
    EXPECT_NEAR(kept->cumsum(), 3000, 1e-6);
}

// Raw texts are matched letter for letter, including case, and follow the spelling of the enum
// cases. Correcting a spelling on one side only would make the lookup fail.
TEST(BackoffEnumTest, RawValuesAreTheCaseNames) {
    EXPECT_EQ(backoffStatusFromRaw("IDLE"), BackoffStatus::IDLE);
    EXPECT_EQ(backoffStatusFromRaw("idle"), std::nullopt);
    EXPECT_EQ(backoffStatusFromRaw(""), std::nullopt);
    EXPECT_EQ(rawValue(BackoffIvalidationType::MAX_TIME_EPLAPSED_REACHED), "MAX_TIME_EPLAPSED_REACHED");
    EXPECT_EQ(backoffIvalidationTypeFromRaw("UNKNOWEN"), BackoffIvalidationType::UNKNOWEN);
    EXPECT_EQ(backoffIvalidationTypeFromRaw("UNKNOWN"), std::nullopt);
}

}  // namespace
