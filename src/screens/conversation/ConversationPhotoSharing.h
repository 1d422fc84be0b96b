#pragma once

#include "platform/ui/controllers/ImagePickerController.h"

#include <any>
#include <map>
#include <memory>
#include <string>

namespace orvanta {

class ConversationViewController;

// The photo road of the screen up to the engine: the camera button of the composer, the one
// image picker (camera or library, each behind its permission), the preview with its caption,
// the send into the conversation (made first when there is none) and the alert for a photo that
// could not be prepared. Main queue only; deferred steps hold the screen weakly.
class ConversationPhotoSharing {
public:
    using Info = std::map<std::string, std::any>;

    // Photo-preparation error codes: the only failures the end user is told of in an alert.
    static constexpr long firstPhotoErrorCode = 4001;
    static constexpr long lastPhotoErrorCode = 4006;
    // After a send: the list scrolls to the new photo, then VoiceOver moves to it.
    static constexpr double scrollToBottomDelay = 0.5;
    static constexpr double accessibilityFocusDelay = 1.5;
    // The domain of a pick refused for holding no picture (with the preparation's own code).
    static constexpr const char* pickErrorDomain = "QVFileManager";

    explicit ConversationPhotoSharing(ConversationViewController& screen);

    const std::shared_ptr<platform::ui::ImagePickerController>& imagePicker() const { return imagePicker_; }

    void setupPhotoSharing(bool toggle);
    void menuToggled();
    void takePhoto();
    void openGallery();
    void pickerFinished(const Info& info);
    void pickerCancelled();
    void sendImageSelected(const Info& info, const std::string& caption);

    static bool isPhotoError(long code) { return code >= firstPhotoErrorCode && code <= lastPhotoErrorCode; }
    // The alert for an error of that code, when it is a photo error.
    void photoUploadFailed(long code);
    void presentPhotoFailureAlert();

private:
    void presentPicker();
    // After the picker has gone: the preview of a picture, or the failure alert for none.
    void photoPicked(const Info& info);
    void presentPreview(const Info& info);

    ConversationViewController& screen_;
    std::shared_ptr<platform::ui::ImagePickerController> imagePicker_;
};

}  // namespace orvanta
