#pragma once

namespace orvanta {

// Receives the taps on the photo-sharing menu's buttons.
class PhotoSharingMenuDelegate {
public:
    virtual ~PhotoSharingMenuDelegate() = default;
    virtual void photosharingMenuOpenGalleryClicked() = 0;
    virtual void photosharingMenuTakePhotoClicked() = 0;
};

}  // namespace orvanta
