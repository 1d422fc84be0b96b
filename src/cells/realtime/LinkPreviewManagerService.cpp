/*
 * Turns the link-preview manager's answers into the objects the composer's strip shows. The last
 * source preview, held weakly, and the strip preview made from it form a one-entry cache, so a
 * repeated answer yields the same object.
 */
#include "cells/realtime/LinkPreviewManagerService.h"

#include "linkpreview/LinkPreviewManager.h"
#include "linkpreview/QVLinkPreview.h"

namespace orvanta {

std::shared_ptr<RealTimeLinkPreview> LinkPreviewManagerService::stripPreview(
    const std::shared_ptr<QVLinkPreview>& preview) {
    if (!preview) return nullptr;
    // preview is not null here, so a source_ that has expired cannot match and a new strip preview
    // is made.
    if (shown_ && source_.lock() == preview) return shown_;
    auto made = std::make_shared<RealTimeLinkPreview>();
    made->url = preview->originalURL;
    made->title = preview->title;
    made->description = preview->description;
    made->image = preview->image;
    // The source preview stores this callback. A weak reference keeps it from holding a replaced
    // strip preview alive, and a picture arriving after that one is gone is dropped.
    std::weak_ptr<RealTimeLinkPreview> weakMade = made;
    preview->imageDownloadCompleted = [weakMade](const std::optional<platform::ui::Image>& image) {
        auto shown = weakMade.lock();
        if (!shown) return;
        // Stored before the listener is called, so a listener reading the preview finds the new
        // picture.
        shown->image = image;
        if (shown->imageDownloadCompleted) shown->imageDownloadCompleted(image);
    };
    source_ = preview;
    shown_ = made;
    return made;
}

void LinkPreviewManagerService::getRealTimeLinkPreviewData(const std::string& url, Completion completion,
                                                           Failure failure) {
    // The completion holds a shared reference to this service, which must therefore be owned by a
    // shared_ptr.
    LinkPreviewManager::instance().getRealTimeLinkPreviewData(
        url,
        [self = shared_from_this(), completion = std::move(completion)](const std::shared_ptr<QVLinkPreview>& preview,
                                                                        bool isNewURL) {
            completion(self->stripPreview(preview), isNewURL);
        },
        [failure = std::move(failure)](const std::optional<platform::foundation::Error>& error) {
            failure(error.value_or(platform::foundation::Error()));
        });
}

}  // namespace orvanta
