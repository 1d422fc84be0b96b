/*
 * Counts taps across touches and ends the gesture once enough have landed close together in time.
 * A lift short of the required count leaves the state possible, so the next touch can continue the
 * series; moving too far fails it.
 */
#include "platform/ui/views/TapGestureRecognizer.h"

#include "platform/dispatch/Clock.h"

namespace platform::ui {

void TapGestureRecognizer::touchesBegan(const Point& point) {
    // Evaluated before the base class handles the touch, so it judges the state left by the
    // previous tap.
    const bool continuing = taps_ > 0 && state() == State::possible &&
                            dispatch::Clock::current().now() - lastTapTime_ <= maximumTapInterval;
    GestureRecognizer::touchesBegan(point);
    if (!continuing) taps_ = 0;
    start_ = point;
}

void TapGestureRecognizer::touchesMoved(const Point& point) {
    GestureRecognizer::touchesMoved(point);
    if (state() == State::possible && start_.distanceTo(point) > allowableMovement) {
        setState(State::failed);
    }
}

void TapGestureRecognizer::touchesEnded(const Point& point) {
    GestureRecognizer::touchesEnded(point);
    if (state() != State::possible) return;
    if (start_.distanceTo(point) > allowableMovement) {
        setState(State::failed);
        return;
    }
    ++taps_;
    lastTapTime_ = dispatch::Clock::current().now();
    if (taps_ >= numberOfTapsRequired) {
        setState(State::ended);
    }
}

void TapGestureRecognizer::reset() {
    GestureRecognizer::reset();
    taps_ = 0;
}

}  // namespace platform::ui
