/*
 * Carries a photo from the composer's camera button to the engine's upload. One picker, kept for
 * the life of the object, is switched between camera and library and presented once the matching
 * permission is granted. Its result is checked for a picture and goes to a preview, whose send
 * hands the image and caption to the engine. Each waiting step (permission, dismissal, upload,
 * delay) comes back through a weak pointer to the screen, so a screen that has gone ends the
 * chain. Failures along the way meet in one alert, which waits for running transitions.
 */
#include "screens/conversation/ConversationPhotoSharing.h"

#include "cells/UserPhotoTableViewCell.h"
#include "engine/manager/ZEMManager.h"
#include "files/photos/PhotoError.h"
#include "foundation/constants/BundleIdentifier.h"
#include "foundation/localization/LanguagesManager.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/utilities/PermissionsHandler.h"
#include "foundation/utilities/Utils.h"
#include "persistence/entities/QVBrandEntity.h"
#include "persistence/queries/ConversationParamProtocol.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Error.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/Storyboard.h"
#include "screens/conversation/ConversationViewController.h"
#include "views/composer/InputTextView.h"
#include "views/controls/QVScrollButton.h"
#include "views/screens/QVImagePreviewViewController.h"
#include "platform/ui/animation/ViewAnimation.h"

namespace orvanta {

using platform::ui::ImagePickerController;
using platform::ui::ImagePickerSourceType;

namespace {

std::string text(QVLanguagesKeys key) { return LanguagesManager::localizedStringForKey(key); }

}  // namespace

ConversationPhotoSharing::ConversationPhotoSharing(ConversationViewController& screen)
    : screen_(screen), imagePicker_(ImagePickerController::make()) {}

// The picker gets its delegate here, not in the constructor, so this must run before a pick can be
// answered. The toggle governs the camera button alone; the delegate is set for false as well.
void ConversationPhotoSharing::setupPhotoSharing(bool toggle) {
    imagePicker_->delegate = std::static_pointer_cast<platform::ui::ImagePickerControllerDelegate>(screen_.sharedSelf());
    imagePicker_->allowsEditing = false;
    screen_.userInputView()->setCameraButtonEnabled(toggle);
}

// Nothing changes while the end of the list is out of view: the button and the unseen count still
// serve a reader further up.
void ConversationPhotoSharing::menuToggled() {
    if (!screen_.isAtLeastOneLastCellVisible()) return;
    auto button = screen_.scrollButton();
    if (button->isShown) {
        button->isShown = false;
        button->hideBadge(true);
        platform::ui::ViewAnimation::animate(0, 0, platform::ui::AnimationOptionCurveEaseInOut,
                                             [button] { button->setAlpha(0); });
    }
    // Reset even when the button was already hidden, as the count is kept apart from the button.
    screen_.unseenMessagesHandler.reset(QVUnseenMessagesHandler::UnseenMessagesCounterType::badge);
}

void ConversationPhotoSharing::takePhoto() {
    // The platform refuses a camera picker where there is no camera.
    if (!ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::camera)) {
        QVLOG_DEBUG("Camera is not available on this device");
        return;
    }
    // Set before the permission is asked: presentPicker shows the shared picker with whatever
    // source it holds by then.
    imagePicker_->sourceType = ImagePickerSourceType::camera;
    // The closure captures the screen weakly and not this object, which it reaches again through
    // the locked screen.
    std::weak_ptr<ConversationViewController> weak = screen_.weakSelf();
    PermissionsHandler::checkCameraPermission([weak](bool granted) {
        auto self = weak.lock();
        // A refusal ends here without a word from this class.
        if (self && granted) self->photoSharingRole().presentPicker();
    });
}

void ConversationPhotoSharing::openGallery() {
    imagePicker_->sourceType = ImagePickerSourceType::photoLibrary;
    std::weak_ptr<ConversationViewController> weak = screen_.weakSelf();
    // Answered on the main queue, one turn later also when access is already granted.
    PermissionsHandler::checkPhotosPermission([weak](bool granted) {
        auto self = weak.lock();
        if (self && granted) self->photoSharingRole().presentPicker();
    });
}

void ConversationPhotoSharing::presentPicker() { screen_.present(imagePicker_, true); }

// The next step runs in the dismissal's completion, so the preview or alert is not presented over
// a picker still on screen. The info is copied into the closure because the reference may not last
// until then.
void ConversationPhotoSharing::pickerFinished(const Info& info) {
    std::weak_ptr<ConversationViewController> weak = screen_.weakSelf();
    screen_.dismiss(true, [weak, info] {
        if (auto self = weak.lock()) self->photoSharingRole().photoPicked(info);
    });
}

