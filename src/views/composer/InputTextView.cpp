#include "views/composer/InputTextView.h"

#include "views/MessagingViewIdentifiers.h"
#include "views/settings/ScreenSettings.h"
#include "foundation/additions/StringAdditions.h"
#include "foundation/constants/BundleIdentifier.h"
#include "foundation/localization/LanguagesManager.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/logging/ReleaseMode.h"
#include "foundation/uikit/FontAdditions.h"
#include "foundation/uikit/ImageAdditions.h"
#include "platform/foundation/Text.h"
#include "platform/ui/animation/ViewAnimation.h"
#include "platform/ui/app/UiNotifications.h"
#include "platform/ui/controllers/Nib.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/views/Accessibility.h"
#include "views/controls/CustomResponderTextView.h"
#include "views/menu/NSBouncyMenu.h"
#include "views/menu/NSBouncyView.h"
#include "views/menu/PhotoSharingMenu.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace orvanta {

using platform::ui::Button;
using platform::ui::ControlStateDisabled;
using platform::ui::ControlStateNormal;
using platform::ui::Rect;
using platform::ui::Size;
using platform::ui::View;
using platform::ui::ViewAnimation;

namespace {

InputTextView::BuilderFactory& builderFactory() {
    // Never destroyed: objects that go at exit may still use it.
    static InputTextView::BuilderFactory& factory = *new InputTextView::BuilderFactory();
    return factory;
}

std::string localized(QVLanguagesKeys key) { return LanguagesManager::localizedStringForKey(key); }

}  // namespace

void InputTextView::setLinkPreviewBuilderFactory(BuilderFactory factory) { builderFactory() = std::move(factory); }

InputTextView::InputTextView(const Rect& frame) : View(frame) {}


std::shared_ptr<InputTextView> InputTextView::make(const Rect& frame, bool showSendButton, bool showCameraButton,
                                                   const std::string& caption, bool shouldShowRealTimePreview) {
    auto view = makeUnconfigured(frame);
    view->configureView(showSendButton, showCameraButton, caption, shouldShowRealTimePreview);
    return view;
}

std::shared_ptr<InputTextView> InputTextView::makeUnconfigured(const Rect& frame) {
    auto view = std::make_shared<InputTextView>(frame);
    view->setupView();
    return view;
}

std::weak_ptr<InputTextView> InputTextView::weakSelf() {
    return std::static_pointer_cast<InputTextView>(shared_from_this());
}

// ---- setup and configuration --------------------------------------------------------------

void InputTextView::setupView() {
    const auto objects = platform::ui::Nib::instantiate("InputTextView", shared_from_this(), bundleIdentifier);
    auto root = objects.empty() ? nullptr : std::dynamic_pointer_cast<View>(objects.front());
    if (!root) return;
    nibRoot_ = root;
    const auto& config = ScreenSettings::shared();
    const Rect whole(0, 0, frame().size.width, frame().size.height);
    root->setFrame(whole);
    backgroundColorView->setFrame(whole);
    setBackgroundColor(config.conversationBackgroundColor);
    layoutIfNeeded();
    textViewWrapperView->layer()->setCornerRadius(config.inputTextViewCornerRadius);
    backgroundColorView->setBackgroundColor(config.inputTextViewContainerBackgroundColor);
    addSubview(root);

    disableCameraButton();
    setSendButtonsUI();
    setButtonsState();
    setFonts();
    auto weak = weakSelf();
    contentSizeObserver_.observe([weak] {
            if (auto self = weak.lock()) self->setFontForContentSizeChange();
    });
    setupBouncyMenu();
    sendButtonOriginLeadingConstraintConstant = sendButtonLeadingConstraint->constant();
    sendButtonOriginTrailingConstraintConstant = sendButtonTrailingConstraint->constant();
    textView->textViewDelegate = std::static_pointer_cast<InputTextView>(shared_from_this());
    // What a host looks for to type and send.
    accessibilityIdentifier = MessagingViewIdentifiers::composer;
    textView->accessibilityIdentifier = MessagingViewIdentifiers::composerText;
    sendButton->accessibilityIdentifier = MessagingViewIdentifiers::sendButton;
    layoutIfNeeded();
}

