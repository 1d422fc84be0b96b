#pragma once

#include "platform/ui/animation/BasicAnimation.h"

namespace platform::ui {

// A from-to animation that moves like a damped spring of the given mass, stiffness and
// damping. Its curve is fixed when it is added to a layer (see prepare()).
class SpringAnimation : public BasicAnimation {
public:
    SpringAnimation() = default;
    explicit SpringAnimation(std::string keyPath) : BasicAnimation(std::move(keyPath)) {}

    static std::shared_ptr<SpringAnimation> make(std::string keyPath) {
        return std::make_shared<SpringAnimation>(std::move(keyPath));
    }

    double mass = 1.0;
    double stiffness = 100.0;
    double damping = 10.0;
    double initialVelocity = 0.0;

    // Time until the motion stays within 1/1000 of the travel.
    double settlingDuration() const;
    // Sets the timing function from the physical values (the layer calls it on add).
    void prepare();

    std::shared_ptr<Animation> clone() const override { return std::make_shared<SpringAnimation>(*this); }
};

}  // namespace platform::ui
