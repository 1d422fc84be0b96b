#pragma once

#include <memory>

namespace platform::ui {
class LayoutConstraint;
}

namespace orvanta {

// What the library adds to layout constraints.
class LayoutConstraintAdditions {
public:
    LayoutConstraintAdditions() = delete;

    // A copy of the constraint (items, attributes, relation, constant, priority; not the
    // identifier) with the new multiplier: the old one is deactivated, the copy activated and
    // returned for the caller to keep in its place.
    static std::shared_ptr<platform::ui::LayoutConstraint> changeMultiplier(
        const std::shared_ptr<platform::ui::LayoutConstraint>& constraint, double multiplier);
};

}  // namespace orvanta
