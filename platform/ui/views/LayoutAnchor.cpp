/*
 * Turns two anchors, or one anchor and a constant, into a layout constraint. The public methods
 * differ only in the relation, multiplier and constant they choose; make() looks up the views and
 * hands everything to LayoutConstraint::make(). The result has no effect on layout until it is
 * activated.
 */
#include "platform/ui/views/LayoutAnchor.h"

#include "platform/ui/views/View.h"

namespace platform::ui {

std::shared_ptr<LayoutConstraint> LayoutAnchor::make(const LayoutAnchor* other, LayoutRelation relation,
                                                     double multiplier, double constant) const {
    // Without another anchor the second item is null and its attribute notAnAttribute, which is
    // how a comparison with a constant is expressed.
    return LayoutConstraint::make(view(), attribute_, relation, other ? other->view() : nullptr,
                                  other ? other->attribute_ : LayoutAttribute::notAnAttribute, multiplier, constant);
}

std::shared_ptr<LayoutConstraint> LayoutAnchor::equalTo(const LayoutAnchor& other, double constant) const {
    return make(&other, LayoutRelation::equal, 1.0, constant);
}

std::shared_ptr<LayoutConstraint> LayoutAnchor::greaterThanOrEqualTo(const LayoutAnchor& other, double constant) const {
    return make(&other, LayoutRelation::greaterThanOrEqual, 1.0, constant);
}

std::shared_ptr<LayoutConstraint> LayoutAnchor::lessThanOrEqualTo(const LayoutAnchor& other, double constant) const {
    return make(&other, LayoutRelation::lessThanOrEqual, 1.0, constant);
}

// Here the first number is the multiplier, whereas in the shorter overload it is the constant.
// With the other width at 50, equalTo(other, 2, 8) asks for 108 and equalTo(other, 8) for 58.
std::shared_ptr<LayoutConstraint> LayoutAnchor::equalTo(const LayoutAnchor& other, double multiplier,
                                                        double constant) const {
    return make(&other, LayoutRelation::equal, multiplier, constant);
}

// The multiplier plays no part without a second item.
std::shared_ptr<LayoutConstraint> LayoutAnchor::equalToConstant(double constant) const {
    return make(nullptr, LayoutRelation::equal, 1.0, constant);
}

std::shared_ptr<LayoutConstraint> LayoutAnchor::greaterThanOrEqualToConstant(double constant) const {
    return make(nullptr, LayoutRelation::greaterThanOrEqual, 1.0, constant);
}

std::shared_ptr<LayoutConstraint> LayoutAnchor::lessThanOrEqualToConstant(double constant) const {
    return make(nullptr, LayoutRelation::lessThanOrEqual, 1.0, constant);
}

}  // namespace platform::ui
