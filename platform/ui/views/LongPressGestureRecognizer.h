#pragma once

#include "platform/ui/views/GestureRecognizer.h"

#include <memory>

namespace platform::dispatch {
class Timer;
}

namespace platform::ui {

// A continuous press: began once the finger has stayed down minimumPressDuration seconds
// of clock time without moving more than allowableMovement; changed as it moves after that;
// ended when it lifts. Lifting or moving away before the time fails it.
class LongPressGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    ~LongPressGestureRecognizer() override;

    static std::shared_ptr<LongPressGestureRecognizer> make(Action action = {}) {
        return std::make_shared<LongPressGestureRecognizer>(std::move(action));
    }

    double minimumPressDuration = 0.5;
    double allowableMovement = 10.0;
    int numberOfTouchesRequired = 1;

    void touchesBegan(const Point& point) override;
    void touchesMoved(const Point& point) override;
    void touchesEnded(const Point& point) override;
    void touchesCancelled() override;
    void reset() override;

private:
    void cancelTimer();
    Point start_;
    std::shared_ptr<dispatch::Timer> timer_;
};

}  // namespace platform::ui