void InputTextView::configureView(bool showSendButton, bool showCameraButton, const std::string& newCaption,
                                  bool shouldShowRealTimePreview) {
    if (!nibRoot_) return;
    caption = newCaption;
    placeHolderLabel->setText(newCaption);
    setSendButtonEnabled(showSendButton);
    setCameraButtonEnabled(showCameraButton);
    realTimeLinkPreviewEnabled = shouldShowRealTimePreview && ScreenSettings::shared().enableRealTimeLinkPreview;
    if (realTimeLinkPreviewEnabled) setupRealTimeLinkPreview();
    setAccessibility();
}

void InputTextView::layoutSubviews() {
    if (!nibRoot_) return;
    const double width = bounds().size.width;
    const double total = heightConstraint->constant();
    const double area = backgroundColorViewHeightConstraint->constant();
    nibRoot_->setFrame(Rect(0, bounds().size.height - total, width, total));
    // The text area sits at the bottom of the content; a shown strip or an open menu above it.
    const double areaTop = total - area;
    backgroundColorView->setFrame(Rect(0, areaTop, width, area));
    const double camera = cameraButtonWidthConstraint->constant();
    cameraButton->setFrame(Rect(0, areaTop, camera, area));
    const double sendWidth = sendButtonWidthConstraint->constant();
    const double sendX = width - sendButtonTrailingConstraint->constant() - sendWidth;
    sendButton->setFrame(Rect(sendX, areaTop, sendWidth, area));
    const double wrapperX = camera + textFieldLeadingConstraint->constant();
    const double wrapperWidth = std::max(0.0, sendX - sendButtonLeadingConstraint->constant() - wrapperX);
    const double margin = textViewTopAndBottomMargin->constant();
    textViewWrapperView->setFrame(Rect(wrapperX, areaTop + margin, wrapperWidth, std::max(0.0, area - 2 * margin)));
    const Rect inner(0, 0, wrapperWidth, std::max(0.0, area - 2 * margin));
    textView->setFrame(inner);
    placeHolderLabel->setFrame(inner);
    linkPreviewRealTimeView->setFrame(
        Rect(0, areaTop + linkPreviewRealTimeViewTopConstraint->constant(), width, linkPreviewRealTimeView->frame().size.height));
    if (bouncyMenu) {
        const double menuHeight = bouncyMenu->frame().size.height;
        bouncyMenu->setFrame(Rect(0, areaTop + bouncyMenu->overallOffset - menuHeight, width, menuHeight));
    }
}

void InputTextView::setSendButtonEnabled(bool enabled) {
    sendButtonEnabled_ = enabled;
    showSendButton(enabled);
}

void InputTextView::setCameraButtonEnabled(bool enabled) {
    cameraButtonEnabled_ = enabled;
    enablePhotoSharingFeature(enabled);
}

void InputTextView::setState(InputTextViewStates state) {
    state_ = state;
    setButtonsState();
}

void InputTextView::showSendButton(bool show) {
    if (!nibRoot_) return;
    if (show) {
        sendButtonLeadingConstraint->setConstant(sendButtonOriginLeadingConstraintConstant);
        sendButtonTrailingConstraint->setConstant(sendButtonOriginTrailingConstraintConstant);
    } else {
        sendButtonLeadingConstraint->setConstant(textViewTrailingConstant);
        sendButtonTrailingConstraint->setConstant(
            -(sendButtonWidthConstraint->constant() + sendButtonOriginTrailingConstraintConstant));
    }
    sendButton->setIsAccessibilityElement(show);
    setNeedsLayout();
    layoutIfNeeded();
}

void InputTextView::enablePhotoSharingFeature(bool enable) {
    if (!nibRoot_) return;
    cameraButton->setIsAccessibilityElement(enable);
    cameraButton->setAccessibilityLabel(localized(QVLanguagesKeys::accessibilityCameraButton));
    cameraButtonWidthConstraint->setConstant(enable ? cameraButtonWidth : 0);
    textFieldLeadingConstraint->setConstant(enable ? 0 : textViewLeadingConstant);
    setNeedsLayout();
}

