#include "session/model/ConnectionFailure.h"

#include "platform/net/UrlError.h"
#include "platform/xmpp/XmppStream.h"
#include "session/network/ORVConnectionError.h"

namespace orvanta {

namespace {

namespace UrlError = platform::net::UrlError;

// The message stream names itself as its errors' domain.
constexpr std::string_view StreamDomainPrefix = "<OrvantaMessaging.MessageStream";

std::string transportReason(long code) {
    switch (static_cast<ORVConnectionError>(code)) {
    case ORVConnectionError::invalidUrl: return "the service's address is not valid";
    case ORVConnectionError::invalidConfiguration: return "the session is not configured";
    case ORVConnectionError::invalidResponse: return "the service refused the request";
    case ORVConnectionError::xmppCredentialsMissing: return "the service gave no stream credentials";
    case ORVConnectionError::xmppConnection: return "message stream unreachable";
    case ORVConnectionError::xmppTimeout: return "the message stream did not answer in time";
    case ORVConnectionError::xmppAuthentication: return "authentication refused";
    }
    return {};
}

std::string urlReason(long code) {
    switch (code) {
    case UrlError::ServerCertificateUntrusted: return "TLS certificate not trusted";
    case UrlError::SecureConnectionFailed: return "secure connection failed";
    case UrlError::CannotFindHost: return "server not found";
    case UrlError::CannotConnectToHost:
    case UrlError::NetworkConnectionLost: return "server unreachable";
    case UrlError::TimedOut: return "the server did not answer in time";
    case UrlError::BadServerResponse: return "the server's answer was not understood";
    default: return {};
    }
}

// Why the stream's client ended an attempt, when it says more than "unreachable".
std::string streamClientReason(const platform::foundation::Error& error) {
    const auto found = error.userInfo().find("NSUnderlyingError");
    if (found == error.userInfo().end()) return {};
    const auto* underlying = std::any_cast<platform::foundation::Error>(&found->second);
    if (!underlying || underlying->domain() != platform::xmpp::XmppStream::ErrorDomain) return {};
    switch (underlying->code()) {
    case platform::xmpp::XmppStream::TlsCertificateUntrusted: return "message stream's TLS certificate not trusted";
    case platform::xmpp::XmppStream::TlsCertificateWrongHost: return "message stream's TLS certificate names another host";
    case platform::xmpp::XmppStream::TlsFailed: return "message stream's secure connection failed";
    default: return {};
    }
}

}  // namespace

std::string ConnectionFailure::reason(const platform::foundation::Error& error) {
    std::string text;
    if (error.domain().rfind(StreamDomainPrefix, 0) == 0) text = streamClientReason(error);
    if (!text.empty()) return text;
    if (error.domain() == UrlError::Domain) {
        text = urlReason(error.code());
    } else if (error.domain() == NetworkConnectionErrorDomain ||
               error.domain().rfind(StreamDomainPrefix, 0) == 0) {
        text = transportReason(error.code());
    }
    if (!text.empty()) return text;
    const std::string description = error.localizedDescription();
    return description.empty() ? "connection failed (" + error.domain() + " " + std::to_string(error.code()) + ")"
                               : description;
}

}  // namespace orvanta
