/*
 * Turns the time since an animation's start into a progress value. activeDuration() gives the
 * total length; progressAt() folds the elapsed time into one cycle, mirrors the reversing half and
 * passes the fraction through the timing function.
 */
#include "platform/ui/animation/Animation.h"

#include <cmath>
#include <limits>

namespace platform::ui {

double Animation::activeDuration() const {
    const double d = effectiveDuration();
    // A positive repeatDuration wins over repeatCount.
    if (repeatDuration > 0) {
        return repeatDuration >= forever ? std::numeric_limits<double>::infinity() : repeatDuration;
    }
    const double count = repeatCount > 0 ? repeatCount : 1.0;
    if (!std::isfinite(count) || count >= forever) {
        return std::numeric_limits<double>::infinity();
    }
    // For example, 0.25 s repeated twice with autoreverse lasts 0.25 * 2 * 2 = 1 s.
    return d * count * (autoreverses ? 2.0 : 1.0);
}

double Animation::progressAt(double elapsed) const {
    const double d = effectiveDuration();
    const double cycle = autoreverses ? 2 * d : d;
    const double total = activeDuration();
    if (elapsed >= total) {
        return finishesAtStart() ? 0.0 : 1.0;
    }
    double local = std::fmod(std::max(elapsed, 0.0), cycle);
    // With d = 1, an elapsed time of 1.25 folds back to 0.75.
    if (autoreverses && local > d) {
        local = cycle - local;
    }
    return timingFunction.valueAt(local / d);
}

bool Animation::finishesAtStart() const {
    if (!autoreverses) {
        return false;
    }
    // An autoreversing animation that ran whole cycles ends where it began.
    const double count = repeatCount > 0 ? repeatCount : 1.0;
    return std::fabs(count - std::round(count)) < 1e-9;
}

}  // namespace platform::ui
