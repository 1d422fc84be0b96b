#include "cells/linkpreview/RemoteMessageLinkPreviewTableViewCell.h"

#include "platform/ui/Screen.h"
#include "views/settings/ScreenSettings.h"

namespace orvanta {

void RemoteMessageLinkPreviewTableViewCell::shapeBubble(bool joined) {
    const auto& config = ScreenSettings::shared();
    // The bottom-left corner, next to the avatar, stays square whatever its setting holds.
    initBubbleShapes(config.remoteUserBubbleTopLeftCornerRadius, config.remoteUserBubbleTopRightCornerRadius, 0.0F,
                     joined ? 0.0F : config.remoteUserBubbleBottomRightCornerRadius);
}

platform::ui::EdgeInsets RemoteMessageLinkPreviewTableViewCell::boardInsets(const platform::ui::Rect& bubbleFrame) const {
    return {0, 0, 0, platform::ui::Screen::main().bounds().size.width - bubbleFrame.maxX()};
}

}  // namespace orvanta
