#pragma once

#include "engine/handler/EngineTypes.h"

namespace orvanta {

// The publish pipeline's send entry as the pending-message pass reaches it: the pass is started
// by what a publish ends in, and starts publishes itself.
class MessageSending : public EngineTypes {
public:
    virtual ~MessageSending() = default;

    virtual void sendMessageIfPossible(const Conversation& conversation, const Message& message,
                                       std::function<void(const Message&)> completion,
                                       Failure failure) = 0;
    // The back end holds the message (its echo, the history or a status report said so): a send
    // still under way for it ends now.
    virtual void messageHeld(const Message& message) = 0;
};

}  // namespace orvanta