bool InputTextView::hasText() const {
    const std::string& text = textView->text();
    return !(text.empty() || StringAdditions::containsWhitespacesOrNewlines(text));
}

void InputTextView::setButtonsState() {
    if (!nibRoot_) return;
    if (state_ == InputTextViewStates::ready) {
        sendButton->setEnabled(hasText());
        enableCameraButton();
    } else {
        sendButton->setEnabled(false);
        disableCameraButton();
    }
    setSendButtonsUI();
}

void InputTextView::enableCameraButton() {
    cameraButton->setUserInteractionEnabled(true);
    cameraButton->setTintColor(ScreenSettings::shared().cameraButtonEnabledColor);
}

void InputTextView::disableCameraButton() {
    cameraButton->setUserInteractionEnabled(false);
    cameraButton->setTintColor(ScreenSettings::shared().cameraButtonDisabledColor);
}

void InputTextView::setSendButtonsUI() {
    const auto& config = ScreenSettings::shared();
    if (config.isSendMessageButtonInTextMode) {
        sendButton->setTitleColor(config.sendButtonEnabledColor, ControlStateNormal);
        sendButton->setTitleColor(config.sendButtonDisabledColor, ControlStateDisabled);
        const std::string title = localized(QVLanguagesKeys::send);
        sendButton->setTitle(title, ControlStateNormal);
        sendButton->setTitle(title, ControlStateDisabled);
    } else {
        sendButton->setTitle(std::string(), ControlStateNormal);
        sendButton->setTitle(std::string(), ControlStateDisabled);
        sendButton->setTintColor(state_ == InputTextViewStates::notReady ? config.sendButtonDisabledColor
                                                                         : config.sendButtonEnabledColor);
        sendButton->setImage(config.sendButtonImage, ControlStateNormal);
        sendButton->setImage(config.sendButtonImage, ControlStateDisabled);
    }
}

void InputTextView::setFonts() {
    const auto font =
        FontAdditions::qvPreferredFont(platform::ui::TextStyle::subheadline, QVPreferredFontType::nonConversationFeed);
    textView->setFont(font);
    placeHolderLabel->setFont(font);
    sendButton->titleLabel()->setFont(font);
}

void InputTextView::setFontForContentSizeChange() {
    if (nibRoot_) setFonts();
}

void InputTextView::setAccessibility() {
    textView->setIsAccessibilityElement(true);
    textView->setAccessibilityLabel(placeHolderLabel->text());
    accessibilityElements = std::vector<std::shared_ptr<View>>{cameraButton, textViewWrapperView, sendButton};
}

// ---- text ----------------------------------------------------------------------------------

void InputTextView::textViewChanged() {
    if (!nibRoot_) return;
    using platform::foundation::Text;
    if (Text::characterCount(textView->text()) > maximumCharacters) {
        textView->setText(Text::substring(textView->text(), 0, maximumCharacters));
    }
    placeHolderLabel->setHidden(!textView->text().empty());
    setButtonsState();

    const double margin = textViewTopAndBottomMargin->constant();
    double height = textView->contentSize().height + 10 + 2 * margin;
    height = std::clamp(height, TEXTVIEW_MIN_HEIGHT, TEXTVIEW_MAX_HEIGHT);
    if (height != heightConstraint->constant()) {
        heightConstraint->setConstant(height + std::abs(linkPreviewRealTimeViewTopConstraint->constant()));
        backgroundColorViewHeightConstraint->setConstant(height);
        setNeedsLayout();
        layoutIfNeeded();
        if (auto d = delegate.lock()) d->inputTextViewSizeDidChange(Size{frame().size.width, heightConstraint->constant()});
        auto text = textView;
        ViewAnimation::animate(0.1, 0.0, platform::ui::AnimationOptionCurveEaseOut, [text] {
            text->setContentOffset({0, text->contentSize().height - text->bounds().size.height}, false);
        });
    }
    if (auto d = delegate.lock()) d->inputTextViewDidChange(*textView);
    if (realTimeLinkPreviewDataBuilder) realTimeLinkPreviewDataBuilder->inputTextViewDidChange(textView->text());
}

