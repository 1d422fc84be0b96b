#pragma once

#include "platform/foundation/Date.h"

#include <memory>

namespace orvanta {

class SessionConversation;

// What the session reads and writes of a stored message.
class SessionMessage {
public:
    // The delivery status, in the store's order.
    enum class MessageStatus { created, pending, accepted, distributed, read, error, viewed };

    virtual ~SessionMessage() = default;
    // Read from the stored raw status; a raw text that names no status reads as error.
    virtual MessageStatus status() const = 0;
    // Applies the store's ordering rules, which may refuse the change.
    virtual void setStatus(MessageStatus status) = 0;
    virtual void setLastSendingTimestamp(platform::foundation::Date date) = 0;
    // Null when the message belongs to no conversation.
    virtual std::shared_ptr<SessionConversation> ownerConversation() const = 0;
};

}  // namespace orvanta
