/*
 * Pairs a view with one of its layout attributes and makes constraints from that pair to another
 * anchor or to a constant. An anchor holds no other state, so it can be used for many constraints.
 */
#pragma once

#include "platform/ui/views/LayoutConstraint.h"

#include <memory>

namespace platform::ui {

// One attribute of a view, from which constraints are made (inactive, like the platform's
// anchors make them).
class LayoutAnchor {
public:
    LayoutAnchor(std::weak_ptr<View> view, LayoutAttribute attribute)
        : view_(std::move(view)), attribute_(attribute) {}

    // Null once the view is gone; a constraint made from such an anchor throws when activated.
    std::shared_ptr<View> view() const { return view_.lock(); }
    LayoutAttribute attribute() const { return attribute_; }

    // The constant is added to the other anchor's value, so a negative one moves this edge towards
    // smaller coordinates.
    std::shared_ptr<LayoutConstraint> equalTo(const LayoutAnchor& other, double constant = 0.0) const;
    std::shared_ptr<LayoutConstraint> greaterThanOrEqualTo(const LayoutAnchor& other, double constant = 0.0) const;
    std::shared_ptr<LayoutConstraint> lessThanOrEqualTo(const LayoutAnchor& other, double constant = 0.0) const;
    // Dimensions: other * multiplier + constant, or a constant.
    std::shared_ptr<LayoutConstraint> equalTo(const LayoutAnchor& other, double multiplier, double constant) const;
    std::shared_ptr<LayoutConstraint> equalToConstant(double constant) const;
    std::shared_ptr<LayoutConstraint> greaterThanOrEqualToConstant(double constant) const;
    std::shared_ptr<LayoutConstraint> lessThanOrEqualToConstant(double constant) const;

private:
    // A null other means a comparison with the constant alone.
    std::shared_ptr<LayoutConstraint> make(const LayoutAnchor* other, LayoutRelation relation, double multiplier,
                                           double constant) const;

    // Weak, so an anchor that is kept around does not keep its view alive.
    std::weak_ptr<View> view_;
    LayoutAttribute attribute_;
};

}  // namespace platform::ui