void InputTextView::textViewDidChange(platform::ui::TextView&) { textViewChanged(); }

bool InputTextView::textViewShouldChangeText(platform::ui::TextView& view, platform::ui::TextRange range,
                                             const std::string& replacement) {
    if (auto d = delegate.lock()) d->inputTextViewShouldChangeText(view, range, replacement);
    if (!(replacement.empty() && textView->text().empty())) closeMenuIfOpen({});
    return true;
}

void InputTextView::textViewDidBeginEditing(platform::ui::TextView& view) {
    if (auto d = delegate.lock()) d->inputTextViewDidBeginEditing(view);
}

void InputTextView::textViewDidEndEditing(platform::ui::TextView& view) {
    if (auto d = delegate.lock()) d->inputTextViewDidEndEditing(view);
}

void InputTextView::setText(const std::string& text) {
    if (!nibRoot_) return;
    if (text.empty() || StringAdditions::containsWhitespacesOrNewlines(text)) {
        placeHolderLabel->setHidden(false);
    } else {
        textView->setText(text);
        placeHolderLabel->setHidden(true);
        textView->setSelectedRange({0, 0});
    }
    textViewChanged();
}

void InputTextView::cleanUserInput() {
    if (!nibRoot_) return;
    textView->setText("");
    textViewChanged();
    placeHolderLabel->setHidden(false);
    sendButton->setEnabled(false);
    layoutIfNeeded();
    backgroundColorViewHeightConstraint->setConstant(TEXTVIEW_MIN_HEIGHT);
    auto weak = weakSelf();
    ViewAnimation::animate(
        0.2, 0.0, platform::ui::AnimationOptionCurveEaseOut,
        [weak] {
            if (auto self = weak.lock()) self->layoutIfNeeded();
        },
        [weak](bool) {
            if (auto self = weak.lock()) self->setButtonsState();
        });
}

void InputTextView::sendButtonPressed() {
    if (!nibRoot_) return;
    auto weak = weakSelf();
    bouncyMenu->bouncyView->toggleVisibility(
        false,
        [weak] {
            if (auto self = weak.lock()) self->bouncyMenuWillClose();
        },
        [weak] {
            if (auto self = weak.lock()) self->bouncyMenuDidClose();
        },
        [] { QVLOG_TRACE("bouncyMenuFailedToClose"); });
    closeLinkPreviewView();
    const std::string text = textView->text();
    if (auto d = delegate.lock()) d->inputTextViewSendButtonPressed(text);
    cleanUserInput();
}

// ---- first responder -----------------------------------------------------------------------

bool InputTextView::becomeFirstResponder() { return textView && textView->becomeFirstResponder(); }

bool InputTextView::resignFirstResponder() {
    if (textView) textView->resignFirstResponder();
    return View::resignFirstResponder();
}

bool InputTextView::isFirstResponder() const { return textView && textView->isFirstResponder(); }

void InputTextView::hideKeyboard() {
    if (isFirstResponder()) resignFirstResponder();
}

// ---- photo menu ----------------------------------------------------------------------------

void InputTextView::setupBouncyMenu() {
    const auto objects = platform::ui::Nib::instantiate("PhotoSharingMenu", nullptr, bundleIdentifier);
    if (auto menu = objects.empty() ? nullptr : std::dynamic_pointer_cast<PhotoSharingMenu>(objects.front())) {
        photoSharingMenu = menu;
        menu->delegate = std::static_pointer_cast<InputTextView>(shared_from_this());
        bouncyMenu->bouncyView->setView(menu);
    }
    setPhotosharingMenuUI();
}

