#pragma once

#include <string>
#include <string_view>

namespace orvanta {

// Why photo preparation failed. Never reported as such: each becomes an error value with its
// code and message.
enum class PhotoError {
    PhotoContainerError,
    ThumbnailContainerError,
    CreatePhotoError,
    CreateThumbnailError,
    ResizePhotoError,
    GenerateError,
};

struct PhotoErrorInfo {
    std::string_view message;
    long code;
};

PhotoErrorInfo info(PhotoError error);

}  // namespace orvanta
