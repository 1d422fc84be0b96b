#pragma once

#include "platform/foundation/Error.h"

namespace orvanta {

// The transport's own error codes. Errors the transport makes carry the domain
// "OrvantaMessaging.NetworkConnection", one of these codes and no user information; errors of
// the HTTP client pass through unchanged.
enum class ORVConnectionError : long {
    invalidUrl = 101,
    invalidConfiguration = 102,
    invalidResponse = 103,
    xmppCredentialsMissing = 104,
    xmppConnection = 105,
    xmppTimeout = 106,
    xmppAuthentication = 107,
};

inline constexpr const char* NetworkConnectionErrorDomain = "OrvantaMessaging.NetworkConnection";

inline platform::foundation::Error makeConnectionError(ORVConnectionError code) {
    return platform::foundation::Error(NetworkConnectionErrorDomain, static_cast<long>(code));
}

}  // namespace orvanta
