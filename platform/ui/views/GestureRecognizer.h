#pragma once

#include "platform/ui/Geometry.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

class GestureRecognizer;
class View;

class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer&) { return true; }
    virtual bool shouldReceiveTouch(GestureRecognizer&, const Point& /*locationInWindow*/) { return true; }
    // When one recognizer of a touch recognizes its gesture, the others still possible fail,
    // unless the delegate of either one answers true here (a host's recognizer beside a view's own).
    virtual bool shouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer& /*other*/) { return false; }
};

// Turns touches on its view into a gesture and calls its actions at each state it
// reports (began, changed, ended, cancelled; a discrete gesture such as a tap reports
// only ended). Touches come from Window::touchDown() and friends, which hit-test, hand
// each touch to the recognizers of the hit view and its ancestors and let one gesture win.
// Tests may also fire a recognizer directly with fire().
class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    enum class State { possible, began, changed, ended, cancelled, failed };
    using Action = std::function<void(GestureRecognizer&)>;

    explicit GestureRecognizer(Action action = {});
    virtual ~GestureRecognizer();

    void addTarget(Action action);
    void removeAllTargets() { actions_.clear(); }

    State state() const { return state_; }
    std::shared_ptr<View> view() const { return view_.lock(); }
    bool isEnabled() const { return enabled_; }
    // Disabling a recognizer in the middle of a gesture cancels it.
    void setEnabled(bool enabled);
    bool cancelsTouchesInView = true;
    bool delaysTouchesBegan = false;
    bool delaysTouchesEnded = true;
    std::weak_ptr<GestureRecognizerDelegate> delegate;
    std::string name;

    // Where the gesture is, in a view's coordinates (null: the window's).
    Point location(const View* view) const;
    int numberOfTouches() const { return touching_ ? 1 : 0; }

    // Touches in window coordinates.
    virtual void touchesBegan(const Point& point);
    virtual void touchesMoved(const Point& point);
    virtual void touchesEnded(const Point& point);
    virtual void touchesCancelled();
    // Back to possible, ready for the next gesture.
    virtual void reset();

    // Puts the recognizer in `state` at a point of its view and runs what that state runs
    // (the delegate may still refuse the start). A recognizer that had finished starts over.
    void fire(State state, const Point& locationInView);

    // Loses to another recognizer of the same touches: a gesture not yet recognized fails.
    void preventRecognition();

    bool hasFinished() const;
    bool hasRecognized() const { return recognized_; }

    // For the window's touch dispatch: told when this recognizer recognizes its gesture.
    void setRecognitionObserver(std::function<void(GestureRecognizer&)> observer) {
        recognitionObserver_ = std::move(observer);
    }

    void attachToView(const std::shared_ptr<View>& view);
    void detachFromView(const View* view);

protected:
    void setState(State state);
    void setLocationInWindow(const Point& point) { location_ = point; }
    const Point& locationInWindow() const { return location_; }
    bool touching_ = false;

private:
    std::vector<Action> actions_;
    State state_ = State::possible;
    std::weak_ptr<View> view_;
    bool enabled_ = true;
    bool recognized_ = false;
    Point location_;
    std::function<void(GestureRecognizer&)> recognitionObserver_;
};

std::string rawValue(GestureRecognizer::State state);

}  // namespace platform::ui
