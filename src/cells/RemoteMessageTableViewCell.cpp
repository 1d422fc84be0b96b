/*
 * Shows a message from the agent's side as an avatar, a text bubble and a timestamp.
 * buildPrototype creates the views, awakeFromNib styles them and registers the observers, and
 * setCellWithMessage then fills them, possibly many times as the cell is reused. The stored
 * message ties the parts together: avatar downloads and fetched agent details arrive later and are
 * checked against it before they touch the views. Subclasses extend these steps by overriding them
 * and calling the base version.
 */
#include "cells/RemoteMessageTableViewCell.h"

#include "cells/ConversationCellAccessibilityHelper.h"
#include "views/timestamps/UITimestampsFormatter.h"
#include "views/settings/ScreenSettings.h"
#include "foundation/constants/BundleIdentifier.h"
#include "foundation/constants/QVNotificationName.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/uikit/ViewAdditions.h"
#include "persistence/entities/QVUserEntity.h"
#include "platform/ui/controls/AttributedLabel.h"
#include "platform/ui/views/TapGestureRecognizer.h"

namespace orvanta {

using platform::foundation::NotificationCenter;
using platform::ui::Color;
using platform::ui::Image;
using platform::ui::Rect;
using platform::ui::View;

// The built-in avatar icon is looked up once per cell and may be empty, which
// updateDefaultAvatarForRemoteUser allows for.
RemoteMessageTableViewCell::RemoteMessageTableViewCell(std::string reuseIdentifier)
    : MessageTableViewCell(std::move(reuseIdentifier)),
      REMOTE_USER_AVATAR_IMG(Image::named("remoteUserAvatarIcon", bundleIdentifier)) {}

RemoteMessageTableViewCell::~RemoteMessageTableViewCell() {
    if (agentDetailsToken_) NotificationCenter::defaultCenter().removeObserver(agentDetailsToken_);
}

void RemoteMessageTableViewCell::buildPrototype() {
    const auto views = buildAgentSidePrototype();
    auto time = platform::ui::Label::make();
    time->setFrame(Rect{48, 58, 100, 15});
    contentView()->addSubview(time);
    remoteUserView = views.avatar;
    remoteUserIconImageView = views.icon;
    timeStampLabel = time;
    // Replaces the whole list, so a subclass adds its own views after calling this method.
    prototypeViews_ = {views.avatar, views.icon, views.bubbleView, views.text, time};
}

MessageTableViewCell::Arrangement RemoteMessageTableViewCell::arrangeRow(double width) const {
    return agentSideRow(width, remoteUserView.lock(), timeStampLabel.lock());
}

void RemoteMessageTableViewCell::awakeFromNib() {
    // styleAgentSide is given null for the parts not to be styled: the timestamp is handled here,
    // the avatar and its icon in setRemoteUserImageViewUI.
    styleAgentSide(timeStampLabel.lock().get(), nullptr, nullptr);
    setRemoteUserImageViewUI();
    // A virtual call, so a subclass's fonts are applied here too; its views should exist by now or
    // be checked for null.
    setFontForContentSizeChange();
    contentSizeObserver_.observe([this] { setFontForContentSizeChange(); });
    std::weak_ptr<RemoteMessageTableViewCell> weakSelf =
        std::static_pointer_cast<RemoteMessageTableViewCell>(shared_from_this());
    // The handler holds the cell weakly, so an open subscription does not keep it alive. The
    // destructor uses the token to end the subscription.
    agentDetailsToken_ = NotificationCenter::defaultCenter().addObserver(
        QVNotificationName::AGENT_DETAILS_FETCHED, [weakSelf](const platform::foundation::Notification& notification) {
            if (auto self = weakSelf.lock()) self->remoteUserDetails(notification);
        });
    contentView()->setBackgroundColor(Color::clear());
    setBackgroundColor(Color::clear());
}

// Each call adds another tap recognizer to the avatar, so it belongs in the one-time setup and not
// in the fill of a reused cell.
void RemoteMessageTableViewCell::setRemoteUserImageViewUI() {
    auto avatarView = remoteUserView.lock();
    styleAgentSide(nullptr, avatarView.get(), remoteUserIconImageView.lock().get());
    if (!avatarView) return;
    std::weak_ptr<RemoteMessageTableViewCell> weakSelf =
        std::static_pointer_cast<RemoteMessageTableViewCell>(shared_from_this());
    avatarView->addGestureRecognizer(std::make_shared<platform::ui::TapGestureRecognizer>([weakSelf](auto&) {
        if (auto self = weakSelf.lock()) self->remoteUserViewTapped();
    }));
}

void RemoteMessageTableViewCell::setFontForContentSizeChange() { applyBubbleFonts({timeStampLabel.lock()}); }

void RemoteMessageTableViewCell::initShapes() {
    const auto& config = ScreenSettings::shared();
    initBubbleShapes(config.remoteUserBubbleTopLeftCornerRadius, config.remoteUserBubbleTopRightCornerRadius,
                     config.remoteUserBubbleBottomLeftCornerRadius, config.remoteUserBubbleBottomRightCornerRadius);
}

// A border width or colour set by a subclass wins over the general setting, each on its own: with
// just the width set, the colour still comes from ScreenSettings. Both are read at the time of the
// call, so a later change needs new shapes.
void RemoteMessageTableViewCell::initBubbleShapes(float topLeftRadius, float topRightRadius, float bottomLeftRadius,
                                                  float bottomRightRadius) {
    const auto& config = ScreenSettings::shared();
    applyBubbleOutline(platform::ui::ShapeLayer::make(), platform::ui::ShapeLayer::make(),
                       {topLeftRadius, topRightRadius, bottomLeftRadius, bottomRightRadius},
                       customBorderWitdh.value_or(config.remoteUserBubbleBorderWidth),
                       customBorderColor.value_or(config.remoteUserBubbleBorderColor), sublayers);
}

// Stores the fallback without redrawing. It shows from the next setAvatarImage on, so set it
// before setCellWithMessage. It can stay empty if the settings have no image either, and then the
// tinted built-in icon is used.
void RemoteMessageTableViewCell::setCellWithDefaultAvatar(const std::optional<Image>& avatar) {
    customDefaultAvatar = avatar ? avatar : ScreenSettings::shared().remoteUserDefaultAvatarImage;
}

void RemoteMessageTableViewCell::setCellWithMessage(const std::shared_ptr<QVMessageEntity>& shown, bool) {
    // Stored even when null, so that an avatar still loading for the previous message no longer
    // matches and is dropped.
    message = shown;
    if (!shown) return;
    fillMessageText(*shown);
    setAvatarImage(shown->ownerUser());
    if (auto time = timeStampLabel.lock())
        time->setText(UITimestampsFormatter::getMessageBubbleTimestamp(shown->timestamp()));
    configureCellAccessibility();
}

// Clears the coloured backing the built-in icon may have left, which would otherwise show around
// or through the picture.
void RemoteMessageTableViewCell::showAvatar(const Image& image) {
    if (auto avatarView = remoteUserView.lock()) avatarView->setBackgroundColor(Color::clear());
    if (auto icon = remoteUserIconImageView.lock()) icon->setImage(image);
}

// Without a URL or a loader the default avatar is final. A cached image is shown at once, with no
// default flashing first. In the remaining case the default stands in until the download succeeds,
// and is set again if it fails.
void RemoteMessageTableViewCell::setAvatarImage(const std::shared_ptr<QVUserEntity>& user) {
    const auto url = user ? user->profileImageURL().value_or("") : std::string();
    if (url.empty() || !imageLoader) {
        updateDefaultAvatarForRemoteUser(customDefaultAvatar);
        return;
    }
    if (auto cached = imageLoader->getImageByURL(url)) {
        showAvatar(*cached);
        return;
    }
    updateDefaultAvatarForRemoteUser(customDefaultAvatar);
    std::weak_ptr<RemoteMessageTableViewCell> weakSelf =
        std::static_pointer_cast<RemoteMessageTableViewCell>(shared_from_this());
    // A reused cell must not take the avatar of the message it showed before.
    const auto asking = message;
    // Compares the message pointers when the answer arrives. If the cell asked for message A and
    // has since been filled with B, the result is null and A's picture is ignored.
    const auto stillAsking = [weakSelf, asking]() -> std::shared_ptr<RemoteMessageTableViewCell> {
        auto self = weakSelf.lock();
        return self && self->message == asking ? self : nullptr;
    };
    imageLoader->loadImageFromURL(
        url, false,
        [stillAsking](const Image& image) {
            if (auto self = stillAsking()) self->showAvatar(image);
        },
        [stillAsking] {
            if (auto self = stillAsking()) self->updateDefaultAvatarForRemoteUser(self->customDefaultAvatar);
        });
}

// A supplied avatar is drawn in its own colours. Without one, the built-in icon is drawn as a
// template in the configured colour on a coloured background.
void RemoteMessageTableViewCell::updateDefaultAvatarForRemoteUser(const std::optional<Image>& defaultAvatar) {
    auto icon = remoteUserIconImageView.lock();
    if (defaultAvatar) {
        if (icon) {
            icon->setTintColor(Color::clear());
            icon->setBackgroundColor(Color::clear());
            icon->setImage(defaultAvatar->withRenderingMode(Image::RenderingMode::alwaysOriginal));
        }
        return;
    }
    const auto& config = ScreenSettings::shared();
    if (auto avatarView = remoteUserView.lock()) avatarView->setBackgroundColor(config.remoteUserAvatarBackgroundColor);
    if (icon) {
        icon->setImage(REMOTE_USER_AVATAR_IMG
                           ? std::optional(REMOTE_USER_AVATAR_IMG->withRenderingMode(Image::RenderingMode::alwaysTemplate))
                           : std::nullopt);
        // Needed on every pass, since the branch above may have set the tint to clear on this same
        // icon view, and a template image would then be invisible.
        icon->setTintColor(config.remoteUserAvatarIconColor);
    }
}

void RemoteMessageTableViewCell::remoteUserViewTapped() {
    QVLOG_TRACE("remoteUserViewTapped");
    if (auto target = delegate.lock()) target->avatarViewTapped(*this);
}

void RemoteMessageTableViewCell::remoteUserDetails(const platform::foundation::Notification& notification) {
    // The pointer form of any_cast gives null instead of throwing when the notification carries
    // some other type.
    const auto* user = std::any_cast<std::shared_ptr<QVUserEntity>>(&notification.object);
    if (!user || !*user || !message) return;
    const auto owner = message->ownerUser();
    // The notification may concern another agent, so the ids must match. The posted user is then
    // used rather than the message's owner, so its picture URL is the one that counts.
    if (!owner || owner->uid() != (*user)->uid()) return;
    setAvatarImage(*user);
}

// Replaces the list instead of adding to it, which keeps repeated calls free of duplicates. The
// order, text before time, is the order in the list that subclasses append to. Without a message
// the previous list stays.
void RemoteMessageTableViewCell::configureCellAccessibility() {
    if (!message) return;
    auto text = label.lock();
    std::vector<std::shared_ptr<View>> elements;
    if (text) {
        text->setIsAccessibilityElement(true);
        text->setAccessibilityLabel(ConversationCellAccessibilityHelper::accessibilityLabelTextForMessage(*message));
        elements.push_back(text);
    }
    if (auto time = timeStampLabel.lock()) elements.push_back(time);
    accessibilityElements = elements;
}

}  // namespace orvanta
