/*
 * Shows a picked photo with a caption field and hands both to the delegate on Send. make builds
 * the caption input, loadView the image view and bar buttons, and viewDidLoad looks for the
 * picture, so imageMediaInfo must be filled before the view loads. The copy resized on a
 * background thread is for display only. Send and Cancel both withdraw the accessory view, put the
 * keyboard away and dismiss the screen.
 */
#include "views/screens/QVImagePreviewViewController.h"

#include "foundation/settings/CoreSettings.h"
#include "foundation/additions/StringAdditions.h"
#include "foundation/localization/LanguagesManager.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/uikit/ImageAdditions.h"
#include "foundation/utilities/Utils.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/Screen.h"
#include "platform/ui/controllers/ImagePickerController.h"
#include "platform/ui/controls/BarButtonItem.h"
#include "platform/ui/controls/Control.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/text/Font.h"
#include "platform/ui/text/TextAttributes.h"
#include "platform/ui/views/TapGestureRecognizer.h"
#include "views/composer/InputTextView.h"
#include "views/controls/CustomResponderTextView.h"

namespace orvanta {

using platform::ui::Rect;

// userInputView_ is set here, so a controller constructed directly would have no caption field and
// Send would pass an empty caption.
std::shared_ptr<QVImagePreviewViewController> QVImagePreviewViewController::make() {
    auto controller = std::make_shared<QVImagePreviewViewController>();
    const double width = platform::ui::Screen::main().bounds().size.width;
    controller->userInputView_ =
        InputTextView::make(Rect(0, 0, width, 50), false, false,
                            LanguagesManager::localizedStringForKey(QVLanguagesKeys::tapToAddACaption), false);
    return controller;
}

std::string QVImagePreviewViewController::trimmedCaption(const std::string& text) {
    return StringAdditions::trimNewlines(StringAdditions::trimWhitespaces(text));
}

// Null covers a missing entry, an entry of another type and an empty image. The result points into
// info, so it is valid only while that entry stays in place.
const platform::ui::Image* QVImagePreviewViewController::pictureIn(const std::map<std::string, std::any>& info) {
    const auto it = info.find(platform::ui::ImagePickerInfoKey::originalImage);
    // The pointer form of any_cast gives null for a value of another type, where the reference
    // form would throw.
    const auto* image = it == info.end() ? nullptr : std::any_cast<platform::ui::Image>(&it->second);
    return image && !image->isEmpty() ? image : nullptr;
}

void QVImagePreviewViewController::loadView() {
    const Rect screen = platform::ui::Screen::main().bounds();
    auto root = platform::ui::View::make(screen);
    imageView = std::make_shared<platform::ui::ImageView>(Rect(0, 0, screen.size.width, screen.size.height));
    // Keeps the proportions and shows the whole photo: on a 400 by 800 screen, one of 4000 by 3000
    // appears as 400 by 300.
    imageView->contentMode = platform::ui::ContentMode::scaleAspectFit;
    // The tap recognizer that viewDidLoad adds works only if the image view takes touches.
    imageView->setUserInteractionEnabled(true);
    root->addSubview(imageView);
    // The controller owns the buttons, so handlers that held it strongly would keep both alive.
    std::weak_ptr<QVImagePreviewViewController> weak =
        std::static_pointer_cast<QVImagePreviewViewController>(shared_from_this());
    // The fixed titles stay until viewDidLoad has found a picture and puts the localized ones in.
    sendBarButtonItem = platform::ui::BarButtonItem::withTitle("Send", platform::ui::BarButtonItemStyle::done,
                                                               [weak](platform::ui::BarButtonItem& item) {
                                                                   if (auto self = weak.lock()) self->sendButtonClicked(&item);
                                                               });
    cancelBarButtonItem = platform::ui::BarButtonItem::withTitle("Cancel", platform::ui::BarButtonItemStyle::plain,
                                                                 [weak](platform::ui::BarButtonItem& item) {
                                                                     if (auto self = weak.lock()) self->cancelButtonClicked(&item);
                                                                 });
    // The scene's bar holds them: Cancel leading, Send trailing.
    navigationItem().setLeftBarButtonItem(cancelBarButtonItem);
    navigationItem().setRightBarButtonItem(sendBarButtonItem);
    setView(root);
}

void QVImagePreviewViewController::viewDidLoad() {
    QVLOG_DEBUG("Image preview opened");
    const auto* image = pictureIn(imageMediaInfo);
    if (!image) {
        // Looked up again for the log alone, which tells an absent entry ("nil") from one of the
        // wrong type (the type's name).
        const auto it = imageMediaInfo.find(platform::ui::ImagePickerInfoKey::originalImage);
        QVLOG_INFO(std::string("Choosed image is not available any more or is not an image! MediaInfo: ") +
                   (it == imageMediaInfo.end() ? "nil" : it->second.type().name()));
        // Nothing to send: Send would hand the delegate a photo that cannot be made.
        sendBarButtonItem->isEnabled = false;
        return;
    }
    std::weak_ptr<QVImagePreviewViewController> weak =
        std::static_pointer_cast<QVImagePreviewViewController>(shared_from_this());
    imageView->addGestureRecognizer(platform::ui::TapGestureRecognizer::make([weak](platform::ui::GestureRecognizer&) {
        if (auto self = weak.lock()) self->hideKeyboard();
    }));
    setResizedImage(*image);
    // Without a configured name, or when no font can be made from it, the bar buttons keep their
    // standard font.
    if (const auto& name = CoreSettings::shared().customFontNameNonConversationFeed) {
        if (auto font = platform::ui::Font::named(*name, 17)) {
            platform::ui::TextAttributes attributes;
            attributes.font = *font;
            sendBarButtonItem->setTitleTextAttributes(attributes, platform::ui::ControlStateNormal);
            cancelBarButtonItem->setTitleTextAttributes(attributes, platform::ui::ControlStateNormal);
        }
    }
    sendBarButtonItem->title = LanguagesManager::localizedStringForKey(QVLanguagesKeys::send);
    cancelBarButtonItem->title = LanguagesManager::localizedStringForKey(QVLanguagesKeys::cancel);
}

void QVImagePreviewViewController::setResizedImage(const platform::ui::Image& original) {
    // Held weakly: the last reference to a screen must never be dropped on the resizing thread, where
    // its views would be torn down off the main queue (and after exit has begun, against freed statics).
    std::weak_ptr<QVImagePreviewViewController> weak =
        std::static_pointer_cast<QVImagePreviewViewController>(shared_from_this());
    // The image is captured by value because the caller's reference points into imageMediaInfo,
    // which may be gone by the time the block runs.
    Utils::backgroundThread([weak, original] {
        const auto size = Utils::getResizedImageSize(original.size(), maximumSide, maximumSide);
        auto copy = ImageAdditions::resized(original, size, 1.0);
        // Views may be changed only on the main queue, so the finished copy travels back there; if
        // the screen has gone by then, the copy is dropped.
        platform::dispatch::Queue::main().async([weak, copy = std::move(copy)] {
            if (auto self = weak.lock()) self->imageView->setImage(copy);
        });
    });
}

void QVImagePreviewViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    QVLOG_DEBUG("viewWillAppear");
}

void QVImagePreviewViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    // An accessory view is shown for the first responder, so giving up that role as the screen
    // leaves lets the caption field go with it.
    resignFirstResponder();
}

void QVImagePreviewViewController::viewDidDisappear(bool animated) {
    QVLOG_DEBUG("viewDidDisappear");
    ViewController::viewDidDisappear(animated);
}

std::shared_ptr<platform::ui::View> QVImagePreviewViewController::inputAccessoryView() const {
    // Null once Send or Cancel has cleared the flag, so the caption field is no longer offered
    // while the screen closes.
    return shouldShowAccessoryView ? userInputView_ : nullptr;
}

void QVImagePreviewViewController::hideKeyboard() {
    // Ends editing in the caption field only; the controller's own first responder status is given
    // up in viewWillDisappear.
    if (userInputView_ && userInputView_->textView) userInputView_->textView->resignFirstResponder();
}

void QVImagePreviewViewController::sendButtonClicked(const std::any&) {
    QVLOG_DEBUG("Image preview Send button tapped");
    // Cleared before the keyboard goes, so that a request for the accessory view set off by the
    // resigning already gets null.
    shouldShowAccessoryView = false;
    hideKeyboard();
    const std::string text = userInputView_ && userInputView_->textView ? userInputView_->textView->text() : "";
    // The delegate receives the media information as it was picked, not the resized copy. If the
    // delegate has gone, nothing is sent and the screen still closes.
    if (auto d = delegate.lock()) d->imagePreviewControllerSendImageSelected(imageMediaInfo, trimmedCaption(text));
    dismiss(true);
}

// Takes the same way out as Send but tells the delegate nothing, so the typed caption is
// discarded.
void QVImagePreviewViewController::cancelButtonClicked(const std::any&) {
    QVLOG_DEBUG("Image preview Cancel button tapped - close screen");
    shouldShowAccessoryView = false;
    hideKeyboard();
    dismiss(true);
}

}  // namespace orvanta
