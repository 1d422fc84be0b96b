/*
 * Recognizes a long press by racing a one-shot timer against the touches. touchesBegan starts the
 * timer, whose callback moves the state from possible to began if the finger is still down, and
 * the move and end handlers then act on whichever state they find. Lifting, cancelling, reset and
 * destruction stop the timer, so a press that is over cannot begin late.
 */
#include "platform/ui/views/LongPressGestureRecognizer.h"

#include "platform/dispatch/Timer.h"

namespace platform::ui {

LongPressGestureRecognizer::~LongPressGestureRecognizer() { cancelTimer(); }

void LongPressGestureRecognizer::cancelTimer() {
    if (auto t = std::move(timer_)) {
        timer_ = nullptr;
        t->invalidate();
    }
}

void LongPressGestureRecognizer::touchesBegan(const Point& point) {
    GestureRecognizer::touchesBegan(point);
    start_ = point;
    cancelTimer();
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    // The callback captures a weak pointer so that a pending timer does not keep the recognizer
    // alive.
    timer_ = dispatch::Timer::scheduled(minimumPressDuration, false, [weak](dispatch::Timer&) {
        auto self = std::static_pointer_cast<LongPressGestureRecognizer>(weak.lock());
        if (!self) return;
        self->timer_ = nullptr;
        if (self->touching_ && self->state() == State::possible) self->setState(State::began);
    });
}

void LongPressGestureRecognizer::touchesMoved(const Point& point) {
    GestureRecognizer::touchesMoved(point);
    if (state() == State::possible) {
        // Measures straight-line distance from the start, not path length; with the default limit,
        // exactly 10 points still passes.
        if (start_.distanceTo(point) > allowableMovement) {
            cancelTimer();
            setState(State::failed);
        }
    } else if (state() == State::began || state() == State::changed) {
        setState(State::changed);
    }
}

void LongPressGestureRecognizer::touchesEnded(const Point& point) {
    GestureRecognizer::touchesEnded(point);
    cancelTimer();
    if (state() == State::possible) {
        setState(State::failed);
    } else if (state() == State::began || state() == State::changed) {
        setState(State::ended);
    }
}

void LongPressGestureRecognizer::touchesCancelled() {
    cancelTimer();
    GestureRecognizer::touchesCancelled();
}

void LongPressGestureRecognizer::reset() {
    cancelTimer();
    GestureRecognizer::reset();
}

}  // namespace platform::ui
