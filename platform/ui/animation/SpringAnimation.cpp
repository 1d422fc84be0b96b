/*
 * Derives a spring's angular frequency and damping ratio from its mass, stiffness and damping.
 * prepare() copies them into the timing function, so it must run after the last change to these
 * values or to the duration.
 */
#include "platform/ui/animation/SpringAnimation.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {

struct Physics {
    double omega;
    double zeta;
};

Physics physics(double mass, double stiffness, double damping) {
    const double m = mass > 0 ? mass : 1.0;
    const double k = stiffness > 0 ? stiffness : 1.0;
    const double c = std::max(damping, 0.0);
    return {std::sqrt(k / m), c / (2.0 * std::sqrt(k * m))};
}

}  // namespace

double SpringAnimation::settlingDuration() const {
    const Physics p = physics(mass, stiffness, damping);
    // The envelope of the motion bounds it; it falls to 1/1000 of the travel here.
    const double decay = p.zeta < 1.0 ? p.zeta * p.omega : p.omega;
    // Without damping the motion never decays, so the cap is returned.
    if (decay <= 0) {
        return 60.0;
    }
    // The default values give omega 10 and zeta 0.5, so ln(1000) / 5, about 1.38 s.
    return std::min(std::log(1000.0 * (1.0 + std::fabs(initialVelocity))) / decay, 60.0);
}

void SpringAnimation::prepare() {
    const Physics p = physics(mass, stiffness, damping);
    timingFunction = TimingFunction::springPhysical(p.omega, p.zeta, initialVelocity, effectiveDuration());
}

}  // namespace platform::ui
