/*
 * Changes a multiplier by building a second constraint from the first one's parts and swapping the
 * two.
 */
#include "foundation/uikit/LayoutConstraintAdditions.h"

#include "platform/ui/views/LayoutConstraint.h"

namespace orvanta {

using platform::ui::LayoutConstraint;

std::shared_ptr<LayoutConstraint> LayoutConstraintAdditions::changeMultiplier(
    const std::shared_ptr<LayoutConstraint>& constraint, double multiplier) {
    if (!constraint) return nullptr;
    auto replacement = LayoutConstraint::make(constraint->firstItem(), constraint->firstAttribute(),
                                              constraint->relation(), constraint->secondItem(),
                                              constraint->secondAttribute(), multiplier, constraint->constant());
    // Set before activation, so the copy enters the layout with its final priority.
    replacement->setPriority(constraint->priority());
    // Deactivating first keeps the two from being active together with different multipliers.
    LayoutConstraint::deactivate({constraint});
    LayoutConstraint::activate({replacement});
    return replacement;
}

}  // namespace orvanta
