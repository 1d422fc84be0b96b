/*
 * Drives a handler from a repeating timer. addToMainRunLoop() starts it, each tick() that is not
 * paused stamps the time and counts a frame before the handler runs, and invalidate() ends it for
 * good, breaking the ownership cycle between link and timer.
 */
#include "platform/ui/animation/DisplayLink.h"

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Timer.h"

namespace platform::ui {

std::shared_ptr<DisplayLink> DisplayLink::make(Handler handler) {
    return std::make_shared<DisplayLink>(Token{}, std::move(handler));
}

DisplayLink::~DisplayLink() {
    if (timer_) timer_->invalidate();
}

double DisplayLink::duration() const {
    return 1.0 / (preferredFramesPerSecond > 0 ? preferredFramesPerSecond : 60);
}

void DisplayLink::addToMainRunLoop() {
    if (!valid_ || timer_) return;
    timestamp_ = dispatch::Clock::current().now();
    // The timer's handler holds the link: the run loop keeps it until invalidate().
    auto self = shared_from_this();
    timer_ = dispatch::Timer::scheduled(duration(), true, [self](dispatch::Timer&) { self->tick(); });
}

void DisplayLink::invalidate() {
    valid_ = false;
    if (auto timer = std::move(timer_)) {
        timer_ = nullptr;
        timer->invalidate();
    }
}

void DisplayLink::tick() {
    if (!valid_ || paused_) return;
    timestamp_ = dispatch::Clock::current().now();
    ++frames_;
    // Keeps the link alive until the handler returns, even if the handler invalidates it and drops
    // the last other reference.
    auto keep = shared_from_this();
    if (handler_) handler_(*this);
}

}  // namespace platform::ui
