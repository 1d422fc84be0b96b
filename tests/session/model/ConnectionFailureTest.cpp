// The few words a failed connection is reported with, from the error of the transport, the
// message stream or the HTTP client.
#include "session/model/ConnectionFailure.h"

#include "platform/net/UrlError.h"
#include "platform/xmpp/XmppStream.h"
#include "session/network/ORVConnectionError.h"
#include "session/stream/MessageStream.h"

#include <gtest/gtest.h>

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
        {UrlError::make(UrlError::ServerCertificateUntrusted, "x"), "TLS certificate not trusted"},
        {UrlError::make(UrlError::CannotConnectToHost, "x"), "server unreachable"},
        {UrlError::make(UrlError::NetworkConnectionLost, "x"), "server unreachable"},
        {UrlError::make(UrlError::CannotFindHost, "x"), "server not found"},
        {UrlError::make(UrlError::TimedOut, "x"), "the server did not answer in time"},
        {makeConnectionError(ORVConnectionError::invalidResponse), "the service refused the request"},
        {makeConnectionError(ORVConnectionError::xmppCredentialsMissing), "the service gave no stream credentials"},
        // The message stream names itself as the domain of its errors.
        {Error("<OrvantaMessaging.MessageStream: 0x1>", static_cast<long>(ORVConnectionError::xmppAuthentication)),
         "authentication refused"},
        {Error("<OrvantaMessaging.MessageStream: 0x1>", static_cast<long>(ORVConnectionError::xmppConnection)),
         "message stream unreachable"},
        {Error("<OrvantaMessaging.MessageStream: 0x1>", static_cast<long>(ORVConnectionError::xmppTimeout)),
         "the message stream did not answer in time"},
        // The stream's client says why TLS refused the server.
        {streamEnded(XmppStream::TlsCertificateUntrusted), "message stream's TLS certificate not trusted"},
        {streamEnded(XmppStream::TlsCertificateWrongHost), "message stream's TLS certificate names another host"},
        {streamEnded(XmppStream::TlsFailed), "message stream's secure connection failed"},
        {streamEnded(-1), "message stream unreachable"},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(ConnectionFailure::reason(each.error), each.reason) << each.error.domain() << " " << each.error.code();
    }
}

TEST(ConnectionFailureTest, AnErrorOfAnotherKindKeepsItsOwnDescription) {
    // A code of the transport's range in another domain is not the transport's.
    const Error other("SomeDomain", static_cast<long>(ORVConnectionError::xmppAuthentication),
                      {{Error::LocalizedDescriptionKey, std::string("Something else went wrong.")}});
    EXPECT_EQ(ConnectionFailure::reason(other), "Something else went wrong.");
    EXPECT_FALSE(ConnectionFailure::reason(UrlError::make(UrlError::Unknown, "")).empty());
}
