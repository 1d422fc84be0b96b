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
};

}  // namespace orvanta
