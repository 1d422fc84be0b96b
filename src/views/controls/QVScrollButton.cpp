/*
 * Runs a scroll button that can widen to show an unread badge and a message preview. awakeFromNib
 * loads the content, shapes it and leaves it transparent; show and hide then fade the whole view,
 * while showBadge and hideBadge slide it by changing the trailing constraint. The methods that
 * touch the nib's outlets first check that the content or the badge is there, so they do nothing
 * if loading failed. Call setMessage before showBadge, because the preview text decides how far
 * the button slides out.
 */
#include "views/controls/QVScrollButton.h"

#include "views/settings/ScreenSettings.h"
#include "foundation/constants/BundleIdentifier.h"
#include "foundation/localization/LanguagesManager.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/uikit/FontAdditions.h"
#include "platform/ui/Screen.h"
#include "platform/ui/animation/ViewAnimation.h"
#include "platform/ui/app/UiNotifications.h"
#include "platform/ui/controllers/Nib.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/layers/ShapeLayer.h"

#include <algorithm>

namespace orvanta {

using platform::ui::Rect;
using platform::ui::ViewAnimation;

// Half the main screen's width at the time of construction: a screen 390 wide gives 195.
QVScrollButton::QVScrollButton(const Rect& frame)
    : View(frame), maxWidth(platform::ui::Screen::main().bounds().size.width / 2) {}


// The badge's alpha is the state itself; there is no separate flag to keep in step.
bool QVScrollButton::isBadgeShown() const { return badge && badge->alpha() > 0; }

void QVScrollButton::awakeFromNib() {
    View::awakeFromNib();
    layoutIfNeeded();
    const auto objects = platform::ui::Nib::instantiate("QVScrollButton", shared_from_this(), bundleIdentifier);
    auto content = objects.empty() ? nullptr : std::dynamic_pointer_cast<platform::ui::View>(objects.front());
    if (content) {
        content_ = content;
        // Starts transparent, so the button appears only through the fade in show.
        setAlpha(0);
        addSubview(content);
        layoutIfNeeded();
        setBackgroundColor(platform::ui::Color::clear());
        const Rect area(0, 0, maxWidth, frame().size.height);
        content->setFrame(area);
        colorView->setFrame(area);
        const Rect color = colorView->frame();
        // Never more than half the height, the most a corner can take: a setting of 30 at height
        // 40 gives 20.
        const double radius = std::min<double>(ScreenSettings::shared().scrollToBottomButtonCornerRadius,
                                               color.size.height / 2);
        auto mask = platform::ui::ShapeLayer::make();
        mask->setBounds(Rect(color.origin.x, color.origin.y, maxWidth, color.size.height));
        mask->setPosition(colorView->center());
        mask->setPath(platform::ui::BezierPath::roundedRect(
            colorView->bounds(), platform::ui::RectCornerTopLeft | platform::ui::RectCornerBottomLeft, {radius, radius}));
        colorView->layer()->setMask(mask);
        widthConstraint->setConstant(maxWidth);
        // The collapsed position, which hideBadge restores; with a minWidth of 40 and a maxWidth
        // of 195 it would be -155.
        trailingConstraint->setConstant(minWidth - maxWidth);
        badgeVerticalCenterConstraint->setConstant(-(frame().size.height * 0.5));
        setIsAccessibilityElement(true);
        setAccessibilityLabel(LanguagesManager::localizedStringForKey(QVLanguagesKeys::accessibilityScrollIndicator));
        setAccessibilityTraits(platform::ui::AccessibilityTraitButton);
        lastMessageLabel->setIsAccessibilityElement(true);
        setConfigurations();
        setFontForContentSizeChange();
        layoutIfNeeded();
    }
    // A strong pointer in the handler would keep the button alive through the notification centre,
    // and the observer's destructor would never remove it.
    std::weak_ptr<QVScrollButton> weak = std::static_pointer_cast<QVScrollButton>(shared_from_this());
    contentSizeObserver_.observe([weak] {
            if (auto self = weak.lock()) self->setFontForContentSizeChange();
    });
}

void QVScrollButton::setConfigurations() {
    if (!hasContent()) return;
    const auto& config = ScreenSettings::shared();
    colorView->setBackgroundColor(config.scrollToBottomButtonBackgroundColor);
    lastMessageLabel->setTextColor(config.scrollToBottomButtonMessagePreviewTextColor);
    badge->setBackgroundColor(config.unreadCountBadgeBackgroundColor);
    badgeLabel->setTextColor(config.unreadCountBadgeTextColor);
    if (const auto& arrow = arrowImageView->image()) {
        // A template image takes the tint colour set below; otherwise it would keep its own
        // colours.
        arrowImageView->setImage(arrow->withRenderingMode(platform::ui::Image::RenderingMode::alwaysTemplate));
    }
    arrowImageView->setTintColor(config.scrollToBottomButtonArrowColor);
}

void QVScrollButton::setFontForContentSizeChange() {
    if (!hasContent()) return;
    const auto font =
        FontAdditions::qvPreferredFont(platform::ui::TextStyle::caption1, QVPreferredFontType::nonConversationFeed);
    badgeLabel->setFont(font);
    lastMessageLabel->setFont(font);
}

void QVScrollButton::show(bool animated) {
    if (!ScreenSettings::shared().scrollToBottomButtonEnabled) {
        QVLOG_DEBUG("Don't show scroll to bottom button - configuration is disabled");
        return;
    }
    if (isShown) return;
    // Set before the fade, so repeated calls during it do nothing.
    isShown = true;
    // A badge left from earlier is collapsed without a slide before the button fades in.
    hideBadge(false);
    fade(1, animated);
}

void QVScrollButton::hide(bool animated) {
    if (!isShown) return;
    isShown = false;
    hideBadge(true);
    fade(0, animated);
}

void QVScrollButton::fade(double alpha, bool animated) {
    std::weak_ptr<QVScrollButton> weak = std::static_pointer_cast<QVScrollButton>(shared_from_this());
    // A duration of 0 takes the same path for the change without animation.
    ViewAnimation::animate(animated ? animationDuration : 0, 0, platform::ui::AnimationOptionCurveEaseInOut,
                           [weak, alpha] {
                               if (auto self = weak.lock()) self->setAlpha(alpha);
                           });
}

// Laying out the parent inside the animation makes a constraint constant changed just before slide
// to its place rather than jump.
void QVScrollButton::layoutSuperview(double duration) {
    std::weak_ptr<platform::ui::View> parent = superview();
    ViewAnimation::animate(duration, 0, platform::ui::AnimationOptionCurveEaseInOut, [parent] {
        if (auto p = parent.lock()) p->layoutIfNeeded();
    });
}

void QVScrollButton::showBadge(long amount) {
    if (!hasContent() || !ScreenSettings::shared().unreadMessagesDividerEnabled) return;
    // With the badge already up only the number changes; the position chosen when it appeared
    // stays.
    if (isBadgeShown()) {
        badgeLabel->setText(std::to_string(amount));
        return;
    }
    badge->setAlpha(1);
    badgeLabel->setText(std::to_string(amount));
    badge->layer()->setCornerRadius(std::min<double>(ScreenSettings::shared().unreadCountBadgeCornerRadius,
                                                     badge->frame().size.height / 2));
    badge->layer()->setMasksToBounds(true);
    layoutIfNeeded();
    const auto& preview = lastMessageLabel->text();
    // An empty preview slides out only far enough for the badge: a ratio of 0.25 at width 200
    // would give -50. Any other text, or none ever set, gives 0, the fully extended position.
    trailingConstraint->setConstant(preview && preview->empty() ? -(badgeOnlyWidthRatio * frame().size.width) : 0);
    layoutSuperview(animationDuration);
}

void QVScrollButton::hideBadge(bool animated) {
    // Leaves the constraint and the layout alone when there is no badge to put away.
    if (!isBadgeShown()) return;
    badge->setAlpha(0);
    trailingConstraint->setConstant(minWidth - maxWidth);
    layoutSuperview(animated ? animationDuration : 0);
}

void QVScrollButton::setMessage(const std::string& text) {
    if (!hasContent()) return;
    const auto& config = ScreenSettings::shared();
    // The preview needs both settings. Otherwise the text is emptied, which makes showBadge choose
    // the narrow position.
    if (config.scrollToBottomButtonMessagePreviewEnabled && config.unreadMessagesDividerEnabled) {
        lastMessageLabel->setText(text);
        lastMessageLabel->setAccessibilityLabel(text);
    } else {
        lastMessageLabel->setText(std::string());
    }
}

void QVScrollButton::didPress() {
    if (auto d = delegate.lock()) d->QVScrollButtonDidPress();
    // Clears the preview so that the old message does not return with the next badge. If the
    // delegate has already hidden the button, the hide below does nothing.
    setMessage("");
    hide(true);
}

}  // namespace orvanta
