#pragma once

#include "platform/foundation/Error.h"

#include <cstddef>
#include <optional>
#include <string>

namespace platform::media {

// The errors of decoding and encoding images.
class ImageError {
public:
    ImageError() = delete;

    static constexpr const char* Domain = "platform.media.Image";

    enum class Code : long {
        UnsupportedFormat = 1,  // neither JPEG nor PNG
        Malformed = 2,          // the codec could not read it
        TooManyBytes = 3,       // the encoded data is beyond ImageLimits::maxBytes
        TooManyPixels = 4,      // the declared size is beyond the limits (checked before decoding)
        NoPixels = 5,           // an image to encode has no bitmap
        EncodingFailed = 6,
        ReadFailed = 7,         // a file could not be read
    };

    static foundation::Error make(Code code, const std::string& description);
    // Why encoded bytes said to be of the format ("PNG", "JPEG") are refused before any decoding:
    // more than maxBytes of them, or not of the format; none when they may be decoded.
    static std::optional<foundation::Error> refusedBeforeDecoding(std::size_t size, std::size_t maxBytes, bool ofFormat,
                                                                  const std::string& format);
    static long code(Code value) { return static_cast<long>(value); }
};

}  // namespace platform::media
