#pragma once

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Error.h"
#include "platform/xmpp/Jid.h"
#include "platform/xmpp/Stanza.h"
#include "platform/xmpp/XmppStreamDelegate.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace platform::xmpp {

// Where streams connect when the host (or a test) names a server instead of resolving the
// domain as XMPP prescribes, and which CA file verifies it.
struct XmppServerOptions {
    std::string host;  // empty: resolve the JID's domain (SRV records, then the domain itself)
    unsigned short port = 0;
    std::filesystem::path caFile;  // empty: the system's trust store
};

// An XMPP client stream on libstrophe. One thread owns the connection and runs its loop; sends
// are handed to it; every callback is posted to the delegate's queue. TLS is mandatory and the
// server certificate and host name are always verified.
class XmppStream : public std::enable_shared_from_this<XmppStream> {
public:
    // The domain of the stream's errors, and the codes of an attempt that TLS ended (the
    // disconnection's error; its description holds the verifier's reason).
    static constexpr const char* ErrorDomain = "XmppStreamErrorDomain";
    static constexpr long TlsCertificateUntrusted = 9801;
    static constexpr long TlsCertificateWrongHost = 9802;
    static constexpr long TlsFailed = 9803;
    // The code for a certificate check's failure, from the verifier's reason.
    static long tlsFailureCode(const std::string& reason);

    static std::shared_ptr<XmppStream> create();
    ~XmppStream();

    static void setDefaultServer(XmppServerOptions options);
    // Stops every stream's thread and waits for it: the library's tear-down. The streams end
    // without reporting; their connections are cut first, so no wait on the server holds the stop.
    // A thread still looking a name up is not waited for: it ends on its own when the look-up
    // returns. At exit the same runs for good: a later connect() fails and starts nothing.
    static void shutdownAll();
    static XmppServerOptions defaultServer();

    // The delegate is not owned (but see disconnect()).
    void setDelegate(std::weak_ptr<XmppStreamDelegate> delegate, dispatch::Queue queue = dispatch::Queue::main());
    void setMyJid(Jid jid);
    const Jid& myJid() const { return jid_; }

    // Starts connecting; the outcome arrives through the delegate. An error means the attempt
    // could not start (no JID, or already connecting or connected); a server that cannot be found
    // or reached ends it through the disconnection's report. The server is looked up on the
    // stream's thread, never the caller's. The time-out runs on the Clock and bounds every step,
    // the TLS handshake included: when it falls due the connection is cut, whatever it waits for.
    std::optional<foundation::Error> connect(double timeoutSeconds);
    // The password for the SASL exchange. With this client library authentication runs as part
    // of the connection, so it must be given before connect(); calling it after streamDidConnect
    // only checks that authentication is under way.
    std::optional<foundation::Error> authenticate(const std::string& password);
    void setPassword(std::string password);

    void send(Stanza stanza);
    // Ends the connection; the delegate hears the end unless the stream is stopped first. Until
    // the stream's thread has ended (its end reported, or the stream stopped and, when it was
    // looking its server up, the look-up returned), the stream keeps the delegate alive: one that
    // its owner let go meanwhile still hears the end it asked for, and is let go on its queue
    // after it.
    void disconnect();

    bool isConnected() const;
    bool isAuthenticated() const;

private:
    XmppStream();
    // Once per process: the client library, and the stop at exit.
    static void initializeLibrary();
    class Impl;
    class Registry;
    std::shared_ptr<Impl> impl_;
    Jid jid_;
};

}  // namespace platform::xmpp
