#pragma once

#include "platform/ui/views/GestureRecognizer.h"

namespace platform::ui {

// A discrete tap: recognized (ended) when the finger lifts within 10 points of where it
// came down, after numberOfTapsRequired taps no more than 0.35 s apart.
class TapGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;

    static std::shared_ptr<TapGestureRecognizer> make(Action action = {}) {
        return std::make_shared<TapGestureRecognizer>(std::move(action));
    }

    int numberOfTapsRequired = 1;
    int numberOfTouchesRequired = 1;

    void touchesBegan(const Point& point) override;
    void touchesMoved(const Point& point) override;
    void touchesEnded(const Point& point) override;
    void reset() override;

    // A whole tap at a point of the view (direct firing for tests).
    void simulateTap(const Point& locationInView) { fire(State::ended, locationInView); }

    static constexpr double allowableMovement = 10.0;
    static constexpr double maximumTapInterval = 0.35;

private:
    Point start_;
    int taps_ = 0;
    double lastTapTime_ = 0.0;
};

}  // namespace platform::ui
