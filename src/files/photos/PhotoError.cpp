/*
 * Turns a photo preparation failure into the fixed message and code that go into an error value;
 * the messages view string literals, so they stay valid for the whole run.
 */
#include "files/photos/PhotoError.h"

namespace orvanta {

PhotoErrorInfo info(PhotoError error) {
    switch (error) {
        case PhotoError::PhotoContainerError:
            return {"Failed to create photos container directory", 4003};
        case PhotoError::ThumbnailContainerError:
            return {"Failed to create thumbnails container directory", 4004};
        case PhotoError::CreatePhotoError:
            return {"Failed to create photo", 4001};
        case PhotoError::CreateThumbnailError:
            return {"Failed to create thumbnail", 4002};
        case PhotoError::ResizePhotoError:
            return {"Failed to resize photo", 4005};
        // Leaves the switch for the shared return, so a value outside the enumerators also gets
        // 4006.
        case PhotoError::GenerateError:
            break;
    }
    return {"Failed to generate file", 4006};
}

}  // namespace orvanta
