/*
 * Shows a message from the brand as a bubble beside an avatar, with the time laid out inside the
 * bubble. make() builds the views and wakes the cell, which sets colours and fonts and starts
 * following text size changes. After that setCellWithMessage fills the cell, and the arrange
 * methods compute the frames from the current texts. The views are reached through weak pointers
 * that are locked at each use, while prototypeViews_ keeps strong references to them. Bubble shape
 * and avatar look are read from the shared ScreenSettings whenever they are applied.
 */
#include "cells/RemoteSystemMessageTableViewCell.h"

#include "cells/ConversationCellAccessibilityHelper.h"
#include "views/settings/ScreenSettings.h"
#include "foundation/constants/BundleIdentifier.h"
#include "foundation/uikit/ViewAdditions.h"
#include "platform/ui/controls/AttributedLabel.h"

#include <algorithm>

namespace orvanta {

using platform::ui::Color;
using platform::ui::Image;
using platform::ui::Rect;
using platform::ui::View;

// The brand avatar is looked up by name once per cell and kept as an optional, so later code must
// allow for an image that was not found.
RemoteSystemMessageTableViewCell::RemoteSystemMessageTableViewCell(std::string reuseIdentifier)
    : MessageTableViewCell(std::move(reuseIdentifier)), BRAND_AVATAR(Image::named("brandDefaultAvatar", bundleIdentifier)) {}

std::shared_ptr<RemoteSystemMessageTableViewCell> RemoteSystemMessageTableViewCell::make(const std::string& identifier) {
    // The cell has to be owned by a shared pointer and have its views before it is woken, since
    // awakeFromNib styles the views that buildPrototype creates.
    auto cell = std::make_shared<RemoteSystemMessageTableViewCell>(identifier);
    cell->buildPrototype();
    cell->awakeFromNib();
    return cell;
}

void RemoteSystemMessageTableViewCell::buildPrototype() {
    const auto views = buildAgentSidePrototype();
    auto time = platform::ui::Label::make();
    time->setFrame(Rect{10, 42, 100, 8});
    // The time label goes into the bubble and not into the content view, so its frames are
    // relative to the bubble; arrangeBubble relies on this.
    views.bubbleView->addSubview(time);
    remoteSystemView = views.avatar;
    remoteSystemIconImageView = views.icon;
    timeStampLabel = time;
    // The members assigned above are weak; this list is what holds strong references to the views
    // on the cell's behalf.
    prototypeViews_ = {views.avatar, views.icon, views.bubbleView, views.text, time};
}

MessageTableViewCell::Arrangement RemoteSystemMessageTableViewCell::arrangeRow(double width) const {
    return agentSideRow(width, remoteSystemView.lock(), nullptr);
}

// The time sits inside the bubble, in the padding under the text.
MessageTableViewCell::Arrangement RemoteSystemMessageTableViewCell::arrangeBubble(double maxWidth) const {
    // The base lays out the text first, and the time then takes the bottom padding strip without
    // making the bubble larger. If the paddings were 10 and 8, a bubble of 200 by 50 would give
    // the time x 10, y 42, width 180 and height 8. The lower bound of zero keeps the width from
    // going negative in a bubble narrower than its two side paddings.
    auto inside = MessageTableViewCell::arrangeBubble(maxWidth);
    const auto time = timeStampLabel.lock();
    inside.put(time, Rect{bubblePaddingX, inside.size.height - bubblePaddingY,
                          std::max(0.0, inside.size.width - 2 * bubblePaddingX), bubblePaddingY});
    return inside;
}

void RemoteSystemMessageTableViewCell::awakeFromNib() {
    styleAgentSide(timeStampLabel.lock().get(), remoteSystemView.lock().get(), remoteSystemIconImageView.lock().get());
    setFontForContentSizeChange();
    // The callback captures a plain this, which fits because the observer is a member and is
    // destroyed along with the cell.
    contentSizeObserver_.observe([this] { setFontForContentSizeChange(); });
    contentView()->setBackgroundColor(Color::clear());
    setBackgroundColor(Color::clear());
}

void RemoteSystemMessageTableViewCell::setFontForContentSizeChange() { applyBubbleFonts({timeStampLabel.lock()}); }

void RemoteSystemMessageTableViewCell::initShapes() {
    const auto& config = ScreenSettings::shared();
    // The four radii go in the order top left, top right, bottom left, bottom right. They are read
    // from the settings on each call, so a changed setting shows at the next one.
    applyBubbleOutline(bubbleShape, bubbleBorderShape,
                       {config.remoteUserBubbleTopLeftCornerRadius, config.remoteUserBubbleTopRightCornerRadius,
                        config.remoteUserBubbleBottomLeftCornerRadius, config.remoteUserBubbleBottomRightCornerRadius},
                       config.remoteUserBubbleBorderWidth, config.remoteUserBubbleBorderColor, sublayers);
}

void RemoteSystemMessageTableViewCell::setCellWithMessage(const std::shared_ptr<QVMessageEntity>& shown, bool) {
    const auto& config = ScreenSettings::shared();
    applyFeedFontLineLayout();
    auto text = label.lock();
    // Stored before configureCellAccessibility runs at the end, because that method reads the
    // message from this member. The receipt flag is ignored here, as this cell has no delivery
    // state.
    message = shown;
    if (auto icon = remoteSystemIconImageView.lock()) {
        // A configured brand image is shown with its own colours. Otherwise the built-in avatar is
        // used as a template, so that it takes the tint colour set just before, on the configured
        // background.
        if (config.brandAvatarImage) {
            icon->setImage(config.brandAvatarImage);
        } else {
            icon->setBackgroundColor(config.remoteUserAvatarBackgroundColor);
            icon->setTintColor(config.remoteUserAvatarIconColor);
            if (BRAND_AVATAR) icon->setImage(BRAND_AVATAR->withRenderingMode(Image::RenderingMode::alwaysTemplate));
        }
    }
    if (text) text->setText(shown ? shown->content() : std::string());
    setNeedsLayout();
    configureCellAccessibility();
}

void RemoteSystemMessageTableViewCell::configureCellAccessibility() {
    if (!message) return;
    auto text = label.lock();
    if (!text) return;
    text->setIsAccessibilityElement(true);
    // The spoken text is derived from the message and the time label, so the time must be current
    // when this runs. The two null arguments stand for parts this cell does not have.
    text->setAccessibilityLabel(ConversationCellAccessibilityHelper::accessibilityLabelForCell(
        ConversationCellAccessibilityHelper::accessibilityLabelTextForMessage(*message), nullptr, nullptr,
        timeStampLabel.lock()));
}

}  // namespace orvanta
