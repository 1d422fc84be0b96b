#include "platform/net/UrlError.h"

namespace platform::net {

foundation::Error UrlError::make(long code, const std::string& description) {
    return foundation::Error(Domain, code, {{foundation::Error::LocalizedDescriptionKey, description}});
}

}  // namespace platform::net
