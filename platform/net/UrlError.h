#pragma once

#include "platform/foundation/Error.h"

#include <optional>
#include <string>

namespace platform::net {

// The error domain and codes the transport reports, as the mobile platform names them.
namespace UrlError {
inline constexpr const char* Domain = "NSURLErrorDomain";
inline constexpr long Unknown = -1;
inline constexpr long Cancelled = -999;
inline constexpr long BadURL = -1000;
inline constexpr long TimedOut = -1001;
inline constexpr long UnsupportedURL = -1002;
inline constexpr long CannotFindHost = -1003;
inline constexpr long CannotConnectToHost = -1004;
inline constexpr long NetworkConnectionLost = -1005;
inline constexpr long BadServerResponse = -1011;
inline constexpr long DataLengthExceedsMaximum = -1103;
inline constexpr long SecureConnectionFailed = -1200;
inline constexpr long ServerCertificateUntrusted = -1202;
inline constexpr long CannotCreateFile = -3000;
inline constexpr long CannotOpenFile = -3001;

// Where the platform keeps the error that caused one, and the domain of the socket's errors.
inline constexpr const char* UnderlyingErrorKey = "NSUnderlyingError";
inline constexpr const char* PosixDomain = "NSPOSIXErrorDomain";

// Set (a bool) on a failure of the transport: whether any of the request left for the server
// before it failed. A refused or unreachable connection, or a TLS handshake that did not end,
// sent none of it; an answer cut, lost or never come after the request left did.
inline constexpr const char* RequestLeftKey = "ORVRequestLeft";
// Whether the error says the request left; nothing when it does not say.
std::optional<bool> requestLeft(const foundation::Error& error);

foundation::Error make(long code, const std::string& description);
// With the socket's error (errno) as the underlying one.
foundation::Error make(long code, const std::string& description, int socketError);
}  // namespace UrlError

}  // namespace platform::net
