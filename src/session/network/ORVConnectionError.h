#pragma once

#include "platform/foundation/Error.h"

#include <any>
#include <optional>
#include <string>

namespace orvanta {

// The transport's own error codes. Errors the transport makes carry the domain
// "OrvantaMessaging.NetworkConnection" and one of these codes; an answer refused with an HTTP
// error status also carries that status (httpStatusOf) and names it in its description, which a
// host may be shown. Errors of the HTTP client pass through unchanged.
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

// The user information key of the HTTP status of a refused answer.
inline constexpr const char* HttpStatusKey = "OrvantaHTTPStatus";

inline platform::foundation::Error makeConnectionError(ORVConnectionError code) {
    return platform::foundation::Error(NetworkConnectionErrorDomain, static_cast<long>(code));
}

// The transport's error for an answer the server refused with an HTTP error status.
inline platform::foundation::Error makeRefusedAnswerError(long httpStatus) {
    // The status only: the address may carry a signed query, the body anything.
    return platform::foundation::Error(
        NetworkConnectionErrorDomain, static_cast<long>(ORVConnectionError::invalidResponse),
        {{HttpStatusKey, httpStatus},
         {platform::foundation::Error::LocalizedDescriptionKey,
          "The server answered with HTTP status " + std::to_string(httpStatus) + "."}});
}

// The HTTP status the server refused the answer with; none for any other error.
inline std::optional<long> httpStatusOf(const platform::foundation::Error& error) {
    if (error.domain() != NetworkConnectionErrorDomain) return std::nullopt;
    const auto found = error.userInfo().find(HttpStatusKey);
    if (found == error.userInfo().end()) return std::nullopt;
    const auto* status = std::any_cast<long>(&found->second);
    return status ? std::optional<long>(*status) : std::nullopt;
}

// Whether the server refused the request with an answer it would give again to the same request:
// an HTTP status from 400 to 499 other than 408 (timed out) and 429 (too many requests). No
// answer, a 5xx, 408 and 429 may pass later.
inline bool isLastingRefusal(const platform::foundation::Error& error) {
    const auto status = httpStatusOf(error);
    return status && *status >= 400 && *status < 500 && *status != 408 && *status != 429;
}

}  // namespace orvanta
