#pragma once

#include "engine/handler/EngineTypes.h"
#include <memory>
#include <optional>
#include <string>

namespace orvanta {

class HandlerContext;

// How a message that cannot be sent is put into error, and when its send time-out has passed.
// Main queue only.
class MessageFailures : public EngineTypes {
public:
    explicit MessageFailures(HandlerContext& context) : context_(context) {}

    // Puts a message that cannot be sent into error (a uid of its own, timestamp kept before the
    // last message of a closed conversation), tells the delegate and posts SDK_ERROR 9990 named by
    // the message's brand: its conversation's, else brandID (kept by the send, for a conversation
    // a reset forgot meanwhile).
    void markMessageAsError(const Conversation& conversation, const Message& message,
                            const std::optional<std::string>& brandID = std::nullopt);
    // An error message of a closed conversation, not earlier than its last message, moves to one
    // second before that message.
    void updateMessageTimestampIfNeeded(const Message& message);
    // Past the message's last sending time plus the configured send time-out (the limit itself
    // has not timed out).
    bool reachedSendingMessageTimeout(const Message& message);
    // Status error and a uid of its own, without the report (the caller reports).
    static void markFailed(const Message& message);

private:
    HandlerContext& context_;
};

}  // namespace orvanta
