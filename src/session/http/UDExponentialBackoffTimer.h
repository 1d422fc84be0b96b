#pragma once

#include "platform/dispatch/Queue.h"
#include "session/http/BackoffStatus.h"
#include "session/http/UDExponentialBackoffTimerDelegate.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace platform::dispatch {
class Timer;
}

namespace orvanta {

// Spaces the attempts of work that keeps failing: each asked-for attempt waits
// initialIntervalMillis * multiplier^attempts, and the timer gives up when that wait passes
// maxIntervalMillis or the measured waits plus it pass maxElapsedTimeMillis.
//
// A wait is a one-shot timer on the Clock; nothing blocks while it runs. The delegate hears
// backoffTimerFired on `queue` when the wait is over; a give-up reaches it inside
// nextBackOffMillis(). Make it with std::make_shared; a wait runs while its owner keeps the
// timer, and a released timer never fires.
class UDExponentialBackoffTimer : public std::enable_shared_from_this<UDExponentialBackoffTimer> {
public:
    UDExponentialBackoffTimer(double maxElapsedTimeMillis, double initialIntervalMillis, double maxIntervalMillis,
                              double multiplier, std::optional<double> randomizationFactor,
                              std::weak_ptr<UDExponentialBackoffTimerDelegate> delegate,
                              platform::dispatch::Queue queue = platform::dispatch::Queue::main());
    ~UDExponentialBackoffTimer();
    UDExponentialBackoffTimer(const UDExponentialBackoffTimer&) = delete;
    UDExponentialBackoffTimer& operator=(const UDExponentialBackoffTimer&) = delete;

    // Asks for the next attempt. Refused (INFO log) unless the status is INITIALIZED, IDLE or
    // STARTED, that is while a wait runs and after giving up.
    void nextBackOffMillis();
    // Cancels a pending wait and counts afresh.
    void reset();

    BackoffStatus backoffStatus() const;
    int numberOfAttemps() const;
    // The measured waits since creation or the last reset, in milliseconds.
    double cumsum() const;
    // Seconds since 1970 at which the last wait was scheduled.
    std::optional<double> lastSchedualedTime() const;
    // When the pending wait ends; nothing while no wait is pending.
    std::optional<double> pendingFireDate() const;

    const double maxElapsedTimeMillis;
    const double initialIntervalMillis;
    const double maxIntervalMillis;
    const double multiplier;
    // Kept as given; the waits have no random part.
    const std::optional<double> randomizationFactor;

private:
    void schduleNextAttept(double waitMillis, std::unique_lock<std::mutex>& lock);
    void timerFired(std::uint64_t generation);
    void timerStoppedWithReason(BackoffIvalidationType reason);
    void finish();
    bool timerIsValid() const;

    mutable std::mutex mutex_;
    std::weak_ptr<UDExponentialBackoffTimerDelegate> backoffTimerDelegate_;
    platform::dispatch::Queue queue_;
    double cumsum_ = 0;
    int numberOfAttemps_ = 0;
    std::optional<double> lastSchedualedTime_;
    std::shared_ptr<platform::dispatch::Timer> backoffTimer_;
    BackoffStatus backoffStatus_ = BackoffStatus::INITIALIZED;
    // Which scheduled wait a firing belongs to: a wait cancelled after it fell due is ignored.
    std::uint64_t generation_ = 0;
};

}  // namespace orvanta
