/*
 * Swaps two child controllers of one parent, with the containment calls placed around an animated
 * transition.
 */
#include "foundation/uikit/UIReplaceSegue.h"

#include "platform/ui/animation/ViewAnimation.h"
#include "platform/ui/controllers/ViewController.h"
#include "platform/ui/views/View.h"

namespace orvanta {

void UIReplaceSegue::perform() {
    const auto& from = source();
    const auto& to = destination();
    if (!from || !to) return;
    const auto parent = from->parent();
    to->willMove(parent);
    if (parent) parent->addChild(to);
    // Copied before the transition, so the destination appears at the source's position and size.
    to->view()->setFrame(from->view()->frame());
    from->willMove(nullptr);
    if (!parent) return;
    parent->transition(from, to, transitionDuration, platform::ui::AnimationOptionTransitionCrossDissolve, {},
                       [from, to, parent](bool) {
                           // The source leaves the parent only here, once the dissolve has ended.
                           from->removeFromParent();
                           to->didMove(parent);
                       });
}

}  // namespace orvanta
