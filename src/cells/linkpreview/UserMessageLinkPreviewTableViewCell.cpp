/*
 * Takes the corner radii of the consumer's bubble from the screen settings and lines the boards up
 * with its left edge.
 */
#include "cells/linkpreview/UserMessageLinkPreviewTableViewCell.h"

#include "views/settings/ScreenSettings.h"

namespace orvanta {

void UserMessageLinkPreviewTableViewCell::shapeBubble(bool joined) {
    const auto& config = ScreenSettings::shared();
    // The bottom-right corner stays square, whatever its setting holds.
    initBubbleShapes(config.userBubbleTopLeftCornerRadius, config.userBubbleTopRightCornerRadius,
                     joined ? 0.0F : config.userBubbleBottomLeftCornerRadius, 0.0F);
}

platform::ui::EdgeInsets UserMessageLinkPreviewTableViewCell::boardInsets(const platform::ui::Rect& bubbleFrame) const {
    // The order is top, left, bottom, right: a bubble starting at x 80 gives a left inset of 80.
    return {0, bubbleFrame.origin.x, 0, 0};
}

}  // namespace orvanta
