/*
 * Tracks a drag in window coordinates and converts to a view's coordinates only when a caller
 * asks. The touch handlers keep the start, the last two points and their clock times;
 * translation() reads start to current plus an offset, and velocity() reads the last two samples.
 */
#include "platform/ui/views/PanGestureRecognizer.h"

#include "platform/dispatch/Clock.h"
#include "platform/ui/views/View.h"

namespace platform::ui {

Point PanGestureRecognizer::viewVector(const Point& vector, const View* view) const {
    if (!view) return vector;
    // Converting both the origin and the vector and subtracting cancels the view's position, which
    // must not affect a distance.
    const Point a = view->convertPointFrom({0, 0}, nullptr);
    const Point b = view->convertPointFrom(vector, nullptr);
    return b - a;
}

Point PanGestureRecognizer::windowVector(const Point& vector, const View* view) const {
    if (!view) return vector;
    const Point a = view->convertPointTo({0, 0}, nullptr);
    const Point b = view->convertPointTo(vector, nullptr);
    return b - a;
}

Point PanGestureRecognizer::translation(const View* view) const {
    return viewVector(current_ - start_ + offset_, view);
}

void PanGestureRecognizer::setTranslation(const Point& translation, const View* view) {
    // Picks the offset that makes translation() return the given value now: after 30 points of
    // travel, setting 0 stores -30, and 5 points more reads as 5.
    offset_ = windowVector(translation, view) - (current_ - start_);
}

Point PanGestureRecognizer::velocity(const View* view) const {
    const double dt = currentTime_ - previousTime_;
    // Two samples at the same clock time, as right after touchesBegan, give zero velocity instead
    // of a division by zero.
    if (dt <= 0) return {};
    const Point d = current_ - previous_;
    return viewVector({d.x / dt, d.y / dt}, view);
}

void PanGestureRecognizer::touchesBegan(const Point& point) {
    GestureRecognizer::touchesBegan(point);
    start_ = current_ = previous_ = point;
    offset_ = {};
    previousTime_ = currentTime_ = dispatch::Clock::current().now();
}

void PanGestureRecognizer::touchesMoved(const Point& point) {
    GestureRecognizer::touchesMoved(point);
    previous_ = current_;
    previousTime_ = currentTime_;
    current_ = point;
    currentTime_ = dispatch::Clock::current().now();
    if (state() == State::possible) {
        if (start_.distanceTo(point) > hysteresis) setState(State::began);
    } else if (state() == State::began || state() == State::changed) {
        setState(State::changed);
    }
}

void PanGestureRecognizer::touchesEnded(const Point& point) {
    GestureRecognizer::touchesEnded(point);
    if (state() == State::possible) {
        setState(State::failed);
    } else if (state() == State::began || state() == State::changed) {
        current_ = point;
        setState(State::ended);
    }
}

void PanGestureRecognizer::simulate(State state, const Point& translationInView) {
    if (hasFinished() && state != State::failed) reset();
    // Leaving possible for any state also takes a fresh start, so the travel is not measured from
    // an earlier drag.
    if (state == State::began || this->state() == State::possible) {
        start_ = locationInWindow();
        offset_ = {};
    }
    previous_ = current_;
    previousTime_ = currentTime_;
    const View* v = view().get();
    current_ = start_ + windowVector(translationInView, v);
    currentTime_ = dispatch::Clock::current().now();
    setLocationInWindow(current_);
    setState(state);
}

}  // namespace platform::ui
