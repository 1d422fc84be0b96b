/*
 * Drives a repeating platform timer whose firings call tick(), which counts, reports and in the
 * end stops it. mutex_ guards elapsedTime_ and the swapping of timer_ in start().
 */
#include "session/support/QVTimer.h"

#include "platform/dispatch/Timer.h"

namespace orvanta {

QVTimer::QVTimer(double duration, double interval, Handler handler, platform::dispatch::Queue queue)
    : duration(duration), interval(interval), handler_(std::move(handler)), queue_(std::move(queue)) {}

QVTimer::~QVTimer() {
    if (timer_) timer_->invalidate();
}

void QVTimer::start() {
    // The timer holds only a weak reference, so it does not keep this object alive; a firing that
    // finds it gone ends the timer.
    std::weak_ptr<QVTimer> weakSelf = weak_from_this();
    auto timer = platform::dispatch::Timer::scheduled(
        TickSeconds, true,
        [weakSelf](platform::dispatch::Timer& fired) {
            if (auto self = weakSelf.lock()) {
                self->tick();
            } else {
                fired.invalidate();
            }
        },
        queue_);
    std::lock_guard lock(mutex_);
    // Starting again replaces the running timer but keeps elapsedTime_.
    if (timer_) timer_->invalidate();
    timer_ = std::move(timer);
}

void QVTimer::stop() {
    std::lock_guard lock(mutex_);
    if (timer_) timer_->invalidate();
}

void QVTimer::tick() {
    double elapsed;
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        elapsedTime_ += TickSeconds;
        elapsed = elapsedTime_;
        // Copied out so the handler runs without the lock and may itself call stop() or
        // elapsedTime(), which take it.
        handler = handler_;
    }
    if (handler) handler(elapsed);
    if (elapsed >= duration) stop();
}

double QVTimer::elapsedTime() const {
    std::lock_guard lock(mutex_);
    return elapsedTime_;
}

}  // namespace orvanta
