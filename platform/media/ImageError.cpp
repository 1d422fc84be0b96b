#include "platform/media/ImageError.h"

namespace platform::media {

foundation::Error ImageError::make(Code code, const std::string& description) {
    return foundation::Error(Domain, static_cast<long>(code),
                             {{foundation::Error::LocalizedDescriptionKey, description}});
}

}  // namespace platform::media
