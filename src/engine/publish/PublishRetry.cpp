#include "engine/publish/PublishRetry.h"

#include "platform/net/UrlError.h"
#include "session/network/ORVConnectionError.h"

#include <algorithm>

namespace orvanta {

namespace {

constexpr double FirstBackOff = 0.5;

}  // namespace

bool PublishRetry::isTransportFailure(const platform::foundation::Error& error) {
    namespace UrlError = platform::net::UrlError;
    if (error.domain() != UrlError::Domain) return false;
    // A time-out is the bound itself, and the library's own stop leaves the event pending.
    return error.code() == UrlError::NetworkConnectionLost || error.code() == UrlError::CannotConnectToHost;
}

bool PublishRetry::mayHaveLanded(const platform::foundation::Error& error) {
    namespace UrlError = platform::net::UrlError;
    if (error.domain() != UrlError::Domain) return false;
    if (const auto left = UrlError::requestLeft(error)) return *left;
    // A transport that does not say: a lost connection is taken as one lost after sending.
    return error.code() == UrlError::NetworkConnectionLost;
}

bool PublishRetry::isTimedOut(const platform::foundation::Error& error) {
    namespace UrlError = platform::net::UrlError;
    return error.domain() == UrlError::Domain && error.code() == UrlError::TimedOut;
}

bool PublishRetry::isStopped(const platform::foundation::Error& error) {
    namespace UrlError = platform::net::UrlError;
    return error.domain() == UrlError::Domain && error.code() == UrlError::Cancelled;
}

bool PublishRetry::isRequestTimeout(const platform::foundation::Error& error) { return httpStatusOf(error) == 408; }

bool PublishRetry::isRefusal(const platform::foundation::Error& error) { return httpStatusOf(error).has_value(); }

double PublishRetry::backOffBefore(int resend) {
    double wait = FirstBackOff;
    for (int n = 1; n < resend && wait < LongestBackOff; ++n) wait *= 2;
    return std::min(wait, LongestBackOff);
}

}  // namespace orvanta
