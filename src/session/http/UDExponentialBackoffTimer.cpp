/*
 * Spaces out retries with growing waits and gives up when a wait or the total would pass its
 * limit. The owner calls nextBackOffMillis() after each failed attempt; that arms a one-shot
 * timer, whose firing calls the delegate, and the owner must ask again for the next wait. Status
 * and counters are changed under mutex_, which is released before the delegate is called because
 * the delegate may call back into this object. reset() returns the count to zero for a new series.
 */
#include "session/http/UDExponentialBackoffTimer.h"

#include "foundation/logging/LogsManager.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Timer.h"
#include "session/support/DescriptionText.h"

#include <cmath>
#include <string>

namespace orvanta {

using platform::dispatch::Clock;
using platform::dispatch::Timer;

UDExponentialBackoffTimer::UDExponentialBackoffTimer(double maxElapsedTimeMillis, double initialIntervalMillis,
                                                     double maxIntervalMillis, double multiplier,
                                                     std::optional<double> randomizationFactor,
                                                     std::weak_ptr<UDExponentialBackoffTimerDelegate> delegate,
                                                     platform::dispatch::Queue queue)
    : maxElapsedTimeMillis(maxElapsedTimeMillis),
      initialIntervalMillis(initialIntervalMillis),
      maxIntervalMillis(maxIntervalMillis),
      multiplier(multiplier),
      randomizationFactor(randomizationFactor),
      backoffTimerDelegate_(std::move(delegate)),
      queue_(std::move(queue)) {}

UDExponentialBackoffTimer::~UDExponentialBackoffTimer() {
    backoffStatus_ = BackoffStatus::STOPPED;
    if (backoffTimer_) backoffTimer_->invalidate();
    backoffTimer_.reset();
    backoffTimerDelegate_.reset();
}

// Accepted only when no wait is pending. A call while RUNNING is ignored rather than stacking a
// second wait, and after FINISHED nothing is accepted until reset().
void UDExponentialBackoffTimer::nextBackOffMillis() {
    std::unique_lock lock(mutex_);
    if (backoffStatus_ != BackoffStatus::INITIALIZED && backoffStatus_ != BackoffStatus::IDLE &&
        backoffStatus_ != BackoffStatus::STARTED) {
        lock.unlock();
        QVLOG_INFO("Next retry can be called only on IDLE or STARTED or INITIALIZED times - abort");
        return;
    }
    // With an initial 3000 and a multiplier of 2, attempts 0 to 3 give 3000, 6000, 12000 and
    // 24000. The next gives 48000, which a maximum of 40000 refuses; a wait equal to the maximum
    // is still allowed.
    const double wait = initialIntervalMillis * std::pow(multiplier, static_cast<double>(numberOfAttemps_));
    std::optional<BackoffIvalidationType> reason;
    if (wait > maxIntervalMillis) {
        // The total is tested with the coming wait included: after about 21000 ms, a wait of 24000
        // breaks a limit of 40000 and is never started.
        reason = BackoffIvalidationType::MAX_INTERVAL_TIME_REACHED;
    } else if (cumsum_ + wait > maxElapsedTimeMillis) {
        reason = BackoffIvalidationType::MAX_TIME_EPLAPSED_REACHED;
    }
    if (reason) {
        // Must be released first: finish() locks the same mutex, which is not recursive.
        lock.unlock();
        timerStoppedWithReason(*reason);
        return;
    }
    schduleNextAttept(wait, lock);
}

// Expects the lock held and returns with it released. The count rises before the wait, so the
// first firing reports attempt 1 and the next wait uses exponent 1.
void UDExponentialBackoffTimer::schduleNextAttept(double waitMillis, std::unique_lock<std::mutex>& lock) {
    ++numberOfAttemps_;
    backoffStatus_ = BackoffStatus::RUNNING;
    // Each wait gets its own number, so a block left over from an earlier timer can be told apart
    // and ignored.
    const std::uint64_t generation = ++generation_;
    std::weak_ptr<UDExponentialBackoffTimer> weakSelf = weak_from_this();
    if (backoffTimer_) backoffTimer_->invalidate();
    // The timer takes seconds, so 3000 ms becomes 3.0. Its block holds this object weakly, so a
    // pending wait doesn't keep it alive.
    backoffTimer_ = Timer::scheduled(
        waitMillis / 1000.0, false,
        [weakSelf, generation](Timer&) {
            if (auto self = weakSelf.lock()) self->timerFired(generation);
        },
        queue_);
    // The lock is still held, so a block that fires at once can't read this time before it is set.
    lastSchedualedTime_ = Clock::current().now();
    const double fireDate = backoffTimer_->fireDate();
    lock.unlock();
    QVLOG_INFO("Next attempt will happen in: " + DescriptionText::date(fireDate));
}

void UDExponentialBackoffTimer::timerFired(std::uint64_t generation) {
    std::unique_lock lock(mutex_);
    if (generation != generation_ || backoffStatus_ != BackoffStatus::RUNNING) return;
    // Set before the delegate is called, so that a nextBackOffMillis() made from the callback is
    // accepted.
    backoffStatus_ = BackoffStatus::IDLE;
    if (!lastSchedualedTime_) {
        lock.unlock();
        QVLOG_INFO("last scheduled time is nil, timer stopped");
        if (auto delegate = backoffTimerDelegate_.lock()) delegate->backoffTimerStop(BackoffIvalidationType::UNKNOWEN);
        return;
    }
    // Adds the measured time from scheduling to firing, in milliseconds. Time spent in the
    // attempts themselves is not counted towards the elapsed limit.
    cumsum_ += (Clock::current().now() - *lastSchedualedTime_) * 1000.0;
    const int attempts = numberOfAttemps_;
    const double elapsed = cumsum_;
    auto delegate = backoffTimerDelegate_.lock();
    lock.unlock();
    if (delegate) delegate->backoffTimerFired(attempts, elapsed);
}

// The delegate hears of the stop before the status becomes FINISHED. The refused wait was never
// counted, so the attempts logged by finish() are those that were scheduled.
void UDExponentialBackoffTimer::timerStoppedWithReason(BackoffIvalidationType reason) {
    if (auto delegate = backoffTimerDelegate_.lock()) delegate->backoffTimerStop(reason);
    finish();
}

void UDExponentialBackoffTimer::finish() {
    std::unique_lock lock(mutex_);
    backoffStatus_ = BackoffStatus::FINISHED;
    if (backoffTimer_) backoffTimer_->invalidate();
    std::string sinceLast = "nil";
    if (lastSchedualedTime_) sinceLast = DescriptionText::number((Clock::current().now() - *lastSchedualedTime_) * 1000.0);
    const std::string line = "backoff timer invalidated. after " + std::to_string(numberOfAttemps_) + " attempts and " +
                             sinceLast + " total time spent is " + DescriptionText::number(cumsum_) + " millis";
    lock.unlock();
    QVLOG_DEBUG(line);
}

void UDExponentialBackoffTimer::reset() {
    QVLOG_DEBUG("Reset connect retry attempt timer");
    std::unique_lock lock(mutex_);
    numberOfAttemps_ = 0;
    cumsum_ = 0;
    backoffStatus_ = BackoffStatus::STOPPED;
    if (backoffTimer_) backoffTimer_->invalidate();
    // Invalidating can't recall a block already waiting for the mutex; the new number makes it
    // return without calling the delegate.
    ++generation_;
    backoffStatus_ = BackoffStatus::INITIALIZED;
    lock.unlock();
}

bool UDExponentialBackoffTimer::timerIsValid() const { return backoffStatus_ == BackoffStatus::RUNNING; }

BackoffStatus UDExponentialBackoffTimer::backoffStatus() const {
    std::lock_guard lock(mutex_);
    return backoffStatus_;
}

int UDExponentialBackoffTimer::numberOfAttemps() const {
    std::lock_guard lock(mutex_);
    return numberOfAttemps_;
}

double UDExponentialBackoffTimer::cumsum() const {
    std::lock_guard lock(mutex_);
    return cumsum_;
}

std::optional<double> UDExponentialBackoffTimer::lastSchedualedTime() const {
    std::lock_guard lock(mutex_);
    return lastSchedualedTime_;
}

std::optional<double> UDExponentialBackoffTimer::pendingFireDate() const {
    std::lock_guard lock(mutex_);
    // The timer object is kept after it fires or is reset, so the pointer alone doesn't show a
    // pending wait; the status must be RUNNING too.
    if (!timerIsValid() || !backoffTimer_) return std::nullopt;
    return backoffTimer_->fireDate();
}

}  // namespace orvanta