// The parameter must not be named info: that would hide the info(...) called below for the error
// code.
void ConversationPhotoSharing::photoPicked(const Info& picked) {
    QVLOG_TRACE("Finished picking image");
    if (!QVImagePreviewViewController::pictureIn(picked)) {
        // No picture to show or send (a missing file, something else than a picture): the person
        // and the host hear of it now, rather than from a Send that could only fail.
        // Told to the hosts of the screen's brand, as a text refused here would be.
        const auto brand = screen_.brand();
        // The stored brand comes first, then the brand of the query; with neither, the report
        // carries an empty ID.
        const auto brandID = brand ? brand->uid()
                                   : (screen_.conversationQuery ? screen_.conversationQuery->getBrandID() : std::string());
        ZEMManager::reportPhotoNotSent(brandID, Utils::createError(pickErrorDomain, info(PhotoError::GenerateError).code,
                                                                   "The picked item holds no picture"));
        presentPhotoFailureAlert();
        return;
    }
    presentPreview(picked);
}

void ConversationPhotoSharing::pickerCancelled() { screen_.dismiss(true); }

// Without a storyboard, or with a scene of another type, no preview opens and the photo goes no
// further.
void ConversationPhotoSharing::presentPreview(const Info& info) {
    auto board = screen_.screenStoryboard();
    if (!board) return;
    auto preview = std::dynamic_pointer_cast<QVImagePreviewViewController>(
        board->instantiateViewController(QVImagePreviewViewController::sceneIdentifier));
    if (!preview) return;
    preview->delegate = std::static_pointer_cast<QVImagePreviewDelegate>(screen_.sharedSelf());
    preview->imageMediaInfo = info;
    screen_.present(preview, true);
}

void ConversationPhotoSharing::sendImageSelected(const Info& info, const std::string& caption) {
    // Must come before the conversation is read below, so that a first photo finds the one started
    // here.
    screen_.determineStartConversation();
    QVLOG_TRACE("Start uploading image");
    const auto current = screen_.conversation();
    if (!current) {
        // The photo has nowhere to go: the end user hears of it rather than waiting for a row.
        QVLOG_ERROR("Cannot upload image without a conversation for brand " +
                    (screen_.conversationQuery ? screen_.conversationQuery->getBrandID() : std::string()));
        // After the preview has begun to leave.
        std::weak_ptr<ConversationViewController> weak = screen_.weakSelf();
        platform::dispatch::Queue::main().async([weak] {
            if (auto self = weak.lock()) self->photoSharingRole().presentPhotoFailureAlert();
        });
        return;
    }
    std::weak_ptr<ConversationViewController> weak = screen_.weakSelf();
    screen_.zemManager.uploadFileFromImageInfo(
        info, caption, current, [] { QVLOG_TRACE("Upload message with file succeeded"); },
        [weak](const platform::foundation::Error& error) {
            QVLOG_TRACE("Upload message with file failed");
            // Only the number crosses to the main queue, so the error need not outlive this
            // callback.
            const long code = error.code();
            platform::dispatch::Queue::main().async([weak, code] {
                if (auto self = weak.lock()) self->photoSharingRole().photoUploadFailed(code);
            });
        });
    screen_.moveAccessibilityFocusToTheLastCell<UserPhotoTableViewCell>(accessibilityFocusDelay);
    // Asked for second but due first: the scroll comes at 0.5, the accessibility focus at 1.5,
    // when the last cell has been brought into view.
    Utils::delay(scrollToBottomDelay, [weak] {
        if (auto self = weak.lock()) self->scrollToBottom(true);
    });
}

// Codes 4001 to 4006 raise the alert; 4000 or 4007, say, leaves only the trace written by the
// caller.
void ConversationPhotoSharing::photoUploadFailed(long code) {
    if (isPhotoError(code)) presentPhotoFailureAlert();
}

void ConversationPhotoSharing::presentPhotoFailureAlert() {
    // The screen presents through its outermost container, whose preview (or picker) may still
    // be on its way: the alert waits for it instead of being refused.
    std::shared_ptr<platform::ui::ViewController> presenter = screen_.sharedSelf();
    while (auto parent = presenter->parent()) presenter = parent;
    if (auto presented = presenter->presentedViewController();
        presented && (presented->isBeingDismissed() || presented->isBeingPresented())) {
        std::weak_ptr<ConversationViewController> weak = screen_.weakSelf();
        // The retry starts from the top, climbing the parents and testing again, so it repeats
        // until no transition is running. A presented controller that has settled does not hold
        // the alert back.
        Utils::delay(platform::ui::ViewController::transitionDuration, [weak] {
            if (auto self = weak.lock()) self->photoSharingRole().presentPhotoFailureAlert();
        });
        return;
    }
    auto alert = platform::ui::AlertController::make(text(QVLanguagesKeys::errorSendingThePhoto),
                                                     text(QVLanguagesKeys::sorryWeveEncounteredAnErrorWhileSendingThePhoto),
                                                     platform::ui::AlertControllerStyle::alert);
    alert->addAction(platform::ui::AlertAction::make(text(QVLanguagesKeys::ok), platform::ui::AlertActionStyle::defaultStyle));
    screen_.present(alert, true);
}

}  // namespace orvanta
