#pragma once

#include "platform/ui/views/GestureRecognizer.h"

namespace platform::ui {

// A continuous drag: began once the finger has moved more than 10 points, then changed
// with each move, ended when it lifts (failed when it lifts before it began). The
// translation is the finger's travel since the start (or since setTranslation).
class PanGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;

    static std::shared_ptr<PanGestureRecognizer> make(Action action = {}) {
        return std::make_shared<PanGestureRecognizer>(std::move(action));
    }

    int minimumNumberOfTouches = 1;
    int maximumNumberOfTouches = 1;

    // Travel in a view's coordinates (null: the window's).
    Point translation(const View* view) const;
    void setTranslation(const Point& translation, const View* view);
    // Points per second of clock time over the last move.
    Point velocity(const View* view) const;

    void touchesBegan(const Point& point) override;
    void touchesMoved(const Point& point) override;
    void touchesEnded(const Point& point) override;

    // Direct firing for tests: `state` with the travel so far in the view's coordinates
    // (began takes the current location as its start).
    void simulate(State state, const Point& translationInView);

    static constexpr double hysteresis = 10.0;

private:
    Point windowVector(const Point& vector, const View* view) const;
    Point viewVector(const Point& vector, const View* view) const;

    Point start_;
    Point current_;
    Point offset_;
    Point previous_;
    double previousTime_ = 0.0;
    double currentTime_ = 0.0;
};

}  // namespace platform::ui
