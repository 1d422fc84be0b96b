#pragma once

#include "engine/handler/EngineTypes.h"
#include "persistence/entities/QVConversationEntity.h"
#include "platform/foundation/Error.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvanta {

class BaseConversationManager;
class CallbackForwarder;
class MessageMasking;

// Where the consumer's sends enter the engine: typed text (masked, made, reported, published),
// the resend of an existing message, the chat state and urgency. Main queue only.
class SendEntry : public EngineTypes {
public:
    using MessageCompletion = std::function<void(const Message&)>;

    SendEntry(MessageMasking& masking, BaseConversationManager& factory, CallbackForwarder& callbacks)
        : masking_(masking), factory_(factory), callbacks_(callbacks) {}

    // Sends text typed by the consumer: masks it, makes the message (and the masked notice),
    // reports them with didSend and publishes the message. Gives the message made; null when none
    // was (no conversation, or a text masking refuses). eventID, when given, is the id the message
    // travels under instead of a new one (a text already listed under it before it was stored).
    Message sendMessage(const Conversation& conversation, const std::string& text, MessageCompletion completion,
                        Failure failure, const std::optional<std::string>& eventID = std::nullopt);
    // Publishes an existing message; one in error is put back to pending first. A masked
    // message whose text to send is gone stays in error and fails.
    void sendMessage(const Conversation& conversation, const Message& message, MessageCompletion completion,
                     Failure failure);
    void sendChatState(const Conversation& conversation, QVConversationEntity::ChatState chatState);
    // False when the conversation has no back-end id.
    bool requestUrgentResponse(const Conversation& conversation, bool urgent);

private:
    MessageMasking& masking_;
    BaseConversationManager& factory_;
    CallbackForwarder& callbacks_;
};

}  // namespace orvanta
