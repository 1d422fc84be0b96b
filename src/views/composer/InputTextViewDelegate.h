/*
 * Lists what a composer's owner must answer and hear about. InputTextView keeps its owner through
 * a weak pointer, so the owner has to be kept alive elsewhere. The calls cover sending, the photo
 * menu, editing and size changes.
 */
#pragma once

#include "platform/ui/Geometry.h"
#include "platform/ui/text/Utf16.h"

#include <string>

namespace platform::ui {
class TextView;
}

namespace orvanta {

// The composer's owner: everything the user does in the composer is reported here.
class InputTextViewDelegate {
public:
    virtual ~InputTextViewDelegate() = default;
    virtual void inputTextViewSendButtonPressed(const std::string& text) = 0;
    virtual void inputTextViewPhotosharingMenuToggled(bool isShown) = 0;
    virtual void inputTextViewPhotosharingMenuTakePhotoClicked() = 0;
    virtual void inputTextViewPhotosharingMenuOpenGalleryClicked() = 0;
    // The only callback here that returns an answer.
    virtual bool inputTextViewShouldChangeText(platform::ui::TextView& textView, platform::ui::TextRange range,
                                               const std::string& replacementText) = 0;
    virtual void inputTextViewDidEndEditing(platform::ui::TextView& textView) = 0;
    virtual void inputTextViewDidBeginEditing(platform::ui::TextView& textView) = 0;
    // Has an empty default, so an owner with no interest in each edit can leave it out.
    virtual void inputTextViewDidChange(platform::ui::TextView&) {}
    virtual void inputTextViewSizeDidChange(platform::ui::Size newSize) = 0;
};

}  // namespace orvanta
