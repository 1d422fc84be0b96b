/*
 * Builds image errors in one place, so that domain, numeric code and description are put together
 * the same way; refusedBeforeDecoding goes through make too.
 */
#include "platform/media/ImageError.h"

namespace platform::media {

foundation::Error ImageError::make(Code code, const std::string& description) {
    return foundation::Error(Domain, static_cast<long>(code),
                             {{foundation::Error::LocalizedDescriptionKey, description}});
}

std::optional<foundation::Error> ImageError::refusedBeforeDecoding(std::size_t size, std::size_t maxBytes, bool ofFormat,
                                                                  const std::string& format) {
    // Size is tested first, so oversized data of the wrong format reports TooManyBytes; exactly
    // maxBytes passes.
    if (size > maxBytes) {
        return make(Code::TooManyBytes, format + " of " + std::to_string(size) + " bytes is beyond the limit");
    }
    if (!ofFormat) return make(Code::Malformed, "not a " + format);
    return std::nullopt;
}

}  // namespace platform::media
