#include "platform/net/UrlError.h"

namespace platform::net {

foundation::Error UrlError::make(long code, const std::string& description) {
    return foundation::Error(Domain, code, {{foundation::Error::LocalizedDescriptionKey, description}});
}

foundation::Error UrlError::make(long code, const std::string& description, int socketError) {
    return foundation::Error(Domain, code,
                             {{foundation::Error::LocalizedDescriptionKey, description},
                              {UnderlyingErrorKey, foundation::Error(PosixDomain, socketError)}});
}

}  // namespace platform::net
