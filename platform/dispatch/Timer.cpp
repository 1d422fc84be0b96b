/*
 * Schedules each timer as a run-loop entry that holds a shared pointer to it, and runs the handler
 * on the timer's queue when the entry comes due. A repeating timer cycles between arm() and
 * onDue(), while a one-shot becomes invalid before its handler runs. The mutex is not held while a
 * handler runs, so the handler may call back into the timer.
 */
#include "platform/dispatch/Timer.h"

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"

#include <algorithm>
#include <cmath>

namespace platform::dispatch {

namespace {
// A repeating timer never fires more often than this, so runUntilIdle() always ends.
constexpr double kMinimumRepeat = 0.0001;
}  // namespace

Timer::Timer(double interval, bool repeats, Handler handler, Queue queue)
    : interval_(repeats ? std::max(interval, kMinimumRepeat) : std::max(interval, 0.0)),
      repeats_(repeats),
      handler_(std::move(handler)),
      queue_(std::move(queue)) {}

Timer::~Timer() = default;

std::shared_ptr<Timer> Timer::scheduled(double interval, bool repeats, Handler handler, Queue queue) {
    std::shared_ptr<Timer> timer(new Timer(interval, repeats, std::move(handler), std::move(queue)));
    // Armed only once a shared_ptr owns the timer, since arm() needs shared_from_this().
    timer->arm(Clock::current().now() + timer->interval_);
    return timer;
}

void Timer::arm(double fireDate) {
    std::lock_guard lock(mutex_);
    if (!valid_) return;
    fireDate_ = fireDate;
    scheduledId_ = RunLoop::main().scheduleAt(fireDate, [self = shared_from_this()] { self->onDue(); });
}

void Timer::onDue() {
    double due;
    {
        std::lock_guard lock(mutex_);
        // invalidate() may come after the loop has taken the entry, too late for cancel() to
        // remove it.
        if (!valid_) return;
        scheduledId_ = 0;
        due = fireDate_;
        if (!repeats_) valid_ = false;
    }
    if (repeats_) {
        // Like the platform: missed fires are skipped, the next one stays on the grid.
        const double now = Clock::current().now();
        // With due 10, interval 1 and now 12.5, 11 has passed, so next is 10 + 1 * (2 + 1) = 13.
        // Arming before delivery lets an invalidate() in the handler cancel that entry.
        double next = due + interval_;
        if (next <= now) next = due + interval_ * (std::floor((now - due) / interval_) + 1);
        arm(next);
    }
    deliver();
}

void Timer::deliver() {
    auto self = shared_from_this();
    if (queue_.isCurrent()) {
        if (handler_) handler_(*this);
        return;
    }
    queue_.async([self] {
        if (self->handler_) self->handler_(*self);
    });
}

void Timer::fire() {
    {
        std::lock_guard lock(mutex_);
        if (!valid_) return;
    }
    if (!repeats_) {
        invalidate();
        // Still delivered once: firing a one-shot timer runs it and ends it.
        if (queue_.isCurrent()) {
            if (handler_) handler_(*this);
        } else {
            auto self = shared_from_this();
            queue_.async([self] {
                if (self->handler_) self->handler_(*self);
            });
        }
        return;
    }
    deliver();
}

void Timer::invalidate() {
    std::uint64_t id;
    {
        std::lock_guard lock(mutex_);
        valid_ = false;
        id = scheduledId_;
        scheduledId_ = 0;
    }
    // Done outside the lock, as the dropped entry may hold the last reference to this timer.
    if (id) RunLoop::main().cancel(id);
}

bool Timer::isValid() const {
    std::lock_guard lock(mutex_);
    return valid_;
}

double Timer::fireDate() const {
    std::lock_guard lock(mutex_);
    return fireDate_;
}

}  // namespace platform::dispatch
