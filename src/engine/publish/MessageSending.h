#pragma once

#include "platform/foundation/Error.h"

#include <functional>
#include <memory>

namespace orvanta {

class QVConversationEntity;
class QVMessageEntity;

// The publish pipeline's send entry as the pending-message pass reaches it: the pass is started
// by what a publish ends in, and starts publishes itself.
class MessageSending {
public:
    using Conversation = std::shared_ptr<QVConversationEntity>;
    using Message = std::shared_ptr<QVMessageEntity>;

    virtual ~MessageSending() = default;

    virtual void sendMessageIfPossible(const Conversation& conversation, const Message& message,
                                       std::function<void(const Message&)> completion,
                                       std::function<void(const platform::foundation::Error&)> failure) = 0;
};

}  // namespace orvanta
