/*
 * Builds, styles and lays out the strip that previews a link above the composer. Creation goes
 * through make, directly or by way of the registered nib; colours, texts for accessibility and the
 * picture are applied by later calls. The two picture constraints hold numbers that setImage
 * writes and layoutSubviews reads to place the subviews by hand. A tap on the close button is
 * passed to the delegate.
 */
#include "cells/realtime/LinkPreviewRealTimeView.h"

#include "foundation/constants/BundleIdentifier.h"
#include "foundation/localization/LanguagesManager.h"
#include "foundation/uikit/FontAdditions.h"
#include "foundation/uikit/ViewAdditions.h"
#include "platform/ui/controllers/Nib.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/Label.h"
#include "views/settings/ScreenSettings.h"

#include <algorithm>

namespace orvanta {

using platform::ui::LayoutAttribute;
using platform::ui::LayoutConstraint;
using platform::ui::Rect;
using platform::ui::TextStyle;
using Key = QVLanguagesKeys;

LinkPreviewRealTimeView::LinkPreviewRealTimeView(const Rect& frame) : LinkPreviewStripView(frame) {}

// The nib is backed by a factory: each load runs make and gives a new strip as its single object,
// and the owner passed in is ignored.
void LinkPreviewRealTimeView::registerNib() {
    platform::ui::Nib::registerNib(
        nibName, [](const std::shared_ptr<platform::ui::Responder>&) -> platform::ui::Nib::Objects { return {make()}; },
        bundleIdentifier);
}

// The children are built here and not in the constructor, because buildPrototype calls
// shared_from_this, which needs a shared_ptr to own the strip already. Waking up comes last, so
// its layout pass finds the subviews and constraints in place.
std::shared_ptr<LinkPreviewRealTimeView> LinkPreviewRealTimeView::make() {
    auto strip = std::make_shared<LinkPreviewRealTimeView>(Rect{0, 0, 375, 60});
    strip->buildPrototype();
    strip->awakeFromNib();
    return strip;
}

void LinkPreviewRealTimeView::buildPrototype() {
    titleLabel = platform::ui::Label::make();
    descriptionLabel = platform::ui::Label::make();
    imageView = platform::ui::ImageView::make();
    closeButton = platform::ui::Button::make();
    for (const auto& view : std::vector<std::shared_ptr<platform::ui::View>>{imageView, titleLabel, descriptionLabel, closeButton})
        addSubview(view);
    imageViewWidthConstraint =
        LayoutConstraint::make(imageView, LayoutAttribute::width, imageViewWidthConstraintOriginalConstant);
    imageViewLeadingConstraint =
        LayoutConstraint::make(imageView, LayoutAttribute::leading, imageViewLeadingConstraintOriginalConstant);
    // The strip owns the button and the button owns this action, so a strong reference here would
    // form a cycle and keep the strip alive.
    std::weak_ptr<LinkPreviewRealTimeView> weakSelf =
        std::static_pointer_cast<LinkPreviewRealTimeView>(shared_from_this());
    closeButton->addAction(
        [weakSelf](platform::ui::Control&) {
            if (auto self = weakSelf.lock()) self->closeButtonPressed();
        },
        platform::ui::ControlEventTouchUpInside);
}

// From here on the fonts follow changes of the preferred text size. setupConfigurations sets them
// as well, by way of setAccessibility.
void LinkPreviewRealTimeView::awakeFromNib() {
    layoutIfNeeded();
    contentSizeObserver_.observe([this] { setFontForContentSizeChange(); });
}

// At 375 by 60 with a picture, the picture sits at x 20, y 5 with side 50, the texts start at 20 +
// 50 + 12 = 82 and are 375 - 82 - 30 - 12 = 251 wide, and the button sits at x 339, y 15. The
// texts thus end at 333, 6 before the button. The null checks allow for a layout pass before
// buildPrototype has run.
void LinkPreviewRealTimeView::layoutSubviews() {
    LinkPreviewStripView::layoutSubviews();
    const auto size = bounds().size;
    const double closeSide = 30;
    const double pictureLeading = imageViewLeadingConstraint ? imageViewLeadingConstraint->constant() : 0;
    const double pictureWidth = imageViewWidthConstraint ? imageViewWidthConstraint->constant() : 0;
    if (imageView) imageView->setFrame(Rect{pictureLeading, (size.height - pictureWidth) / 2, pictureWidth, pictureWidth});
    const double textX = pictureLeading + pictureWidth + 12;
    // With a picture, a strip narrower than 82 + 30 + 12 = 124 would give a negative width, so it
    // is held at 0.
    const double textWidth = std::max(0.0, size.width - textX - closeSide - 12);
    if (titleLabel) titleLabel->setFrame(Rect{textX, 10, textWidth, 20});
    if (descriptionLabel) descriptionLabel->setFrame(Rect{textX, 32, textWidth, 18});
    if (closeButton) closeButton->setFrame(Rect{size.width - closeSide - 6, (size.height - closeSide) / 2, closeSide, closeSide});
}

// Needs the subviews from buildPrototype, as the labels are used unchecked. The settings are read
// at the time of the call, so a later change to them shows after another call.
void LinkPreviewRealTimeView::setupConfigurations() {
    const auto& config = ScreenSettings::shared();
    titleLabel->setTextColor(config.urlRealTimePreviewTitleTextColor);
    descriptionLabel->setTextColor(config.urlRealTimePreviewDescriptionTextColor);
    layer()->setBorderColor(config.urlRealTimePreviewBorderColor);
    layer()->setBorderWidth(config.urlRealTimePreviewBorderWidth);
    setBackgroundColor(config.urlRealTimePreviewBackgroundColor);
    setAccessibility();
}

void LinkPreviewRealTimeView::setupImageConfiguration() {
    ViewAdditions::setBorderColor(*imageView, ScreenSettings::shared().urlRealTimePreviewBorderColor);
}

void LinkPreviewRealTimeView::setImage(std::optional<platform::ui::Image> image) {
    // Read before image is moved from, since its state should not be relied on afterwards.
    const bool shown = image.has_value();
    imageView->setImage(std::move(image));
    // Both constants go to 0 without a picture, which moves the start of the texts from 82 to 12
    // and makes them 70 wider. A later picture restores the original values.
    imageViewWidthConstraint->setConstant(shown ? imageViewWidthConstraintOriginalConstant : 0);
    imageViewLeadingConstraint->setConstant(shown ? imageViewLeadingConstraintOriginalConstant : 0);
    // layoutIfNeeded acts on layout that is marked as pending, so the mark comes first. The new
    // frames are then in place when this method returns.
    setNeedsLayout();
    layoutIfNeeded();
}

void LinkPreviewRealTimeView::setAccessibility() {
    const auto text = [](Key key) { return LanguagesManager::localizedStringForKey(key); };
    titleLabel->setIsAccessibilityElement(true);
    titleLabel->setAccessibilityLabel(text(Key::accessibilityRealTimeLinkPreviewTitle));
    descriptionLabel->setIsAccessibilityElement(true);
    descriptionLabel->setAccessibilityLabel(text(Key::accessibilityRealTimeLinkPreviewDescription));
    imageView->setIsAccessibilityElement(true);
    imageView->setAccessibilityLabel(text(Key::accessibilityRealTimeLinkPreviewImage));
    closeButton->setIsAccessibilityElement(true);
    closeButton->accessibilityHint = text(Key::accessibilityRealTimeLinkPreviewCloseButtonHint);
    closeButton->setAccessibilityLabel(text(Key::accessibilityRealTimeLinkPreviewClosePreviewButton));
    // This order differs from the one on screen: the picture stands leftmost but comes after both
    // texts.
    accessibilityElements = std::vector<std::shared_ptr<platform::ui::View>>{titleLabel, descriptionLabel, imageView,
                                                                            closeButton};
    setFontForContentSizeChange();
}

void LinkPreviewRealTimeView::setFontForContentSizeChange() {
    if (titleLabel)
        titleLabel->setFont(FontAdditions::qvPreferredFont(TextStyle::caption1, QVPreferredFontType::nonConversationFeed));
    if (descriptionLabel)
        descriptionLabel->setFont(
            FontAdditions::qvPreferredFont(TextStyle::caption2, QVPreferredFontType::nonConversationFeed));
}

void LinkPreviewRealTimeView::closeButtonPressed() {
    // The strip does not hide itself; the delegate, if it still exists, decides what closing
    // means.
    if (auto listener = delegate.lock()) listener->linkPreviewRealTimeViewCloseButtonClicked();
}

}  // namespace orvanta