void InputTextView::setPhotosharingMenuUI() {
    const auto& config = ScreenSettings::shared();
    if (photoSharingMenu) {
        const auto style = [&config](Button& button, platform::ui::Label& label, const std::string& text) {
            button.setBackgroundColor(config.photosharingMenuButtonsBackgroundColor);
            button.setTintColor(config.photosharingMenuButtonsTintColor);
            label.setTextColor(config.photosharingMenuButtonsTextColor);
            label.setText(text);
            button.setAccessibilityLabel(label.text());
        };
        style(*photoSharingMenu->takePhotoButton, *photoSharingMenu->takePhotoLabel,
              localized(QVLanguagesKeys::sharePhotoFromCamera));
        style(*photoSharingMenu->openGalleryButton, *photoSharingMenu->openGalleryLabel,
              localized(QVLanguagesKeys::sharePhotoFromPhotoLibrary));
    }
    bouncyMenu->bouncyView->setColor(config.photosharingMenuBackgroundColor);
}

void InputTextView::cameraButtonPressed() {
    if (!nibRoot_) return;
    closeLinkPreviewView();
    const bool open = bouncyMenu->isHidden();
    auto weak = weakSelf();
    bouncyMenu->bouncyView->toggleVisibility(
        open,
        [weak, open] {
            if (auto self = weak.lock()) open ? self->bouncyMenuWillOpen() : self->bouncyMenuWillClose();
        },
        [weak, open] {
            if (auto self = weak.lock()) open ? self->bouncyMenuDidOpen() : self->bouncyMenuDidClose();
        },
        [open] {
            if (open) {
                QVLOG_TRACE("bouncyMenuFailedToOpen");
            } else {
                QVLOG_TRACE("bouncyMenuFailedToClose");
            }
        });
}

void InputTextView::bouncyMenuWillOpen() {
    updateGlobalConstraint(*bouncyMenu->bouncyView, bouncyMenu->overallOffset, true, true);
    if (auto d = delegate.lock()) d->inputTextViewPhotosharingMenuToggled(true);
}

void InputTextView::bouncyMenuWillClose() {
    updateGlobalConstraint(*bouncyMenu->bouncyView, bouncyMenu->overallOffset, false, true);
    if (auto d = delegate.lock()) d->inputTextViewPhotosharingMenuToggled(false);
}

void InputTextView::bouncyMenuDidOpen() {
    if (!photoSharingMenu) {
        QVLOG_WARNING("Photo sharing menu is invalid");
        return;
    }
    cameraButton->setImage(ImageAdditions::imageFromBundle("menuClose"), ControlStateNormal);
    cameraButton->setAccessibilityLabel(localized(QVLanguagesKeys::accessibilityCloseCameraButton));
    photoSharingMenu->animateIn();
    accessibilityElements = std::vector<std::shared_ptr<View>>{photoSharingMenu->openGalleryButton,
                                                                photoSharingMenu->takePhotoButton, cameraButton,
                                                                textViewWrapperView, sendButton};
    platform::ui::Accessibility::post(platform::ui::AccessibilityNotification::layoutChanged,
                                      std::shared_ptr<View>(photoSharingMenu->openGalleryButton));
}

void InputTextView::bouncyMenuDidClose() {
    cameraButton->setImage(ImageAdditions::imageFromBundle("Camera"), ControlStateNormal);
    cameraButton->setAccessibilityLabel(localized(QVLanguagesKeys::accessibilityCameraButton));
    if (photoSharingMenu) photoSharingMenu->animateOut();
    accessibilityElements = std::vector<std::shared_ptr<View>>{cameraButton, textViewWrapperView, sendButton};
}

void InputTextView::updateGlobalConstraint(View& view, std::optional<double> offset, bool viewShouldShow,
                                           std::optional<bool> shouldNotifyDelegate) {
    if (viewShouldShow) {
        heightConstraint->setConstant(view.frame().size.height + backgroundColorViewHeightConstraint->constant() -
                                      offset.value_or(0.0));
    } else {
        heightConstraint->setConstant(backgroundColorViewHeightConstraint->constant());
    }
    setNeedsLayout();
    std::weak_ptr<View> parent = superview();
    ViewAnimation::animate(0.3, [parent] {
        if (auto p = parent.lock()) p->layoutIfNeeded();
    });
    if (shouldNotifyDelegate.value_or(false)) {
        if (auto d = delegate.lock()) d->inputTextViewSizeDidChange(Size{frame().size.width, heightConstraint->constant()});
    }
}

