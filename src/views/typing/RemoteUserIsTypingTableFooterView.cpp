/*
 * Styles the footer's bubble and avatar from ScreenSettings. Waking from the nib applies the
 * colors and the default avatar once and starts the typing animation, while each draw rebuilds the
 * mask and the border, because both are cut to the bubble's current size. setupUserAvatar later
 * replaces the default picture, at once when the cache holds it and otherwise when the download
 * completes; both paths end in showAvatar. The loader has to be set before that call, or the
 * default picture stays.
 */
#include "views/typing/RemoteUserIsTypingTableFooterView.h"

#include "views/settings/ScreenSettings.h"
#include "foundation/uikit/BezierPathAdditions.h"
#include "foundation/uikit/ImageAdditions.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/layers/ShapeLayer.h"
#include "views/typing/RemoteUserIsTypingView.h"

namespace orvanta {

using platform::ui::Color;
using platform::ui::ShapeLayer;

// The bundled icon is looked up once per footer and may be empty, which setupDefaultConfiguration
// allows for.
RemoteUserIsTypingTableFooterView::RemoteUserIsTypingTableFooterView(std::string reuseIdentifier)
    : TableViewHeaderFooterView(std::move(reuseIdentifier)),
      AGENT_AVATAR_IMG(ImageAdditions::imageFromBundle("remoteUserAvatarIcon")) {}

void RemoteUserIsTypingTableFooterView::awakeFromNib() {
    TableViewHeaderFooterView::awakeFromNib();
    bubble->setBackgroundColor(ScreenSettings::shared().remoteUserBubbleBackgroundColor);
    setupDefaultConfiguration();
    if (remoteUserTypingView->imageView) remoteUserTypingView->imageView->startAnimating();
}

void RemoteUserIsTypingTableFooterView::draw(const platform::ui::Rect& rect) {
    TableViewHeaderFooterView::draw(rect);
    initShapes();
}

void RemoteUserIsTypingTableFooterView::initShapes() {
    const auto& config = ScreenSettings::shared();
    const auto& layer = bubble->layer();
    // Each pass adds a border at index 0, so the previous one must go first or borders would pile
    // up. With the old border in front of one content layer, the loop removes the border and stops
    // at the content, the last layer in the order.
    while (layer->sublayers().size() >= 2) {
        const auto first = layer->sublayers().front();
        first->removeFromSuperlayer();
    }
    const double borderWidth = config.remoteUserBubbleBorderWidth;

    auto mask = ShapeLayer::make();
    const auto frame = bubble->frame();
    mask->setBounds(platform::ui::Rect(0, 0, frame.size.width, frame.size.height));
    mask->setPosition(bubble->center());
    // Mask and border share this path, so the stroke has the same four corner radii as the
    // clipping.
    const auto outline = BezierPathAdditions::roundedRect(
        bubble->bounds(), config.remoteUserBubbleTopLeftCornerRadius, config.remoteUserBubbleTopRightCornerRadius,
        config.remoteUserBubbleBottomLeftCornerRadius, config.remoteUserBubbleBottomRightCornerRadius);
    mask->setPath(outline);

    auto border = ShapeLayer::make();
    border->setFrame(bounds());
    border->setPath(outline);
    border->setLineWidth(borderWidth);
    border->setStrokeColor(config.remoteUserBubbleBorderColor);
    // A clear fill keeps the shape to its stroke, leaving the bubble's background visible.
    border->setFillColor(Color::clear());

    layer->setMask(mask);
    // Index 0 puts the border beneath the content and makes it the first layer the next pass
    // removes.
    layer->insertSublayer(border, 0);
}

void RemoteUserIsTypingTableFooterView::setupDefaultConfiguration() {
    const auto& config = ScreenSettings::shared();
    // A configured picture is shown in its own colors; the background and tint below belong to the
    // bundled icon.
    if (config.remoteUserDefaultAvatarImage) {
        remoteUserTypingAvatarIconImageView->setImage(config.remoteUserDefaultAvatarImage);
        return;
    }
    remoteUserTypingAvatarView->setBackgroundColor(config.remoteUserAvatarBackgroundColor);
    std::optional<platform::ui::Image> icon;
    // Template mode lets the tint color set further down replace the icon's own colors.
    if (AGENT_AVATAR_IMG) icon = AGENT_AVATAR_IMG->withRenderingMode(platform::ui::Image::RenderingMode::alwaysTemplate);
    remoteUserTypingAvatarIconImageView->setImage(icon);
    remoteUserTypingAvatarIconImageView->setTintColor(config.remoteUserAvatarIconColor);
}

void RemoteUserIsTypingTableFooterView::showAvatar(const platform::ui::Image& image) {
    // The default configuration may have painted a background, which would show through a
    // picture's transparent parts.
    remoteUserTypingAvatarView->setBackgroundColor(Color::clear());
    remoteUserTypingAvatarIconImageView->setBackgroundColor(Color::clear());
    remoteUserTypingAvatarIconImageView->setImage(image);
}

void RemoteUserIsTypingTableFooterView::setupUserAvatar(const std::string& imageURL) {
    if (!imageLoader) return;
    if (auto cached = imageLoader->getImageByURL(imageURL)) {
        showAvatar(*cached);
        return;
    }
    // The download may outlast the footer, so its completion holds a weak reference and does
    // nothing once the footer is gone. shared_from_this needs a footer already owned by a
    // shared_ptr.
    std::weak_ptr<RemoteUserIsTypingTableFooterView> weak =
        std::static_pointer_cast<RemoteUserIsTypingTableFooterView>(shared_from_this());
    // On failure the avatar already on screen stays.
    imageLoader->loadImageFromURL(
        imageURL, false,
        [weak](const platform::ui::Image& image) {
            if (auto self = weak.lock()) self->showAvatar(image);
        },
        [] {});
}

}  // namespace orvanta
