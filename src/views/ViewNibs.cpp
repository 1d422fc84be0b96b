/*
 * Builds in code the view trees and screens that can then be loaded by name. registerAll() files
 * each builder under its name and bundle; a nib builder creates the views, sets starting frames
 * for a width of 375, fills the outlet fields and returns the top-level objects. Most nib builders
 * create the object that holds the fields, while inputTextViewNib() and scrollButtonNib() fill the
 * fields of the owner they are given and return only its content view.
 */
#include "views/ViewNibs.h"

#include "foundation/constants/BundleIdentifier.h"
#include "platform/ui/controllers/Nib.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/views/LayoutConstraint.h"
#include "views/composer/InputTextView.h"
#include "views/controls/CustomResponderTextView.h"
#include "views/menu/NSBouncyLayerView.h"
#include "views/menu/NSBouncyMenu.h"
#include "views/menu/NSBouncyView.h"
#include "views/menu/PhotoSharingMenu.h"
#include "views/toast/Toast.h"
#include "views/controls/ChatSeparatorView.h"
#include "views/controls/QVScrollButton.h"
#include "platform/ui/controllers/Storyboard.h"
#include "views/screens/QVImageViewerViewController.h"
#include "views/screens/QVImagePreviewViewController.h"
#include "views/screens/WEBViewController.h"
#include "views/typing/RemoteUserIsTypingTableFooterView.h"
#include "views/typing/RemoteUserIsTypingView.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/views/PanGestureRecognizer.h"
#include "platform/ui/views/TapGestureRecognizer.h"

