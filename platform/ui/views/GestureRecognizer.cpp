/*
 * Runs the state machine of a gesture. The touch methods keep the location and the touching flag,
 * while setState() asks the delegate about a start, tells the observer and calls the actions.
 * Touches alone never make this base class recognize anything: that takes a setState() call from a
 * subclass, or fire(). A recognizer must be owned by a shared_ptr, because setState() calls
 * shared_from_this().
 */
#include "platform/ui/views/GestureRecognizer.h"

#include "platform/dispatch/Queue.h"
#include "platform/ui/views/View.h"

namespace platform::ui {

std::string rawValue(GestureRecognizer::State state) {
    switch (state) {
    case GestureRecognizer::State::possible: return "possible";
    case GestureRecognizer::State::began: return "began";
    case GestureRecognizer::State::changed: return "changed";
    case GestureRecognizer::State::ended: return "ended";
    case GestureRecognizer::State::cancelled: return "cancelled";
    case GestureRecognizer::State::failed: return "failed";
    }
    return "possible";
}

GestureRecognizer::GestureRecognizer(Action action) {
    if (action) actions_.push_back(std::move(action));
}

GestureRecognizer::~GestureRecognizer() = default;

void GestureRecognizer::addTarget(Action action) {
    if (action) actions_.push_back(std::move(action));
}

void GestureRecognizer::setEnabled(bool enabled) {
    // The flag goes first; setState() still lets cancelled through for a disabled recognizer, so
    // the actions hear of the end.
    enabled_ = enabled;
    if (!enabled && (state_ == State::began || state_ == State::changed)) {
        setState(State::cancelled);
    }
}

Point GestureRecognizer::location(const View* view) const {
    if (!view) return location_;
    return view->convertPointFrom(location_, nullptr);
}

bool GestureRecognizer::hasFinished() const {
    return state_ == State::ended || state_ == State::cancelled || state_ == State::failed;
}

void GestureRecognizer::touchesBegan(const Point& point) {
    // Must come before touching_ is set, since reset() clears it.
    if (hasFinished()) reset();
    touching_ = true;
    location_ = point;
}

void GestureRecognizer::touchesMoved(const Point& point) { location_ = point; }

void GestureRecognizer::touchesEnded(const Point& point) {
    touching_ = false;
    location_ = point;
}

void GestureRecognizer::touchesCancelled() {
    touching_ = false;
    // A gesture under way reports its cancellation to the actions; one still possible fails, which
    // calls none.
    if (state_ == State::began || state_ == State::changed) {
        setState(State::cancelled);
    } else if (state_ == State::possible) {
        setState(State::failed);
    }
}

void GestureRecognizer::preventRecognition() {
    if (state_ == State::possible) state_ = State::failed;
}

void GestureRecognizer::reset() {
    state_ = State::possible;
    recognized_ = false;
    touching_ = false;
}

void GestureRecognizer::setState(State state) {
    if (!enabled_ && state != State::failed && state != State::cancelled) return;
    // True for a continuous gesture that begins and for a discrete one that goes straight to
    // ended. Going from began to ended is not a second recognition.
    const bool recognizing = state_ == State::possible && (state == State::began || state == State::ended);
    if (recognizing) {
        auto d = delegate.lock();
        // Asked while the state is still possible. A refusal ends in failed, with neither observer
        // nor actions called.
        if (d && !d->gestureRecognizerShouldBegin(*this)) {
            state_ = State::failed;
            return;
        }
        recognized_ = true;
    }
    state_ = state;
    // Keeps this object alive if an action drops the last other reference to it.
    auto keep = shared_from_this();
    if (recognizing && recognitionObserver_) recognitionObserver_(*this);
    if (state == State::began || state == State::changed || state == State::ended || state == State::cancelled) {
        // A copy, because an action may add or remove targets while the loop runs.
        const auto actions = actions_;
        for (const auto& action : actions) action(*this);
    }
}

void GestureRecognizer::fire(State state, const Point& locationInView) {
    dispatch::assertMain("GestureRecognizer::fire");
    // Back to possible first, so that setState() treats this as a new start and asks the delegate
    // again.
    if (hasFinished() && state != State::failed) reset();
    if (auto v = view()) {
        // location_ is held in window coordinates, hence the conversion from the view's own.
        location_ = v->convertPointTo(locationInView, nullptr);
    } else {
        location_ = locationInView;
    }
    setState(state);
}

void GestureRecognizer::attachToView(const std::shared_ptr<View>& view) { view_ = view; }

void GestureRecognizer::detachFromView(const View* view) {
    // A detach from a view that is no longer the current one leaves the newer link in place.
    if (view_.lock().get() == view || view_.expired()) view_.reset();
}

}  // namespace platform::ui
