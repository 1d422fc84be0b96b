#pragma once

#include "session/model/ConnectionState.h"

namespace orvanta {

// What a host following a conversation hears of it. Held weakly; called on the main queue.
// Every requirement has an empty default.
class MessagingConversationDelegate {
public:
    virtual ~MessagingConversationDelegate() = default;

    virtual void connectionStateChanged(ConnectionState /*state*/) {}
    // The message list changed: rows came, went or changed their status.
    virtual void messagesChanged() {}
    virtual void agentTypingChanged(bool /*typing*/) {}
    // An agent is expected to answer by this time (seconds since 1970).
    virtual void timeToRespondChanged(double /*expectedBy*/) {}
    // The conversation was closed; the next text sent opens a new one.
    virtual void conversationResolved(bool /*byAgent*/) {}
    virtual void offHoursChanged(bool /*offHours*/) {}

protected:
    MessagingConversationDelegate() = default;
    MessagingConversationDelegate(const MessagingConversationDelegate&) = default;
    MessagingConversationDelegate& operator=(const MessagingConversationDelegate&) = default;
};

}  // namespace orvanta
