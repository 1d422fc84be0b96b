#pragma once

#include "platform/foundation/Error.h"
#include "platform/xmpp/Stanza.h"

#include <optional>

namespace platform::xmpp {

class XmppStream;

// Callbacks of a stream, each on the queue the delegate was registered with.
class XmppStreamDelegate {
public:
    virtual ~XmppStreamDelegate() = default;

    // The socket and TLS are up. The client library authenticates as part of connecting, so
    // streamDidAuthenticate or streamDidNotAuthenticate follows.
    virtual void streamDidConnect(XmppStream&) {}
    virtual void streamConnectDidTimeout(XmppStream&) {}
    virtual void streamDidAuthenticate(XmppStream&) {}
    virtual void streamDidNotAuthenticate(XmppStream&, const foundation::Error&) {}
    virtual void streamDidDisconnect(XmppStream&, const std::optional<foundation::Error>&) {}
    // Returns whether the IQ was handled; an unhandled get or set is answered with an error.
    virtual bool streamDidReceiveIq(XmppStream&, const Stanza&) { return false; }
    virtual void streamDidReceiveMessage(XmppStream&, const Stanza&) {}
    virtual void streamDidReceivePresence(XmppStream&, const Stanza&) {}
};

}  // namespace platform::xmpp