bool InputTextView::closeMenuIfOpen(std::function<void()> completion) {
    const auto& panel = bouncyMenu->bouncyView;
    if (panel->isAnimating || !panel->isShown) return false;
    auto weak = weakSelf();
    panel->toggleVisibility(
        false,
        [weak] {
            if (auto self = weak.lock()) self->bouncyMenuWillClose();
        },
        [weak, completion = std::move(completion)] {
            auto self = weak.lock();
            if (!self) return;
            self->bouncyMenuDidClose();
            if (completion) completion();
        },
        [] { QVLOG_TRACE("bouncyMenuFailedToClose"); });
    return true;
}

void InputTextView::hideMenu(std::function<void()> completion) {
    if (nibRoot_) closeMenuIfOpen(std::move(completion));
}

void InputTextView::closeMenuThenAsk(const std::function<void(InputTextViewDelegate&)>& ask) {
    hideKeyboard();
    if (!nibRoot_) return;
    menuAsk_ = ask;
    if (!menuAskUnderWay_) askOnceMenuClosed();
}

void InputTextView::askOnceMenuClosed() {
    const auto& panel = bouncyMenu->bouncyView;
    auto weak = weakSelf();
    // Once the menu has rested, or closed: closed, the newest tap is asked; else it goes on.
    const auto resume = [weak](bool closed) {
        return [weak, closed] {
            auto self = weak.lock();
            if (!self) return;
            self->menuAskUnderWay_ = false;
            if (!closed) {
                self->askOnceMenuClosed();
                return;
            }
            const auto ask = std::exchange(self->menuAsk_, nullptr);
            if (auto d = self->delegate.lock(); d && ask) ask(*d);
        };
    };
    // The buttons show before the panel rests, and a moving panel refuses to close: the tap
    // waits for the rest instead of being lost.
    if (panel->isAnimating) {
        menuAskUnderWay_ = true;
        panel->runWhenResting(resume(false));
        return;
    }
    if (panel->isShown && closeMenuIfOpen(resume(true))) {
        menuAskUnderWay_ = true;
        return;
    }
    resume(true)();
}

void InputTextView::photosharingMenuTakePhotoClicked() {
    QVLOG_DEBUG("Take Photo button tapped");
    closeMenuThenAsk([](InputTextViewDelegate& owner) {
        // A simulator has no camera.
        if (ReleaseMode::shared().releaseMode() == UIApplicationReleaseMode::releaseModeSimulator) return;
        owner.inputTextViewPhotosharingMenuTakePhotoClicked();
    });
}

void InputTextView::photosharingMenuOpenGalleryClicked() {
    QVLOG_DEBUG("Photo Library button tapped");
    closeMenuThenAsk([](InputTextViewDelegate& owner) { owner.inputTextViewPhotosharingMenuOpenGalleryClicked(); });
}

// ---- link-preview strip --------------------------------------------------------------------

void InputTextView::setupRealTimeLinkPreview() {
    if (auto& factory = builderFactory()) realTimeLinkPreviewDataBuilder = factory();
    if (realTimeLinkPreviewDataBuilder) {
        realTimeLinkPreviewDataBuilder->delegate = std::static_pointer_cast<InputTextView>(shared_from_this());
    }
    const auto objects = platform::ui::Nib::instantiate("LinkPreviewRealTimeView", nullptr, bundleIdentifier);
    auto strip = objects.empty() ? nullptr : std::dynamic_pointer_cast<LinkPreviewStripView>(objects.front());
    if (!strip) return;
    strip->setupConfigurations();
    linkPreviewLoadedFromXibRealTimeView = strip;
    strip->setFrame(linkPreviewRealTimeView->frame());
    strip->delegate = std::static_pointer_cast<InputTextView>(shared_from_this());
    linkPreviewRealTimeView->addSubview(strip);
}

