#pragma once

#include "platform/ui/animation/Animation.h"

namespace platform::ui {

// From-to animation of one property (the common case; Animation carries the values).
class BasicAnimation : public Animation {
public:
    BasicAnimation() = default;
    explicit BasicAnimation(std::string keyPath) : Animation(std::move(keyPath)) {}

    static std::shared_ptr<BasicAnimation> make(std::string keyPath) {
        return std::make_shared<BasicAnimation>(std::move(keyPath));
    }

    std::shared_ptr<Animation> clone() const override { return std::make_shared<BasicAnimation>(*this); }
};

}  // namespace platform::ui
