// The few words a failed connection is reported with, from the error of the transport, the
// message stream or the HTTP client.
#include "session/model/ConnectionFailure.h"

#include "platform/net/UrlError.h"
#include "platform/xmpp/XmppStream.h"
#include "session/network/ORVConnectionError.h"
#include "session/stream/MessageStream.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace orvanta;
using platform::foundation::Error;
using platform::xmpp::XmppStream;

namespace {

// A failed attempt of the message stream, with the error its client ended with.
Error streamEnded(long clientCode) {
    return Error("<OrvantaMessaging.MessageStream: 0x1>", static_cast<long>(ORVConnectionError::xmppConnection),
                 {{MessageStream::UnderlyingErrorKey, Error(XmppStream::ErrorDomain, clientCode)},
                  {Error::LocalizedDescriptionKey, std::string("TLS: x")}});
}

}  // namespace
namespace UrlError = platform::net::UrlError;

TEST(ConnectionFailureTest, NamesTheCauseAPersonCanActOn) {
    const struct {
        Error error;
        const char* reason;
    } cases[] = {
        {UrlError::make(UrlError::ServerCertificateUntrusted, "x"), "certificate not trusted"},
        {UrlError::make(UrlError::SecureConnectionFailed, "x"), "TLS handshake failed"},
        {UrlError::make(UrlError::CannotConnectToHost, "x"), "server unreachable"},
        // The socket's error, where the client kept it, tells a refusal from silence.
        {UrlError::make(UrlError::CannotConnectToHost, "x", ECONNREFUSED), "server refused"},
        {UrlError::make(UrlError::CannotConnectToHost, "x", EHOSTUNREACH), "server unreachable"},
        {UrlError::make(UrlError::CannotConnectToHost, "x", ETIMEDOUT), "server timed out"},
        {UrlError::make(UrlError::NetworkConnectionLost, "x"), "server unreachable"},
        {UrlError::make(UrlError::CannotFindHost, "x"), "server not found"},
        {UrlError::make(UrlError::TimedOut, "x"), "server timed out"},
        {UrlError::make(UrlError::BadServerResponse, "x"), "bad answer from server"},
        {makeConnectionError(ORVConnectionError::invalidUrl), "invalid service address"},
        {makeConnectionError(ORVConnectionError::invalidConfiguration), "session not configured"},
        {makeConnectionError(ORVConnectionError::invalidResponse), "service refused request"},
        {makeConnectionError(ORVConnectionError::xmppCredentialsMissing), "no stream credentials"},
        // The message stream names itself as the domain of its errors.
        {Error("<OrvantaMessaging.MessageStream: 0x1>", static_cast<long>(ORVConnectionError::xmppAuthentication)),
         "authentication refused"},
        {Error("<OrvantaMessaging.MessageStream: 0x1>", static_cast<long>(ORVConnectionError::xmppConnection)),
         "stream unreachable"},
        {Error("<OrvantaMessaging.MessageStream: 0x1>", static_cast<long>(ORVConnectionError::xmppTimeout)),
         "stream timed out"},
        // The stream's client says why TLS refused the server.
        {streamEnded(XmppStream::TlsCertificateUntrusted), "stream cert. untrusted"},
        {streamEnded(XmppStream::TlsCertificateWrongHost), "stream cert. wrong host"},
        {streamEnded(XmppStream::TlsFailed), "stream TLS failed"},
        {streamEnded(-1), "stream unreachable"},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(ConnectionFailure::reason(each.error), each.reason) << each.error.domain() << " " << each.error.code();
        // A host's narrow status line holds a named cause with the time of the next attempt.
        EXPECT_LE(std::string(each.reason).size(), ConnectionFailure::MaxNamedLength) << each.reason;
    }
}

TEST(ConnectionFailureTest, AnErrorOfAnotherKindKeepsItsOwnDescription) {
    // A code of the transport's range in another domain is not the transport's.
    const Error other("SomeDomain", static_cast<long>(ORVConnectionError::xmppAuthentication),
                      {{Error::LocalizedDescriptionKey, std::string("Something else went wrong.")}});
    EXPECT_EQ(ConnectionFailure::reason(other), "Something else went wrong.");
    EXPECT_FALSE(ConnectionFailure::reason(UrlError::make(UrlError::Unknown, "")).empty());
}