void InputTextView::linkPreviewDataRecieved(const std::shared_ptr<RealTimeLinkPreview>& linkPreview, bool isNewURL) {
    if (!linkPreview || !nibRoot_) return;
    if (bouncyMenu->bouncyView->isShown || !linkPreviewRealTimeView) return;
    const auto& strip = linkPreviewLoadedFromXibRealTimeView;
    // A new link starts from an empty strip: nothing of the previous page stays.
    if (isNewURL) cleanRealTimePreviewData();
    currentPreview_ = linkPreview;
    if (strip) {
        if (linkPreview->title) strip->titleLabel->setText(linkPreview->title);
        if (linkPreview->description) strip->descriptionLabel->setText(linkPreview->description);
        strip->setImage(linkPreview->image);
    }
    auto weak = weakSelf();
    std::weak_ptr<RealTimeLinkPreview> weakPreview = linkPreview;
    linkPreview->imageDownloadCompleted = [weak, weakPreview](std::optional<platform::ui::Image> image) {
        auto self = weak.lock();
        auto preview = weakPreview.lock();
        // The image of a page the strip no longer shows is dropped.
        if (!self || !preview || preview != self->currentPreview_) return;
        if (const auto& s = self->linkPreviewLoadedFromXibRealTimeView) {
            s->setupImageConfiguration();
            s->setImage(std::move(image));
        }
    };
    if (!isNewURL && linkPreviewRealTimeViewTopConstraint->constant() != 0) return;
    if (!strip) return;
    linkPreviewRealTimeViewTopConstraint->setConstant(-strip->frame().size.height);
    animateStripLayout();
    updateGlobalConstraint(*linkPreviewRealTimeView, 0.0, true, true);
    auto elements = accessibilityElements.value_or(std::vector<std::shared_ptr<View>>{});
    if (std::find(elements.begin(), elements.end(), strip) == elements.end()) {
        elements.push_back(strip);
        accessibilityElements = elements;
    }
    // The address is part of what the user is typing: its length only.
    QVLOG_TRACE("link preview shown, url: <" + std::to_string(linkPreview->url.value_or("").size()) + " bytes>");
}

void InputTextView::animateStripLayout() {
    auto weak = weakSelf();
    ViewAnimation::animate(0.3, 0.0,
                           platform::ui::AnimationOptionCurveEaseOut | platform::ui::AnimationOptionBeginFromCurrentState,
                           [weak] {
                               if (auto self = weak.lock()) self->layoutIfNeeded();
                           });
}

void InputTextView::noLinkPreviewData() { closeLinkPreviewView(); }

void InputTextView::linkPreviewRealTimeViewCloseButtonClicked() { closeLinkPreviewView(); }

void InputTextView::closeLinkPreviewView() {
    if (realTimeLinkPreviewDataBuilder) realTimeLinkPreviewDataBuilder->stopBuilding();
    if (!nibRoot_ || linkPreviewRealTimeViewTopConstraint->constant() == 0) return;
    linkPreviewRealTimeViewTopConstraint->setConstant(0);
    animateStripLayout();
    updateGlobalConstraint(*bouncyMenu->bouncyView, 0.0, false, true);
    if (accessibilityElements) {
        auto& elements = *accessibilityElements;
        elements.erase(std::remove(elements.begin(), elements.end(),
                                   std::static_pointer_cast<View>(linkPreviewLoadedFromXibRealTimeView)),
                       elements.end());
    }
    if (linkPreviewLoadedFromXibRealTimeView) linkPreviewLoadedFromXibRealTimeView->clearImageConfiguration();
    cleanRealTimePreviewData();
}

void InputTextView::cleanRealTimePreviewData() {
    currentPreview_.reset();
    const auto& strip = linkPreviewLoadedFromXibRealTimeView;
    if (!strip) return;
    strip->titleLabel->setText(std::string());
    strip->descriptionLabel->setText(std::string());
    strip->setImage(std::nullopt);
}

}  // namespace orvanta