namespace orvanta {

using platform::ui::Button;
using platform::ui::Label;
using platform::ui::LayoutAttribute;
using platform::ui::LayoutConstraint;
using platform::ui::Nib;
using platform::ui::Rect;
using platform::ui::View;

namespace {

// Sizes of the resources (free choices of the look).
constexpr double nibWidth = 375;
constexpr double panelHeight = 180;
constexpr double stripHeight = 60;
constexpr double textMargin = 3;
constexpr double sendButtonWidth = 60;
constexpr double menuButtonSize = 60;

// Makes a constraint that holds a fixed constant on one view. It is handed back without
// setActive(), unlike those of bouncyViewNib().
std::shared_ptr<LayoutConstraint> value(const std::shared_ptr<View>& item, LayoutAttribute attribute, double constant) {
    return LayoutConstraint::make(item, attribute, constant);
}

Nib::Objects bouncyViewNib(const std::shared_ptr<platform::ui::Responder>&) {
    auto view = std::make_shared<NSBouncyView>(Rect(0, 0, nibWidth, panelHeight));
    view->sideHelperView = View::make();
    view->centerHelperView = View::make();
    view->bouncyLayerView = std::make_shared<NSBouncyLayerView>(Rect(0, panelHeight, nibWidth, panelHeight));
    view->bouncyLayerView->setBackgroundColor(platform::ui::Color::clear());
    view->addSubview(view->bouncyLayerView);
    view->addSubview(view->sideHelperView);
    view->addSubview(view->centerHelperView);
    // Pins the bottom edge of an item to the bottom of the panel with no offset. The items are
    // added as subviews beforehand, so both ends already belong to one tree when the constraint is
    // activated.
    const auto bottom = [&view](const std::shared_ptr<View>& item) {
        auto c = LayoutConstraint::make(item, LayoutAttribute::bottom, platform::ui::LayoutRelation::equal, view,
                                        LayoutAttribute::bottom, 1.0, 0.0);
        c->setActive(true);
        return c;
    };
    view->sideHelperBottomConstraint = bottom(view->sideHelperView);
    view->centerHelperBottomConstraint = bottom(view->centerHelperView);
    view->bouncyLayerViewHelperBottomConstraint = bottom(view->bouncyLayerView);
    view->setClipsToBounds(true);
    // Runs after the constraints are in place, so the panel is laid out with them before it is
    // returned.
    view->layoutIfNeeded();
    return {view};
}

Nib::Objects photoSharingMenuNib(const std::shared_ptr<platform::ui::Responder>&) {
    // The menu is 150 high; its content ends at 112, where the labels, starting at 20 + 60 + 8 =
    // 88, finish their 24.
    auto menu = std::make_shared<PhotoSharingMenu>(Rect(0, 0, nibWidth, panelHeight - 30));
    const double labelTop = 20 + menuButtonSize + 8;
    // Each button is centred in its half: 375 / 4 - 30 = 63.75 for the left one and 281.25 - 30 =
    // 251.25 for the right one, which puts it above the middle of its label.
    menu->openGalleryButton = std::make_shared<Button>(Rect(nibWidth / 4 - menuButtonSize / 2, 20, menuButtonSize, menuButtonSize));
    menu->takePhotoButton =
        std::make_shared<Button>(Rect(3 * nibWidth / 4 - menuButtonSize / 2, 20, menuButtonSize, menuButtonSize));
    menu->openGalleryLabel = std::make_shared<Label>(Rect(0, labelTop, nibWidth / 2, 24));
    menu->takePhotoLabel = std::make_shared<Label>(Rect(nibWidth / 2, labelTop, nibWidth / 2, 24));
    for (const auto& label : {menu->openGalleryLabel, menu->takePhotoLabel}) {
        label->setTextAlignment(platform::ui::TextAlignment::center);
    }
    // The menu owns its buttons and they hold these actions, so a shared pointer captured here
    // would make a cycle that never frees the menu.
    std::weak_ptr<PhotoSharingMenu> weak = menu;
    menu->openGalleryButton->addAction(
        [weak](platform::ui::Control&) {
            if (auto m = weak.lock()) m->openGalleryButtonClicked();
        },
        platform::ui::ControlEventTouchUpInside);
    menu->takePhotoButton->addAction(
        [weak](platform::ui::Control&) {
            if (auto m = weak.lock()) m->takePhotoButtonClicked();
        },
        platform::ui::ControlEventTouchUpInside);
    // The list type is spelled out because buttons and labels have different pointer types, from
    // which braces alone could not deduce one.
    for (const auto& v : std::initializer_list<std::shared_ptr<View>>{menu->openGalleryButton, menu->takePhotoButton,
                                                                       menu->openGalleryLabel, menu->takePhotoLabel}) {
        menu->addSubview(v);
    }
    return {menu};
}

Nib::Objects inputTextViewNib(const std::shared_ptr<platform::ui::Responder>& owner) {
    // The composer is the owner and comes from outside; this function fills its fields and returns
    // the root view for it. Any other owner, or null, gets a bare root with no fields set.
    auto composer = std::dynamic_pointer_cast<InputTextView>(owner);
    auto root = View::make(Rect(0, 0, nibWidth, 50));
    if (!composer) return {root};
    auto& c = *composer;
    c.backgroundColorView = View::make();
    c.cameraButton = std::make_shared<Button>();
    c.textViewWrapperView = View::make();
    c.textView = std::make_shared<CustomResponderTextView>(Rect(0, 0, 200, 44));
    c.placeHolderLabel = std::make_shared<Label>();
    c.sendButton = std::make_shared<Button>();
    c.linkPreviewRealTimeView = View::make(Rect(0, 0, nibWidth, stripHeight));
    c.bouncyMenu = std::make_shared<NSBouncyMenu>(Rect(0, 0, nibWidth, panelHeight));
    c.textViewWrapperView->addSubview(c.textView);
    c.textViewWrapperView->addSubview(c.placeHolderLabel);
    for (const auto& v : std::initializer_list<std::shared_ptr<View>>{c.linkPreviewRealTimeView, c.bouncyMenu,
                                                                       c.backgroundColorView, c.cameraButton,
                                                                       c.textViewWrapperView, c.sendButton}) {
        root->addSubview(v);
    }
    c.backgroundColorViewHeightConstraint = value(c.backgroundColorView, LayoutAttribute::height, 50);
    // With a margin of 3 above and below, the text view's 44 points fill the starting height of
    // 50.
    c.textViewTopAndBottomMargin = value(c.textView, LayoutAttribute::top, textMargin);
    // The camera button starts with a width of 0, so it takes no room until this constant is
    // raised.
    c.cameraButtonWidthConstraint = value(c.cameraButton, LayoutAttribute::width, 0);
    c.textFieldLeadingConstraint = value(c.textViewWrapperView, LayoutAttribute::leading, 8);
    c.heightConstraint = value(root, LayoutAttribute::height, 50);
    c.sendButtonWidthConstraint = value(c.sendButton, LayoutAttribute::width, sendButtonWidth);
    c.sendButtonLeadingConstraint = value(c.sendButton, LayoutAttribute::leading, 8);
    c.sendButtonTrailingConstraint = value(c.sendButton, LayoutAttribute::trailing, 8);
    c.linkPreviewRealTimeViewTopConstraint = value(c.linkPreviewRealTimeView, LayoutAttribute::top, 0);
    // Weak for the same reason as in photoSharingMenuNib(): the composer keeps the buttons, and
    // the buttons keep the actions.
    std::weak_ptr<InputTextView> weak = composer;
    c.sendButton->addAction(
        [weak](platform::ui::Control&) {
            if (auto s = weak.lock()) s->sendButtonPressed();
        },
        platform::ui::ControlEventTouchUpInside);
    c.cameraButton->addAction(
        [weak](platform::ui::Control&) {
            if (auto s = weak.lock()) s->cameraButtonPressed();
        },
        platform::ui::ControlEventTouchUpInside);
    // Objects inside a nib wake too, not only its top-level ones.
    c.bouncyMenu->awakeFromNib();
    return {root};
}

Nib::Objects toastNib(const std::shared_ptr<platform::ui::Responder>&) {
    auto toast = std::make_shared<Toast>(Rect(0, 0, nibWidth, 44));
    toast->backgroundView = View::make();
    toast->label = std::make_shared<Label>();
    // Zero lines means no limit, so a long message wraps instead of being cut.
    toast->label->setNumberOfLines(0);
    toast->addSubview(toast->backgroundView);
    toast->addSubview(toast->label);
    // No least height: the label is as tall as its text.
    toast->labelHeightConstraint = value(toast->label, LayoutAttribute::height, 0);
    toast->topConstraint = value(toast->label, LayoutAttribute::top, 0);
    // The toast holds both recognizers and their handlers call back into it, so they too refer to
    // it weakly.
    std::weak_ptr<Toast> weak = toast;
    auto tap = platform::ui::TapGestureRecognizer::make([weak](platform::ui::GestureRecognizer&) {
        if (auto t = weak.lock()) t->didTapGesture();
    });
    // The static_cast relies on this handler being given to a pan recognizer only; reused for
    // another kind of gesture it would be wrong.
    auto pan = platform::ui::PanGestureRecognizer::make([weak](platform::ui::GestureRecognizer& g) {
        if (auto t = weak.lock()) t->handlePan(static_cast<platform::ui::PanGestureRecognizer&>(g));
    });
    toast->addGestureRecognizer(tap);
    toast->addGestureRecognizer(pan);
    toast->tapGestureRecognizer = tap;
    toast->panGestureRecognizer = pan;
    return {toast};
}

Nib::Objects typingFooterNib(const std::shared_ptr<platform::ui::Responder>&) {
    auto footer = std::make_shared<RemoteUserIsTypingTableFooterView>();
    footer->setFrame(Rect(0, 0, nibWidth, 50));
    // The avatar is centred in the height, 9 + 32 + 9 = 50, and ends at x 40, 8 short of the
    // bubble.
    footer->remoteUserTypingAvatarView = View::make(Rect(8, 9, 32, 32));
    footer->remoteUserTypingAvatarIconImageView = std::make_shared<platform::ui::ImageView>(Rect(0, 0, 32, 32));
    footer->remoteUserTypingAvatarView->addSubview(footer->remoteUserTypingAvatarIconImageView);
    footer->bubble = View::make(Rect(48, 6, 64, 38));
    // Centred in the bubble both ways: 14 + 36 + 14 = 64 and 13 + 12 + 13 = 38.
    footer->remoteUserTypingView = RemoteUserIsTypingView::make(Rect(14, 13, 36, 12));
    footer->bubble->addSubview(footer->remoteUserTypingView);
    footer->addSubview(footer->remoteUserTypingAvatarView);
    footer->addSubview(footer->bubble);
    return {footer};
}

Nib::Objects scrollButtonNib(const std::shared_ptr<platform::ui::Responder>& owner) {
    auto content = View::make(Rect(0, 0, 187.5, 40));
    auto button = std::dynamic_pointer_cast<QVScrollButton>(owner);
    // As in inputTextViewNib(), null or an owner of another type gets the empty content view,
    // since the fields belong to a QVScrollButton that already exists.
    if (!button) return {content};
    auto& b = *button;
    b.colorView = View::make(Rect(0, 0, 187.5, 40));
    b.arrowImageView = std::make_shared<platform::ui::ImageView>(Rect(12, 8, 24, 24));
    b.badge = View::make(Rect(30, 0, 20, 20));
    b.badgeLabel = std::make_shared<Label>(Rect(0, 0, 20, 20));
    b.badgeLabel->setTextAlignment(platform::ui::TextAlignment::center);
    b.badge->addSubview(b.badgeLabel);
    b.lastMessageLabel = std::make_shared<Label>(Rect(44, 0, 130, 40));
    b.badgeVerticalCenterConstraint = value(b.badge, LayoutAttribute::centerY, 0);
    // A plain button over the full size catches a press anywhere; no field holds it, so it lives
    // on through content alone.
    auto tap = std::make_shared<Button>(Rect(0, 0, 187.5, 40));
    std::weak_ptr<QVScrollButton> weak = button;
    tap->addAction(
        [weak](platform::ui::Control&) {
            if (auto s = weak.lock()) s->didPress();
        },
        platform::ui::ControlEventTouchUpInside);
    // tap comes last so that it lies in front of the other views and gets the touch.
    for (const auto& v : std::initializer_list<std::shared_ptr<View>>{b.colorView, b.arrowImageView, b.lastMessageLabel,
                                                                       b.badge, tap}) {
        content->addSubview(v);
    }
    return {content};
}

Nib::Objects chatSeparatorNib(const std::shared_ptr<platform::ui::Responder>&) {
    auto separator = std::make_shared<ChatSeparatorView>(Rect(0, 0, nibWidth, 30));
    separator->titleLabel = std::make_shared<Label>();
    separator->titleLabel->setTextAlignment(platform::ui::TextAlignment::center);
    separator->leftSeparatorView = View::make();
    separator->rightSeparatorView = View::make();
    // No field holds this constraint: it is reached through the label it is added to, by its
    // identifier, so both steps below are needed.
    auto width = value(separator->titleLabel, LayoutAttribute::width, 100);
    width->identifier = ChatSeparatorView::labelWidthConstraintIdentifier;
    separator->titleLabel->addConstraint(width);
    for (const auto& v : std::initializer_list<std::shared_ptr<View>>{separator->leftSeparatorView, separator->titleLabel,
                                                                       separator->rightSeparatorView}) {
        separator->addSubview(v);
    }
    return {separator};
}

}  // namespace

// Has to run before the first load of any of these names. It passes functions, not views, so the
// views are made when a builder is called.
void ViewNibs::registerAll() {
    Nib::registerNib("ChatSeparator", chatSeparatorNib, bundleIdentifier);
    Nib::registerNib("QVScrollButton", scrollButtonNib, bundleIdentifier);
    Nib::registerNib("IsTypingFooterView", typingFooterNib, bundleIdentifier);
    platform::ui::Storyboard::registerScene(
        "Messaging", QVImageViewerViewController::sceneIdentifier,
        [](platform::ui::Storyboard&) { return std::make_shared<QVImageViewerViewController>(); }, bundleIdentifier);
    platform::ui::Storyboard::registerScene(
        "Messaging", QVImagePreviewViewController::sceneIdentifier,
        [](platform::ui::Storyboard&) { return QVImagePreviewViewController::make(); }, bundleIdentifier);
    // This scene name is a literal, so it must be changed together with the code that asks for it.
    platform::ui::Storyboard::registerScene(
        "Messaging", "WEBViewController",
        [](platform::ui::Storyboard&) { return std::make_shared<WEBViewController>(); }, bundleIdentifier);
    Nib::registerNib("Toast", toastNib, bundleIdentifier);
    Nib::registerNib("NSBouncyView", bouncyViewNib, bundleIdentifier);
    Nib::registerNib("PhotoSharingMenu", photoSharingMenuNib, bundleIdentifier);
    Nib::registerNib("InputTextView", inputTextViewNib, bundleIdentifier);
}

}  // namespace orvanta
