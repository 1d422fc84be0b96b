#pragma once

#include "session/model/ConnectionState.h"

#include <string>

namespace orvanta {

// What a host following a conversation hears of it. Held weakly; called on the main queue.
// Every requirement has an empty default.
class MessagingConversationDelegate {
public:
    virtual ~MessagingConversationDelegate() = default;

    virtual void connectionStateChanged(ConnectionState /*state*/) {}
    // The connection failed for reason ("server unreachable", "TLS certificate not trusted",
    // "authentication refused", ...); the library tries again at retryAt (seconds since 1970).
    virtual void connectionFailed(const std::string& /*reason*/, double /*retryAt*/) {}
    // The message list changed: rows came, went or changed their status.
    virtual void messagesChanged() {}
    virtual void agentTypingChanged(bool /*typing*/) {}
    // An agent is expected to answer by this time (seconds since 1970).
    virtual void timeToRespondChanged(double /*expectedBy*/) {}
    // The conversation was closed; the next text sent opens a new one.
    virtual void conversationResolved(bool /*byAgent*/) {}
    // The brand's off hours began or moved (true), or ended (false): when the service says so,
    // or at the end it named, as the banner leaves.
    virtual void offHoursChanged(bool /*offHours*/) {}
    // The brand's account configuration arrived: whether it allows sharing photos.
    virtual void photoSharingChanged(bool /*enabled*/) {}

protected:
    MessagingConversationDelegate() = default;
    MessagingConversationDelegate(const MessagingConversationDelegate&) = default;
    MessagingConversationDelegate& operator=(const MessagingConversationDelegate&) = default;
};

}  // namespace orvanta
