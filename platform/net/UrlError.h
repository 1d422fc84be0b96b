#pragma once

#include "platform/foundation/Error.h"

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

foundation::Error make(long code, const std::string& description);
// With the socket's error (errno) as the underlying one.
foundation::Error make(long code, const std::string& description, int socketError);
}  // namespace UrlError

}  // namespace platform::net
