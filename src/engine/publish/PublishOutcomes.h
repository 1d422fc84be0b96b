#pragma once

#include "engine/handler/EngineTypes.h"
#include "platform/foundation/Error.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {

class HandlerContext;
class MessageFailures;
class MessageSending;
class PublishEvent;

// What a publish ends in: the back end's answer or the transport's failure, the creation of the
// conversation a message waits for, and the pass that publishes a conversation's pending
// messages again. Main queue only.
class PublishOutcomes : public EngineTypes {
public:
    PublishOutcomes(HandlerContext& context, MessageFailures& failures) : context_(context), failures_(failures) {}

    // The send entry the pending pass publishes through (the publish pipeline).
    void setMessageSending(MessageSending& sending) { sending_ = &sending; }

    void publishSucceeded(const PublishEvent& answer, const Conversation& conversation, const Message& message,
                          const Completion& completion, const Failure& failure);
    // brandID: the message's brand as its send kept it, for a 9990 about a conversation a reset
    // forgot meanwhile.
    void publishFailed(const Error& error, const Conversation& conversation, const Message& message,
                       const Failure& failure, const std::optional<std::string>& brandID = std::nullopt);

    // The caller's outcome of a message that waits for its conversation to be made on the back
    // end: it comes with that message's send by the conversation's pending pass, or with the
    // creation's failure.
    void waitForConversation(const Message& message, Completion completion, Failure failure);
    void conversationCreated(const Conversation& conversation);
    void conversationCreationFailed(const Error& error, const Conversation& conversation, const Message& message,
                                    const Failure& failure);
    // Ends the waiting callers' attempts; settling an unknown message does nothing.
    void settleCreationWaiter(const Message& message, const Error* error);

    // Publishes again, once each, the consumer's pending messages of the conversation.
    void sendPendingMessages(const Conversation& conversation);

    // Forgets the waiting callers (tests only).
    void reset() { messagesWaitingForConversation_.clear(); }

private:
    struct CreationWaiter {
        Completion completion;
        Failure failure;
    };
    void releaseMessagesWaitingForCreation(const Messages& waiting);

    HandlerContext& context_;
    MessageFailures& failures_;
    MessageSending* sending_ = nullptr;
    // A message can be handed over again while it waits (a screen's send and a pending pass):
    // each caller keeps its own outcome.
    std::map<Message, std::vector<CreationWaiter>> messagesWaitingForConversation_;
};

}  // namespace orvanta
