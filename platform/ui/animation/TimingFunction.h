#pragma once

namespace platform::ui {

// Maps the elapsed fraction of an animation (0..1) to its progress. Springs may overshoot
// before they settle; every curve gives exactly 1 at the end.
class TimingFunction {
public:
    enum class Kind { linear, easeIn, easeOut, easeInEaseOut, defaultCurve, cubic, spring };

    static TimingFunction linear();
    static TimingFunction easeIn();
    static TimingFunction easeOut();
    static TimingFunction easeInEaseOut();
    static TimingFunction defaultCurve();
    static TimingFunction cubic(double x1, double y1, double x2, double y2);
    // A damped spring that moves from 0 to 1 in `duration` seconds: dampingRatio 1 settles
    // without overshoot, smaller values oscillate; initialVelocity is in whole travels per
    // second. The stiffness is chosen so that the motion has settled when the time is up.
    static TimingFunction springSettling(double dampingRatio, double initialVelocity, double duration);
    // A physical spring (angular frequency omega, damping ratio zeta) observed over
    // `duration` seconds.
    static TimingFunction springPhysical(double omega, double zeta, double initialVelocity, double duration);

    Kind kind() const { return kind_; }
    double valueAt(double fraction) const;

    friend bool operator==(const TimingFunction&, const TimingFunction&) = default;

private:
    Kind kind_ = Kind::linear;
    double x1_ = 0, y1_ = 0, x2_ = 1, y2_ = 1;
    double omega_ = 0, zeta_ = 1, velocity_ = 0, duration_ = 0;
};

}  // namespace platform::ui
