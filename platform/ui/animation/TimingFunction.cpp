/*
 * Evaluates animation curves: linear, cubic Bezier or damped spring. The factories store clamped
 * parameters and a kind, and valueAt() picks the formula by that kind. The named easings are
 * cubics with their own kind, so they share the Bezier solver in the default case. Springs keep
 * their duration because their formula works in seconds, not fractions.
 */
#include "platform/ui/animation/TimingFunction.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {

double bezier(double a, double b, double t) {
    // Cubic Bezier with end points 0 and 1 and control values a, b.
    const double u = 1 - t;
    return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
}

// The derivative of bezier() with respect to t, which the Newton steps divide by.
double bezierSlope(double a, double b, double t) {
    const double u = 1 - t;
    return 3 * u * u * a + 6 * u * t * (b - a) + 3 * t * t * (1 - b);
}

// The curve is parametric: this finds the t whose horizontal value is x, then returns the vertical
// value there. For easeInEaseOut at x = 0.5 the first guess t = 0.5 already fits, and the result
// is 0.5.
double solveCubic(double x1, double y1, double x2, double y2, double x) {
    // Newton steps, then bisection when the slope is flat.
    double t = x;
    for (int i = 0; i < 8; ++i) {
        const double err = bezier(x1, x2, t) - x;
        const double slope = bezierSlope(x1, x2, t);
        if (std::fabs(err) < 1e-7) return bezier(y1, y2, t);
        if (std::fabs(slope) < 1e-6) break;
        t -= err / slope;
    }
    // Also reached when eight Newton steps did not converge. Halving relies on the horizontal
    // value rising with t.
    double lo = 0, hi = 1;
    t = x;
    for (int i = 0; i < 40; ++i) {
        const double v = bezier(x1, x2, t);
        if (std::fabs(v - x) < 1e-7) break;
        if (v < x) lo = t; else hi = t;
        t = (lo + hi) / 2;
    }
    return bezier(y1, y2, t);
}

}  // namespace

TimingFunction TimingFunction::linear() { return {}; }

TimingFunction TimingFunction::easeIn() {
    TimingFunction f = cubic(0.42, 0, 1, 1);
    f.kind_ = Kind::easeIn;
    return f;
}

TimingFunction TimingFunction::easeOut() {
    TimingFunction f = cubic(0, 0, 0.58, 1);
    f.kind_ = Kind::easeOut;
    return f;
}

TimingFunction TimingFunction::easeInEaseOut() {
    TimingFunction f = cubic(0.42, 0, 0.58, 1);
    f.kind_ = Kind::easeInEaseOut;
    return f;
}

TimingFunction TimingFunction::defaultCurve() {
    TimingFunction f = cubic(0.25, 0.1, 0.25, 1);
    f.kind_ = Kind::defaultCurve;
    return f;
}

TimingFunction TimingFunction::cubic(double x1, double y1, double x2, double y2) {
    TimingFunction f;
    f.kind_ = Kind::cubic;
    // Horizontal control values within 0..1 keep time from running backwards, so each x has one
    // answer. The vertical values stay free and may overshoot.
    f.x1_ = std::clamp(x1, 0.0, 1.0);
    f.y1_ = y1;
    f.x2_ = std::clamp(x2, 0.0, 1.0);
    f.y2_ = y2;
    return f;
}

TimingFunction TimingFunction::springSettling(double dampingRatio, double initialVelocity, double duration) {
    const double zeta = std::max(dampingRatio, 0.01);
    const double d = duration > 0 ? duration : 1.0;
    // The envelope e^(-zeta*omega*t) falls to 1/1000 at t = d.
    const double omega = std::log(1000.0) / (std::min(zeta, 1.0) * d);
    return springPhysical(omega, zeta, initialVelocity, d);
}

TimingFunction TimingFunction::springPhysical(double omega, double zeta, double initialVelocity, double duration) {
    TimingFunction f;
    f.kind_ = Kind::spring;
    f.omega_ = omega > 0 ? omega : 1.0;
    f.zeta_ = std::max(zeta, 0.0);
    f.velocity_ = initialVelocity;
    f.duration_ = duration > 0 ? duration : 1.0;
    return f;
}

double TimingFunction::valueAt(double fraction) const {
    if (fraction <= 0) return 0.0;
    // A spring is still slightly off its target at the end of its time; this makes it land
    // exactly.
    if (fraction >= 1) return 1.0;
    switch (kind_) {
    case Kind::linear:
        return fraction;
    case Kind::spring: {
        const double t = fraction * duration_;
        const double w = omega_;
        const double z = zeta_;
        double x;  // remaining displacement, 1 at the start
        if (z < 1.0) {
            const double wd = w * std::sqrt(1 - z * z);
            // Chosen so that the displacement starts at 1 and shrinks at the rate velocity_.
            const double b = (z * w - velocity_) / wd;
            x = std::exp(-z * w * t) * (std::cos(wd * t) + b * std::sin(wd * t));
        } else {
            // The critically damped form, used for ratios above 1 as well.
            x = std::exp(-w * t) * (1 + (w - velocity_) * t);
        }
        return 1.0 - x;
    }
    default:
        return solveCubic(x1_, y1_, x2_, y2_, fraction);
    }
}

}  // namespace platform::ui
