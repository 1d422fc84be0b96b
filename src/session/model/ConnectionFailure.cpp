/*
 * Picks a short text for an error by its domain first and its code second. Each helper answers
 * with an empty string when it has nothing to say, and reason() then moves on to the next source.
 * The cause nested in an error's user information refines two of the answers, and the error's own
 * description comes last.
 */
#include "session/model/ConnectionFailure.h"

#include "platform/net/UrlError.h"
#include "platform/xmpp/XmppStream.h"
#include "session/network/ORVConnectionError.h"

#include <cerrno>
#include <any>

namespace orvanta {

namespace {

namespace UrlError = platform::net::UrlError;

// The message stream names itself as its errors' domain.
constexpr std::string_view StreamDomainPrefix = "<OrvantaMessaging.MessageStream";

std::string transportReason(long code) {
    // A code outside these cases matches none of them and reaches the empty return, which sends
    // reason() on to the description.
    switch (static_cast<ORVConnectionError>(code)) {
    case ORVConnectionError::invalidUrl: return "invalid service address";
    case ORVConnectionError::invalidConfiguration: return "session not configured";
    case ORVConnectionError::invalidResponse: return "service refused request";
    case ORVConnectionError::xmppCredentialsMissing: return "no stream credentials";
    case ORVConnectionError::xmppConnection: return "stream unreachable";
    case ORVConnectionError::xmppTimeout: return "stream timed out";
    case ORVConnectionError::xmppAuthentication: return "authentication refused";
    }
    return {};
}

const platform::foundation::Error* underlying(const platform::foundation::Error& error) {
    const auto found = error.userInfo().find(UrlError::UnderlyingErrorKey);
    if (found == error.userInfo().end()) return nullptr;
    // The pointer form of any_cast gives null instead of throwing when the entry holds another
    // type. The result points into the given error's user information, so it must not outlive that
    // error.
    return std::any_cast<platform::foundation::Error>(&found->second);
}

// The socket's own error, where the client kept it: a refusal is told apart from silence.
long socketError(const platform::foundation::Error& error) {
    const auto* cause = underlying(error);
    // Codes mean something only within their domain, so a cause from elsewhere counts as 0, which
    // is neither of the errno values compared below.
    return cause && cause->domain() == UrlError::PosixDomain ? cause->code() : 0;
}

std::string urlReason(const platform::foundation::Error& error) {
    switch (error.code()) {
    case UrlError::ServerCertificateUntrusted: return "certificate not trusted";
    case UrlError::SecureConnectionFailed: return "TLS handshake failed";
    case UrlError::CannotFindHost: return "server not found";
    case UrlError::CannotConnectToHost:
        // With a POSIX cause of ECONNREFUSED this gives "server refused"; with no cause
        // socketError() is 0 and the answer is "server unreachable".
        if (socketError(error) == ECONNREFUSED) return "server refused";
        if (socketError(error) == ETIMEDOUT) return "server timed out";
        return "server unreachable";
    case UrlError::NetworkConnectionLost: return "server unreachable";
    case UrlError::TimedOut: return "server timed out";
    case UrlError::BadServerResponse: return "bad answer from server";
    default: return {};
    }
}

// Why the stream's client ended an attempt, when it says more than "unreachable".
std::string streamClientReason(const platform::foundation::Error& error) {
    const auto* cause = underlying(error);
    if (!cause || cause->domain() != platform::xmpp::XmppStream::ErrorDomain) return {};
    switch (cause->code()) {
    case platform::xmpp::XmppStream::TlsCertificateUntrusted: return "stream cert. untrusted";
    case platform::xmpp::XmppStream::TlsCertificateWrongHost: return "stream cert. wrong host";
    case platform::xmpp::XmppStream::TlsFailed: return "stream TLS failed";
    default: return {};
    }
}

}  // namespace

std::string ConnectionFailure::reason(const platform::foundation::Error& error) {
    std::string text;
    // rfind with position 0 is a starts-with test, so whatever follows the prefix in the domain
    // does not matter. The nested cause goes first because it is more exact: an xmppConnection
    // error caused by TlsFailed reads "stream TLS failed", and without that cause "stream
    // unreachable".
    if (error.domain().rfind(StreamDomainPrefix, 0) == 0) text = streamClientReason(error);
    if (!text.empty()) return text;
    if (error.domain() == UrlError::Domain) {
        text = urlReason(error);
    } else if (error.domain() == NetworkConnectionErrorDomain ||
               error.domain().rfind(StreamDomainPrefix, 0) == 0) {
        text = transportReason(error.code());
    }
    if (!text.empty()) return text;
    const std::string description = error.localizedDescription();
    // An error with no description still gives a text: domain "X" with code 5 becomes "connection
    // failed (X 5)".
    return description.empty() ? "connection failed (" + error.domain() + " " + std::to_string(error.code()) + ")"
                               : description;
}

}  // namespace orvanta
