/*
 * Builds errors in the transport's domain, nesting a socket error as an error of its own, and
 * reads back whether a request left.
 */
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

std::optional<bool> UrlError::requestLeft(const foundation::Error& error) {
    if (error.domain() != Domain) return std::nullopt;
    const auto found = error.userInfo().find(RequestLeftKey);
    if (found == error.userInfo().end()) return std::nullopt;
    // The pointer form of any_cast gives null for a value that is not a bool, where the reference
    // form would throw, so a mistyped entry reads as unknown.
    const auto* left = std::any_cast<bool>(&found->second);
    return left ? std::optional<bool>(*left) : std::nullopt;
}

}  // namespace platform::net
